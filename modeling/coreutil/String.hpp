// The family's narrow string: a standard string over the family allocator.
#ifndef PMU_STRING_HPP
#define PMU_STRING_HPP

#include <string>

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"

namespace pmu {

using basic_string = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

// Adds no fields to its base, so converting to basic_string loses no text. The base destructor is
// not virtual, so a heap string must not be deleted through a basic_string pointer.
class COREUTIL_EXPORT string : public basic_string {
public:
    string() = default;
    string(const char* text) : basic_string(text ? text : "") {}  // null gives ""
    // Takes exactly n characters, embedded NULs included; unlike the one-argument form, it does
    // not turn null into "".
    string(const char* text, size_type n) : basic_string(text, n) {}
    string(size_type n, char c) : basic_string(n, c) {}
    // Implicit, so that results of inherited functions such as substr convert back to this type.
    string(const basic_string& other) : basic_string(other) {}
    string(basic_string&& other) noexcept : basic_string(std::move(other)) {}
    string(const std::string& other) : basic_string(other.data(), other.size()) {}
    string(std::string::const_iterator first, std::string::const_iterator last)
        : basic_string(first, last) {}
    // Narrows a wide text: code points below 256 give that byte, others '?'. Null gives "".
    explicit string(const wchar_t* text);

    string(const string&) = default;
    string(string&&) noexcept = default;
    string& operator=(const string&) = default;
    string& operator=(string&&) noexcept = default;
    string& operator=(const char* text) {
        basic_string::operator=(text ? text : "");
        return *this;
    }
    // The assignments declared here hide the base's, so s = 'x' needs its own overload.
    string& operator=(char c) {
        basic_string::operator=(c);
        return *this;
    }

    std::string str() const { return std::string(data(), size()); }
};

inline string operator+(const string& a, const string& b) {
    string r(a);
    r.append(b);
    return r;
}
inline string operator+(const string& a, const char* b) {
    string r(a);
    r.append(b ? b : "");
    return r;
}
// A null a counts as "", through the constructor from const char*.
inline string operator+(const char* a, const string& b) {
    string r(a);
    r.append(b);
    return r;
}
inline string operator+(const string& a, char c) {
    string r(a);
    r.push_back(c);
    return r;
}
inline string operator+(char c, const string& b) {
    // The count comes first: 'a' + "bc" starts as one 'a' and ends as "abc".
    string r(1, c);
    r.append(b);
    return r;
}

}  // namespace pmu

namespace std {
// The standard hash covers only strings with the standard allocator, so unordered containers keyed
// by pmu::string need this one.
template <>
struct hash<pmu::string> {
    size_t operator()(const pmu::string& s) const noexcept {
        return hash<string_view>()(string_view(s.data(), s.size()));
    }
};
}  // namespace std

#endif
