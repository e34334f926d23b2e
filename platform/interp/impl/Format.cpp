// Formatted text: "sprintf", "fprintf", "num2str", "int2str", "error", "warning", "disp",
// "display", and the display of results of statements without a semicolon.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>

#include "Builtin.hpp"
#include "Calls.hpp"
#include "InterpInternal.hpp"
#include "Operators.hpp"
#include "WideIntegers.hpp"
#include "corvex/ut.h"
#include "corvex_standin/cx.hpp"

namespace interpi {
namespace lang {

// ---- registration and argument checks

void addValueBuiltin(const std::string& name, ValueBuiltin fn) {
    corvex_standin::interp::addBuiltin(name, [fn, name](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        asHostCall([&] {
            Values args;
            args.reserve(static_cast<std::size_t>(nrhs > 0 ? nrhs : 0));
            for (int k = 0; k < nrhs; ++k) args.push_back(Value::borrowedFrom(prhs[k]));
            Values out = fn(args, nlhs);
            const std::size_t slots = static_cast<std::size_t>(nlhs > 1 ? nlhs : 1);
            if (static_cast<int>(out.size()) < nlhs)
                fail("Corvex:interp:TooManyOutputs", "Too many output arguments for " + name + ".");
            for (std::size_t k = 0; k < out.size() && k < slots; ++k) plhs[k] = out[k].release();
        });
    });
}

void checkArgs(const char* fn, const Values& args, std::size_t min, std::size_t max) {
    if (args.size() < min) fail("Corvex:interp:NotEnoughInputs", std::string("Not enough input arguments for ") + fn + ".");
    if (args.size() > max) fail("Corvex:interp:TooManyInputs", std::string("Too many input arguments for ") + fn + ".");
}

double scalarArg(const char* fn, const Values& args, std::size_t k) {
    double v = 0;
    if (k >= args.size() || !scalarValue(args[k].get(), v))
        fail("Corvex:interp:InvalidInput", std::string("Input ") + std::to_string(k + 1) + " of " + fn +
                                               " must be a real scalar.");
    return v;
}

std::string textArg(const char* fn, const Values& args, std::size_t k) {
    std::string s;
    if (k >= args.size() || !textOf(args[k].get(), s))
        fail("Corvex:interp:InvalidInput", std::string("Input ") + std::to_string(k + 1) + " of " + fn +
                                               " must be a character array.");
    return s;
}

const cxArray* dataArg(const char* fn, const Values& args, std::size_t k) {
    if (k >= args.size() || !isPlainData(args[k].get()) || cxIsComplex(args[k].get()))
        fail("Corvex:interp:InvalidInput", std::string("Input ") + std::to_string(k + 1) + " of " + fn +
                                               " must be a real numeric, logical or character array.");
    return args[k].get();
}

std::string lowered(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

std::vector<std::size_t> sizeArgs(const char* fn, const Values& args, std::size_t from) {
    std::vector<double> d;
    if (args.size() == from) return {1, 1};
    if (args.size() == from + 1) {
        d = doublesOf(dataArg(fn, args, from));
        if (d.size() == 1) d.push_back(d[0]);
    } else {
        for (std::size_t k = from; k < args.size(); ++k) {
            std::string t;
            if (textOf(args[k].get(), t)) break;  // a class name such as 'like' or 'double'
            d.push_back(scalarArg(fn, args, k));
        }
    }
    std::vector<std::size_t> dims;
    double total = 1;
    for (double x : d) {
        if (std::isnan(x)) fail("Corvex:interp:InvalidInput", std::string(fn) + ": a size cannot be NaN.");
        const double n = x < 0 ? 0 : std::floor(x);
        total *= n;
        if (total > 2147483647.0) fail("Corvex:interp:TooLarge", std::string(fn) + ": the array would be too large.");
        dims.push_back(static_cast<std::size_t>(n));
    }
    if (dims.size() < 2) dims.resize(2, dims.empty() ? 1 : dims[0]);
    return dims;
}

// ---- numbers and formats

std::string numberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buffer[64];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", v);
        return std::string(buffer) == "-0" ? "0" : buffer;
    }
    const int digits = std::max(static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 5, 5);
    std::snprintf(buffer, sizeof buffer, "%.*g", std::min(digits, 17), v);
    return buffer;
}

std::string unescape(const std::string& f, Escapes which) {
    std::string out;
    for (std::size_t k = 0; k < f.size(); ++k) {
        const char c = f[k];
        if (c != '\\' || k + 1 == f.size()) {
            out += c;
            continue;
        }
        const char n = f[++k];
        // A character code of a format: \N (up to three octal digits) or \xN (hexadecimal).
        const bool octal = n >= '0' && n <= '7', hex = n == 'x' && k + 1 < f.size() && std::isxdigit(static_cast<unsigned char>(f[k + 1]));
        if (which == Escapes::Format && (octal || hex)) {
            const std::size_t from = octal ? k : k + 1;
            std::size_t end = from;
            unsigned long code = 0;
            while (end < f.size() && (octal ? end < from + 3 && f[end] >= '0' && f[end] <= '7'
                                            : std::isxdigit(static_cast<unsigned char>(f[end])) != 0)) {
                const char d = f[end++];
                const unsigned long digit = octal ? static_cast<unsigned long>(d - '0')
                                                  : static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(d) - 'a' + 10);
                code = std::min(code * (octal ? 8 : 16) + digit, 256ul);
            }
            if (code > 255)
                fail("Corvex:interp:InvalidInput", "The escape sequence '" + f.substr(k - 1, end - k + 1) +
                                                       "' stands for a character code above 255, which no text here holds.");
            out += static_cast<char>(code);
            k = end - 1;
            continue;
        }
        switch (n) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += n; break;
        }
    }
    return out;
}

namespace {

struct Item {
    bool isText = false;
    std::string text;
    double number = 0;
    bool whole = false;  // an element of a 64-bit integer class: `integer` holds it exactly
    Int128 integer = 0;
};

std::vector<Item> itemsOf(const Values& args, std::size_t from) {
    std::vector<Item> items;
    for (std::size_t k = from; k < args.size(); ++k) {
        const cxArray* a = args[k].get();
        Item item;
        if (textOf(a, item.text)) {
            item.isText = true;
            items.push_back(item);
            continue;
        }
        if (!isPlainData(a) || cxIsComplex(a))
            fail("Corvex:interp:InvalidFormatArgument", std::string("Values of class ") + (a ? cxGetClassName(a) : "double") +
                                                            " cannot be formatted.");
        if (isWideInteger(cxGetClassID(a))) {
            for (std::size_t e = 0; e < cxGetNumberOfElements(a); ++e) {
                Item n;
                n.whole = true;
                n.integer = wideAt(cxGetData(a), cxGetClassID(a), e);
                n.number = static_cast<double>(n.integer);
                items.push_back(n);
            }
            continue;
        }
        for (double v : doublesOf(a)) {
            Item n;
            n.number = v;
            items.push_back(n);
        }
    }
    return items;
}

// The longest text: a field or a whole result beyond it cannot be made.
constexpr long long kMostCharacters = 2147483647;

struct Spec {
    std::string flags;
    long long width = -1;      // -2: from the arguments
    long long precision = -1;  // -2: from the arguments
    char conversion = 0;       // 0 for literal text
    std::string literal;
};

std::vector<Spec> parseFormat(const std::string& f) {
    std::vector<Spec> specs;
    Spec lit;
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (f[k] != '%') {
            lit.literal += f[k];
            continue;
        }
        if (k + 1 < f.size() && f[k + 1] == '%') {
            lit.literal += '%';
            ++k;
            continue;
        }
        Spec s;
        std::size_t p = k + 1;
        while (p < f.size() && std::string("-+ #0").find(f[p]) != std::string::npos) s.flags += f[p++];
        // A count of any length (one beyond every text stays beyond it).
        auto number = [&](long long& out) {
            if (p < f.size() && f[p] == '*') {
                out = -2;
                ++p;
                return;
            }
            if (p < f.size() && std::isdigit(static_cast<unsigned char>(f[p]))) {
                long long v = 0;
                while (p < f.size() && std::isdigit(static_cast<unsigned char>(f[p]))) {
                    v = std::min(v * 10 + (f[p++] - '0'), 999999999999999999LL);
                }
                out = v;
            }
        };
        number(s.width);
        if (p < f.size() && f[p] == '.') {
            ++p;
            s.precision = 0;
            number(s.precision);
        }
        while (p < f.size() && (f[p] == 'l' || f[p] == 'h')) ++p;
        if (p >= f.size() || std::string("diucsfeEgGxXo").find(f[p]) == std::string::npos) {
            // Not a conversion: the text stands as written.
            lit.literal += f.substr(k, p - k);
            k = p - 1;
            continue;
        }
        s.conversion = f[p];
        if (!lit.literal.empty()) specs.push_back(lit);
        lit = Spec();
        specs.push_back(s);
        k = p;
    }
    if (!lit.literal.empty()) specs.push_back(lit);
    return specs;
}

[[noreturn]] void tooLong(long long characters) {
    fail("Corvex:interp:TooLarge", "sprintf: a field of " + std::to_string(characters) +
                                       " characters is longer than a text can be (" +
                                       std::to_string(kMostCharacters) + " characters).");
}

std::string cformat(const Spec& s, long long width, long long precision, char conversion, const char* length) {
    std::string f = "%" + s.flags;
    if (width >= 0) f += std::to_string(width);
    if (precision >= 0) f += "." + std::to_string(precision);
    return f + length + conversion;
}

// printf of one value, as long as it comes out (a width may ask for thousands of characters).
// A field that cannot be made (the memory for it is not there) is an error, never text left out.
template <class T>
std::string printed(const std::string& format, T value) {
    errno = 0;
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n < 0) {
        if (errno == ENOMEM) fail("Corvex:interp:OutOfMemory", "Out of memory: sprintf cannot write '" + format + "'.");
        if (errno == EOVERFLOW) tooLong(kMostCharacters + 1);
        fail("Corvex:interp:InvalidFormat", "sprintf cannot write '" + format + "'.");
    }
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// An integer of a 64-bit class, exactly: its digits for the integer conversions, a long double
// (which holds it) for the others.
std::string formatWhole(const Spec& s, long long width, long long precision, Int128 v) {
    char conversion = s.conversion;
    if (conversion == 'd' || conversion == 'i' || conversion == 'u') {
        if (v > std::numeric_limits<long long>::max())
            return printed(cformat(s, width, precision, 'u', "ll"), static_cast<unsigned long long>(v));
        return printed(cformat(s, width, precision, 'd', "ll"), static_cast<long long>(v));
    }
    if ((conversion == 'x' || conversion == 'X' || conversion == 'o') && v >= 0)
        return printed(cformat(s, width, precision, conversion, "ll"), static_cast<unsigned long long>(v));
    if (conversion == 'x' || conversion == 'X' || conversion == 'o') conversion = 'e';
    return printed(cformat(s, width, precision, conversion, "L"), static_cast<long double>(v));
}

std::string formatNumber(const Spec& s, long long width, long long precision, double v) {
    char conversion = s.conversion;
    if (!std::isfinite(v))
        return printed(cformat(s, width, -1, 's', ""), std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf");
    const bool integer = v == std::floor(v);
    if (conversion == 'c' || conversion == 's') {
        // A number that is a character code stands for the character ('?' above the 8-bit codes
        // the interpreter's texts hold); any other is written as with %e.
        if (integer && v >= 0 && v <= 65535)
            return printed(cformat(s, width, -1, 'c', ""), v > 255 ? '?' : static_cast<int>(v));
        conversion = 'e';
    }
    if (conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'x' || conversion == 'X' ||
        conversion == 'o') {
        const bool decimal = conversion != 'x' && conversion != 'X' && conversion != 'o';
        if (!integer) {
            // A number that is no integer is written as with %e.
            conversion = 'e';
        } else if (std::fabs(v) < 9.2e18) {
            if (conversion == 'u') conversion = 'd';
            return printed(cformat(s, width, precision, conversion, "ll"), static_cast<long long>(v));
        } else if (decimal) {
            // An integer too large for 64 bits is still written whole.
            return printed(cformat(s, width, 0, 'f', ""), v);
        } else {
            conversion = 'e';
        }
    }
    return printed(cformat(s, width, precision, conversion, ""), v);
}

}  // namespace

std::string formatText(const std::string& format, const Values& args, std::size_t from) {
    const std::vector<Spec> specs = parseFormat(unescape(format, Escapes::Format));
    const std::vector<Item> items = itemsOf(args, from);
    std::string out;
    bool anyConversion = false;
    for (const Spec& s : specs) anyConversion = anyConversion || s.conversion;
    if (items.empty() || !anyConversion) {
        for (const Spec& s : specs) out += s.literal;
        return out;
    }
    std::size_t next = 0;
    // A width or precision from the arguments: a negative width left-justifies, a negative
    // precision is none; what is no number leaves it unset.
    auto takeCount = [&](long long& into, bool& left, bool width) {
        into = -1;
        if (next < items.size() && !items[next].isText && !std::isnan(items[next].number)) {
            const double v = std::trunc(items[next].number);
            if (v < 0 && width) left = true;
            const double m = std::fabs(v);
            into = v < 0 && !width ? -1 : m > static_cast<double>(kMostCharacters) ? kMostCharacters + 1 : static_cast<long long>(m);
        }
        ++next;
    };
    for (;;) {
        for (const Spec& given : specs) {
            if (!given.conversion) {
                out += given.literal;
                continue;
            }
            if (next >= items.size()) return out;
            Spec s = given;
            long long width = s.width, precision = s.precision;
            bool left = false;
            if (width == -2) takeCount(width, left, true);
            if (precision == -2) takeCount(precision, left, false);
            if (left && s.flags.find('-') == std::string::npos) s.flags += '-';
            if (width > kMostCharacters) tooLong(width);
            if (precision > kMostCharacters) tooLong(precision);
            if (next >= items.size()) return out;
            const Item& item = items[next++];
            if (item.isText) {
                if (s.conversion == 's' || s.conversion == 'c') {
                    std::string field = item.text;
                    if (precision >= 0 && static_cast<std::size_t>(precision) < field.size()) field.resize(precision);
                    const bool leftAligned = s.flags.find('-') != std::string::npos;
                    if (width > 0 && field.size() < static_cast<std::size_t>(width))
                        field = leftAligned ? field + std::string(width - field.size(), ' ')
                                            : std::string(width - field.size(), ' ') + field;
                    out += field;
                } else {
                    for (unsigned char c : item.text) out += formatNumber(s, width, precision, c);
                }
            } else if (item.whole && s.conversion != 'c' && s.conversion != 's') {
                out += formatWhole(s, width, precision, item.integer);
            } else {
                out += formatNumber(s, width, precision, item.number);
            }
            if (out.size() > static_cast<std::size_t>(kMostCharacters)) tooLong(static_cast<long long>(out.size()));
        }
        if (next >= items.size()) return out;
    }
}

void writeText(int fid, const std::string& text) {
    if (fid == 2) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    // The print service formats C strings: NUL characters go one at a time.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nul = std::min(text.find('\0', at), text.size());
        while (at < nul) {
            const int length = static_cast<int>(std::min<std::size_t>(nul - at, 1u << 30));
            utPrintf("%.*s", length, text.data() + at);
            at += static_cast<std::size_t>(length);
        }
        if (nul < text.size()) {
            utPrintf("%c", '\0');
            ++at;
        }
    }
}

// ---- disp and display

namespace {

std::string printedNumber(const char* format, int width, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, width, v);
    return buffer;
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string nonFinite(double v) { return std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf"; }

bool ofIntegerClass(const cxArray* a) { return cxGetClassID(a) >= cxINT8_CLASS && cxGetClassID(a) <= cxUINT64_CLASS; }

// Element k (of value v) of an array of whole numbers in digits, NaN and Inf by name; a 64-bit
// integer with its own digits, which beyond 2^53 no double holds.
std::string wholeNumberText(const cxArray* a, std::size_t k, double v) {
    char buffer[32];
    if (cxGetClassID(a) == cxINT64_CLASS) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(static_cast<const std::int64_t*>(cxGetData(a))[k]));
        return buffer;
    }
    if (cxGetClassID(a) == cxUINT64_CLASS) {
        std::snprintf(buffer, sizeof buffer, "%llu",
                      static_cast<unsigned long long>(static_cast<const std::uint64_t*>(cxGetData(a))[k]));
        return buffer;
    }
    return std::isfinite(v) ? printedNumber("%.*f", 0, v == 0 ? 0.0 : v) : nonFinite(v);
}

// The short format of the host's display: each element right-aligned in a column of the same
// width for all, and above them the common scale factor's line when there is one
// ("   1.0e+03 *").
struct ShortFormat {
    std::string scale;
    std::size_t m = 0, n = 0, width = 0;
    std::vector<std::string> fields;  // column by column

    // Row r of the columns from `first` up to `last`, with the blanks before each.
    std::string row(std::size_t r, std::size_t first, std::size_t last) const {
        std::string line;
        for (std::size_t j = first; j < last; ++j) line += padded(fields[r + j * m], width);
        return line;
    }
};

ShortFormat shortFormat(const cxArray* a) {
    ShortFormat out;
    const std::size_t m = cxGetM(a), n = m ? cxGetNumberOfElements(a) / m : 0;
    const std::vector<double> v = doublesOf(a);
    std::vector<std::string>& fields = out.fields;
    fields.resize(v.size());
    std::size_t& width = out.width;
    out.m = m;
    out.n = n;
    const cxClassID c = cxGetClassID(a);
    if (c == cxLOGICAL_CLASS || c == cxCHAR_CLASS || ofIntegerClass(a)) {
        // Logical values take columns of four, integer classes two blanks before the widest.
        for (std::size_t k = 0; k < v.size(); ++k) {
            fields[k] = wholeNumberText(a, k, v[k]);
            width = std::max(width, fields[k].size() + 2);
        }
        if (c == cxLOGICAL_CLASS) width = 4;
    } else {
        double largest = 0;
        bool integers = true;
        for (double x : v) {
            if (!std::isfinite(x)) continue;
            largest = std::max(largest, std::fabs(x));
            integers = integers && x == std::floor(x);
        }
        if (integers && largest < 1e9) {
            // Whole numbers: columns of six, of twelve from 1000 on.
            width = largest < 1000 ? 6 : 12;
            for (std::size_t k = 0; k < v.size(); ++k) fields[k] = wholeNumberText(a, k, v[k]);
        } else if (v.size() == 1) {
            // A scalar is written with four decimals strictly between 1e-3 and 1e3, in exponent
            // form otherwise (0.001 is 1.0000e-03).
            const double x = v[0];
            const bool fixed = !std::isfinite(x) || (std::fabs(x) > 1e-3 && std::fabs(x) < 1e3);
            width = fixed ? 10 : 13;
            fields[0] = !std::isfinite(x) ? nonFinite(x) : printedNumber(fixed ? "%.*f" : "%.*e", 4, x);
            if (!std::isfinite(x)) width = 6;
        } else {
            // A matrix whose largest element is outside the open range 1e-3 ... 1e3 shares a scale
            // factor, that element brought to one digit before the point; a zero shows as 0.
            double factor = 1;
            if (largest >= 1e3 || (largest <= 1e-3 && largest > 0)) {
                const int exponent = static_cast<int>(std::floor(std::log10(largest)));
                factor = std::pow(10.0, exponent);
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "   1.0e%+03d *", exponent);
                out.scale = buffer;
            }
            width = 10;
            for (std::size_t k = 0; k < v.size(); ++k) {
                if (!std::isfinite(v[k])) fields[k] = nonFinite(v[k]);
                else if (v[k] == 0) fields[k] = "0";
                else fields[k] = printedNumber("%.*f", 4, v[k] / factor);
            }
        }
    }
    return out;
}

// A number of the short format on its own: its column without the blanks before it.
std::string shortScalar(const cxArray* a) { return shortFormat(a).fields.front(); }

// The lines of a matrix as the host writes them in a command window 80 characters wide: the
// scale factor's line and a blank one, then the rows; a matrix wider than the window in
// groups of as many columns as fit, each under its "  Columns 1 through 8" and a blank line,
// a blank line between groups.
std::string shortText(const cxArray* a) {
    const ShortFormat f = shortFormat(a);
    const std::size_t window = 80;
    const std::size_t perGroup = std::max<std::size_t>(1, window / std::max<std::size_t>(1, f.width));
    std::string out = f.scale.empty() ? std::string() : f.scale + "\n\n";
    for (std::size_t first = 0; first < f.n; first += perGroup) {
        const std::size_t last = std::min(f.n, first + perGroup);
        if (f.n > perGroup) {
            if (first) out += "\n";
            out += last - first == 1 ? "  Column " + std::to_string(last) + "\n\n"
                                     : "  Columns " + std::to_string(first + 1) + " through " + std::to_string(last) + "\n\n";
        }
        for (std::size_t r = 0; r < f.m; ++r) out += f.row(r, first, last) + "\n";
    }
    return out;
}

std::string sizeOnly(const cxArray* a) {
    std::string s;
    const Dims d = dimsOf(a);
    for (std::size_t k = 0; k < d.size(); ++k) s += (k ? "x" : "") + std::to_string(d[k]);
    return s + " " + cxGetClassName(a);
}

// One line's worth of a value: a text as it stands, numbers of at most one row, anything else
// its size and class in brackets.
std::string brief(const cxArray* a) {
    if (!a) return "[]";
    std::string t;
    if (textOf(a, t) && cxGetM(a) <= 1) return t;
    if (isPlainData(a) && !cxIsComplex(a) && cxGetM(a) <= 1 && cxGetNumberOfDimensions(a) == 2) {
        const std::size_t n = cxGetNumberOfElements(a);
        if (n == 0) return "[]";
        if (n == 1) return shortScalar(a);
        // Each number of the row as it would show on its own, one blank apart.
        std::string line;
        Value element = Value::adopt(newArray(cxGetClassID(a), {1, 1}));
        for (std::size_t k = 0; k < n; ++k) {
            copyElements(element.get(), 0, a, k, 1);
            line += (k ? " " : "") + shortScalar(element.get());
        }
        return "[" + line + "]";
    }
    if (cxIsFunctionHandle(a)) {
        const char* name = cxFunctionHandleToString(a);
        const std::string text = name ? name : "";
        return !text.empty() && text[0] == '@' ? text : "@" + text;
    }
    return "[" + sizeOnly(a) + "]";
}

}  // namespace

std::string dispText(const Value& v) {
    const cxArray* a = v.get();
    if (!a) return "";
    std::string t;
    if (cxIsChar(a)) {
        const std::size_t m = cxGetM(a), n = m ? cxGetNumberOfElements(a) / m : 0;
        std::string out;
        for (std::size_t r = 0; r < m; ++r) {
            std::string line;
            for (std::size_t c = 0; c < n; ++c) {
                const cxChar ch = cxGetChars(a)[r + c * m];
                line += ch > 255 ? '?' : static_cast<char>(ch);
            }
            out += line + "\n";
        }
        return out;
    }
    if (cxIsStruct(a) && cxGetNumberOfElements(a) == 1) {
        std::string out;
        for (int f = 0; f < cxGetNumberOfFields(a); ++f)
            out += std::string("    ") + cxGetFieldNameByNumber(a, f) + ": " + brief(cxGetFieldByNumber(a, 0, f)) + "\n";
        return out;
    }
    if (isPlainData(a) && !cxIsComplex(a) && (cxGetNumberOfDimensions(a) == 2 || cxGetNumberOfElements(a) == 0))
        return cxGetNumberOfElements(a) == 0 ? std::string() : shortText(a);
    if (cxIsCell(a) && cxGetNumberOfElements(a) > 0 && cxGetNumberOfDimensions(a) == 2) {
        std::string out;
        const std::size_t m = cxGetM(a), n = cxGetN(a);
        for (std::size_t r = 0; r < m; ++r) {
            std::string line;
            for (std::size_t c = 0; c < n; ++c) {
                const cxArray* e = cxGetCell(a, r + c * m);
                std::string b = brief(e);
                if (e && cxIsChar(e) && cxGetM(e) <= 1) b = "'" + b + "'";
                line += "    " + b;
            }
            out += line + "\n";
        }
        return out;
    }
    if (cxIsStruct(a)) {
        std::string out = "  " + sizeOnly(a) + " array with fields:\n";
        for (int f = 0; f < cxGetNumberOfFields(a); ++f) out += std::string("    ") + cxGetFieldNameByNumber(a, f) + "\n";
        return out;
    }
    return brief(a) + "\n";
}

void dispValue(const Value& v) {
    // Objects print themselves when their class says how.
    if (isObject(v.get())) {
        Values out;
        if (dispatchToObjects("disp", {v}, out)) return;
    }
    writeText(1, dispText(v));
}

namespace {

// The size of an empty array as the host writes it above its class, "0×3".
std::string emptySize(const cxArray* a) {
    std::string s;
    for (std::size_t d : dimsOf(a)) s += (s.empty() ? "" : "\xc3\x97") + std::to_string(d);
    return s;
}

}  // namespace

void display(const std::string& name, const Value& v) {
    const cxArray* a = v.get();
    if (isObject(a)) {
        utPrintf("%s =\n", name.c_str());
        dispValue(v);
        return;
    }
    const std::string text = dispText(v);
    const bool oneLine = text.size() > 0 && text.find('\n') == text.size() - 1 && !cxIsStruct(a) && !cxIsCell(a);
    if (a && cxIsChar(a) && cxGetM(a) <= 1) {
        writeText(1, name + " = '" + textOrEmpty(a) + "'\n");
    } else if (!a || (isPlainData(a) && !cxIsChar(a) && !cxIsComplex(a) &&
                      (cxGetNumberOfDimensions(a) == 2 || cxGetNumberOfElements(a) == 0))) {
        // Numbers: a scalar on the line of its name, a matrix under it as disp writes it, an
        // empty one as its size.
        const std::size_t count = a ? cxGetNumberOfElements(a) : 0;
        if (count == 1)
            utPrintf("%s = %s", name.c_str(), text.substr(text.find_first_not_of(' ')).c_str());
        else if (count > 0)
            utPrintf("%s =\n%s", name.c_str(), text.c_str());
        else if (!a || (cxGetM(a) == 0 && cxGetN(a) == 0 && cxIsDouble(a)))
            utPrintf("%s =\n     []\n", name.c_str());
        else
            utPrintf("%s =\n  %s empty %s %s\n", name.c_str(), emptySize(a).c_str(), cxGetClassName(a),
                     (!cxIsDouble(a) && !cxIsSingle(a)) || cxGetNumberOfDimensions(a) > 2 ? "array"
                     : cxGetM(a) == 1                ? "row vector"
                     : cxGetN(a) == 1                ? "column vector"
                                                     : "matrix");
    } else if (oneLine && cxGetM(a) == 1) {
        writeText(1, name + " = " + text);
    } else if (text.empty()) {
        utPrintf("%s = [](%s)\n", name.c_str(), sizeText(a).c_str());
    } else {
        utPrintf("%s =\n", name.c_str());
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            writeText(1, (line.empty() ? "" : "    ") + line + "\n");
            start = end + 1;
        }
    }
}

// ---- num2str and int2str

namespace {

// A char matrix of the rows, each padded with blanks to the longest; the columns blank in
// every row before the first taken away, and those after the last unless they are to stay.
Value textRows(const std::vector<std::string>& given, bool keepTrailing = false) {
    std::vector<std::string> rows = given;
    std::size_t width = 0;
    for (const std::string& r : rows) width = std::max(width, r.size());
    std::size_t first = width, last = 0;
    for (std::string& r : rows) {
        r.resize(width, ' ');
        const std::size_t b = r.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        first = std::min(first, b);
        last = std::max(last, r.find_last_not_of(' ') + 1);
    }
    if (first >= last) first = last = 0;
    if (keepTrailing && width > first) last = width;
    const std::size_t dims[2] = {rows.size(), last - first};
    cxArray* out = cxCreateCharArray(2, dims);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = first; k < last; ++k)
            cxGetChars(out)[r + (k - first) * rows.size()] = static_cast<unsigned char>(rows[r][k]);
    return Value::adopt(out);
}

// The rows of a matrix with each element written by `field`, right-aligned in its column.
std::vector<std::string> fieldRows(const cxArray* a, const std::function<std::string(std::size_t, double)>& field) {
    const std::size_t m = cxGetM(a), n = m ? cxGetNumberOfElements(a) / m : 0;
    const std::vector<double> v = doublesOf(a);
    std::vector<std::string> rows(m);
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t j = 0; j < n; ++j) rows[r] += field(r + j * m, v[r + j * m]);
    return rows;
}

// num2str of whole numbers: each in a column of its digits, a sign, and two blanks.
// NaN and Inf take the room of three digits.
Value integerText(const cxArray* a) {
    std::size_t digits = 1;
    bool negative = false;
    const std::vector<double> v = doublesOf(a);
    std::vector<std::string> fields(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        fields[k] = wholeNumberText(a, k, v[k]);
        const bool minus = fields[k][0] == '-';
        negative = negative || minus;
        digits = std::max(digits, fields[k].size() - (minus ? 1 : 0));
    }
    const std::size_t width = digits + 2 + (negative ? 1 : 0);
    return textRows(fieldRows(a, [&fields, width](std::size_t k, double) { return padded(fields[k], width); }));
}

// num2str of other numbers: as many significant digits as the largest needs for four after
// its point (at least 5, at most 16), in columns seven wider.
Value generalText(const cxArray* a, int digits) {
    bool negative = false;
    for (double x : doublesOf(a)) negative = negative || x < 0;
    const std::size_t width = static_cast<std::size_t>(digits + 7 + (negative ? 1 : 0));
    return textRows(fieldRows(a, [width, digits](std::size_t, double x) {
        return padded(std::isfinite(x) ? printedNumber("%.*g", digits, x) : nonFinite(x), width);
    }));
}

bool wholeNumbers(const cxArray* a) {
    for (double x : doublesOf(a))
        if (std::isfinite(x) && x != std::floor(x)) return false;
    return true;
}

}  // namespace

namespace {

// error('id:part', format, ...), error(format, ...), error(message) and error(struct): the id
// is the first argument when it holds a ':' and no blank and more arguments follow.
std::pair<std::string, std::string> messageOf(const char* fn, const Values& args) {
    checkArgs(fn, args, 1, 1u << 20);
    if (cxIsStruct(args[0].get())) {
        const cxArray* s = args[0].get();
        return {textOrEmpty(cxGetField(s, 0, "identifier")), textOrEmpty(cxGetField(s, 0, "message"))};
    }
    const std::string first = textArg(fn, args, 0);
    if (args.size() == 1) return {"", first};
    const bool isId = first.find(':') != std::string::npos && first.find_first_of(" \t\n") == std::string::npos &&
                      first.back() != ':';
    if (isId) return {first, formatText(textArg(fn, args, 1), args, 2)};
    return {"", formatText(first, args, 1)};
}

const bool registered = [] {
    addValueBuiltin("sprintf", [](const Values& args, int) {
        checkArgs("sprintf", args, 1, 1u << 20);
        return Values{text(formatText(textArg("sprintf", args, 0), args, 1))};
    });
    addValueBuiltin("fprintf", [](const Values& args, int nargout) {
        checkArgs("fprintf", args, 1, 1u << 20);
        int fid = 1;
        std::size_t at = 0;
        double d = 0;
        if (!cxIsChar(args[0].get()) && scalarValue(args[0].get(), d)) {
            fid = static_cast<int>(d);
            if (fid != 1 && fid != 2)
                fail("Corvex:interp:fprintf:InvalidFile", "fprintf writes to standard output (1) or error (2) only.");
            at = 1;
        }
        const std::string t = formatText(textArg("fprintf", args, at), args, at + 1);
        writeText(fid, t);
        if (nargout > 0) return Values{number(static_cast<double>(t.size()))};
        return Values{};
    });
    addValueBuiltin("num2str", [](const Values& args, int) {
        checkArgs("num2str", args, 1, 2);
        if (cxIsChar(args[0].get())) return Values{args[0]};
        const cxArray* a = dataArg("num2str", args, 0);
        if (args.size() == 2 && cxIsChar(args[1].get())) {
            // The format runs over the elements of each row, one row of text per row; blanks
            // before every row are trimmed even where the format asks for a width.
            const std::string format = textArg("num2str", args, 1);
            const std::size_t m = cxGetM(a), n = m ? cxGetNumberOfElements(a) / m : 0;
            std::vector<std::string> rows;
            for (std::size_t r = 0; r < m; ++r) {
                Value row = Value::adopt(newArray(cxGetClassID(a), {1, n}));
                for (std::size_t j = 0; j < n; ++j) copyElements(row.get(), j, a, r + j * m, 1);
                rows.push_back(formatText(format, {row}, 0));
            }
            return Values{textRows(rows, true)};
        }
        if (args.size() == 2) {
            const int digits = std::max(1, std::min(static_cast<int>(scalarArg("num2str", args, 1)), 17));
            if (cxGetNumberOfElements(a) == 1) return Values{text(printedNumber("%.*g", digits, elementAt(a, 0)))};
            return Values{generalText(a, digits)};
        }
        if (cxGetNumberOfElements(a) == 1 && !cxIsLogical(a) && !ofIntegerClass(a)) return Values{text(numberText(elementAt(a, 0)))};
        if (wholeNumbers(a)) return Values{integerText(a)};
        double largest = 0;
        for (double x : doublesOf(a))
            if (std::isfinite(x)) largest = std::max(largest, std::fabs(x));
        const int digits = largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) + 5 : 5;
        return Values{generalText(a, std::max(5, std::min(digits, 16)))};
    });
    addValueBuiltin("int2str", [](const Values& args, int) {
        checkArgs("int2str", args, 1, 1);
        const cxArray* a = dataArg("int2str", args, 0);
        if (ofIntegerClass(a)) return Values{integerText(a)};
        Value rounded = Value::adopt(newArray(cxDOUBLE_CLASS, dimsOf(a)));
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) cxGetPr(rounded.get())[k] = std::round(elementAt(a, k));
        return Values{integerText(rounded.get())};
    });
    addValueBuiltin("error", [](const Values& args, int) -> Values {
        const auto m = messageOf("error", args);
        if (m.second.empty() && args.size() == 1 && !cxIsStruct(args[0].get())) return {};  // error('') does nothing
        fail(m.first, m.second);
    });
    addValueBuiltin("warning", [](const Values& args, int nargout) {
        Values states;
        if (warningStateCall(args, nargout, states)) return states;
        const auto m = messageOf("warning", args);
        corvex_standin::cx::warning(m.first, m.second);
        return Values{};
    });
    addValueBuiltin("disp", [](const Values& args, int) {
        checkArgs("disp", args, 1, 1);
        dispValue(args[0]);
        return Values{};
    });
    addValueBuiltin("display", [](const Values& args, int) {
        checkArgs("display", args, 1, 2);
        display(args.size() > 1 ? textArg("display", args, 1) : std::string("ans"), args[0]);
        return Values{};
    });
    return true;
}();

}  // namespace

}  // namespace lang
}  // namespace interpi
