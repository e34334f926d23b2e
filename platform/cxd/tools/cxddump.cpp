// cxddump [--help] [--] FILE...: lists the variables of host data files with their classes
// and dimensions, the values of small arrays and the elements of cells, indented. Exit status
// 1 when a file cannot be read or is damaged, 2 on a usage error.
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/cxd.h"
#include "corvex_standin/cxd.hpp"

namespace {

const size_t kMaxValues = 16;    // numeric arrays up to this many elements show their values
const size_t kMaxText = 64;      // char arrays up to this many code units show their text

// The separator goes in front of every extent but the first, so extents 3 and 4 give "3x4" with no
// trailing x.
std::string dimsText(const cxArray* a) {
    const size_t n = cxGetNumberOfDimensions(a);
    const size_t* d = cxGetDimensions(a);
    std::string s;
    for (size_t k = 0; k < n; ++k) s += (k ? "x" : "") + std::to_string(d[k]);
    return s;
}

// std::to_chars without a format gives the shortest text that reads back as the same value,
// whatever the locale, so 0.1 prints as 0.1. It also writes 8-bit integers as numbers rather than
// characters. The longest double or 64-bit result is well under 64 characters, so the error code
// needs no test.
template <typename T>
std::string number(T v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The caller keeps i below the element count. Each case must cast to the storage type of its
// class, since a wrong width would read the wrong bytes; classes without a case give "?" and their
// data is not touched.
std::string elementText(const cxArray* a, size_t i) {
    const void* p = cxGetData(a);
    switch (cxGetClassID(a)) {
    case cxDOUBLE_CLASS: return number(static_cast<const double*>(p)[i]);
    case cxSINGLE_CLASS: return number(static_cast<const float*>(p)[i]);
    case cxLOGICAL_CLASS: return static_cast<const cxLogical*>(p)[i] ? "1" : "0";
    case cxINT8_CLASS: return number(static_cast<const int8_t*>(p)[i]);
    case cxUINT8_CLASS: return number(static_cast<const uint8_t*>(p)[i]);
    case cxINT16_CLASS: return number(static_cast<const int16_t*>(p)[i]);
    case cxUINT16_CLASS: return number(static_cast<const uint16_t*>(p)[i]);
    case cxINT32_CLASS: return number(static_cast<const int32_t*>(p)[i]);
    case cxUINT32_CLASS: return number(static_cast<const uint32_t*>(p)[i]);
    case cxINT64_CLASS: return number(static_cast<const int64_t*>(p)[i]);
    case cxUINT64_CLASS: return number(static_cast<const uint64_t*>(p)[i]);
    default: return "?";
    }
}

// "= 5", "= [1 2 3]" (column-major order), "= 'text'", or a count for larger arrays.
std::string valuesText(const cxArray* a) {
    const size_t n = cxGetNumberOfElements(a);
    // Tested first, so an empty char array also shows as (empty) instead of a pair of quotes.
    if (n == 0) return " (empty)";
    if (cxIsChar(a)) {
        if (n > kMaxText) return " (" + std::to_string(n) + " characters)";
        std::string s = " = '";
        const cxChar* c = cxGetChars(a);
        // The range test is made on the full code unit, before narrowing to char. Anything outside
        // printable ASCII, such as a newline or 233, becomes a question mark and cannot disturb
        // the terminal or the line layout.
        for (size_t i = 0; i < n; ++i) s += (c[i] >= 32 && c[i] < 127) ? char(c[i]) : '?';
        return s + "'";
    }
    if (n > kMaxValues) return " (" + std::to_string(n) + " elements)";
    if (n == 1) return " = " + elementText(a, 0);
    std::string s = " = [";
    for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + elementText(a, i);
    return s + "]";
}

// Zero-based subscripts of linear element i of a.
std::string subscripts(const cxArray* a, size_t i) {
    // The first dimension varies fastest: in a 2x3 array, i = 3 gives 3 % 2 = 1, then i = 3 / 2 =
    // 1 and 1 % 3 = 1, so "[1,1]". The divisions need non-zero extents, which hold because show()
    // asks only for elements that exist.
    const size_t n = cxGetNumberOfDimensions(a);
    const size_t* d = cxGetDimensions(a);
    std::string s = "[";
    for (size_t k = 0; k < n; ++k) {
        s += (k ? "," : "") + std::to_string(i % d[k]);
        i /= d[k];
    }
    return s + "]";
}

// Prints one line for the array and, for a cell, calls itself for each element one level deeper,
// with the element's subscripts as label. An empty cell gets its heading line only.
void show(const std::string& label, const cxArray* a, int indent) {
    const std::string pad(static_cast<size_t>(indent) * 2, ' ');
    // A cell element can be null, so this comes before any call that looks into the array.
    if (!a) {
        std::printf("%s%s: (unset)\n", pad.c_str(), label.c_str());
        return;
    }
    const std::string head = pad + label + ": " + cxGetClassName(a) + " " + dimsText(a);
    if (!cxIsCell(a)) {
        std::printf("%s%s\n", head.c_str(), valuesText(a).c_str());
        return;
    }
    std::printf("%s\n", head.c_str());
    const size_t n = cxGetNumberOfElements(a);
    for (size_t i = 0; i < n; ++i) show(subscripts(a, i), cxGetCell(a, i), indent + 1);
}

bool dump(const char* path) {
    CXDFile* f = cxdOpen(path, "r");
    if (!f) {
        // The open has already failed; stat only picks the wording of the message. st is read only
        // when stat returned 0.
        struct stat st;
        const char* why = stat(path, &st) != 0       ? "no such file"
                          : S_ISDIR(st.st_mode)      ? "is a directory"
                                                     : "unreadable, or not a data file";
        std::fprintf(stderr, "cxddump: %s: cannot open: %s\n", path, why);
        return false;
    }
    std::printf("%s\n", path);
    size_t count = 0;
    const char* name = nullptr;
    // Each array belongs to this loop and is destroyed before the next one is read, so one
    // variable is held at a time. A null return ends the loop but does not tell the end of the
    // file from damage, hence the state query below.
    while (cxArray* a = cxdGetNextVariable(f, &name)) {
        show(name, a, 1);
        cxDestroyArray(a);
        ++count;
    }
    // The state and the damage text come from the open handle, so both are fetched before
    // cxdClose. Variables read before the damage are already listed and are included in the count.
    const bool damaged =
        corvex_standin::cxd::readState(f) == corvex_standin::cxd::ReadState::Damaged;
    if (damaged)
        std::fprintf(stderr, "cxddump: %s: damaged after %zu variable%s: %s\n", path, count,
                     count == 1 ? "" : "s", corvex_standin::cxd::damage(f).c_str());
    else
        std::printf("%s: %zu variable%s\n", path, count, count == 1 ? "" : "s");
    cxdClose(f);
    return !damaged;
}

}  // namespace

const char* const kUsage =
    "usage: cxddump FILE...\n"
    "Lists the variables of host data files: name, class and dimensions, the values of\n"
    "small arrays and the elements of cells. Options: --help prints this text; -- ends\n"
    "the options, for file names that begin with '-'.\n"
    "Exit status: 0 when every file was read; 1 when a file cannot be read or is damaged;\n"
    "2 for a command line it cannot use.\n";

int main(int argc, char** argv) {
    std::vector<const char*> files;
    // Goes false at the first "--"; from then on every argument is a file name, even a second "--"
    // or "--help".
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            // Files are dumped only after the whole command line is parsed, so help or a bad
            // option stops the run before any listing.
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && a.size() > 1 && a[0] == '-') {
            // The size test lets a lone "-" through as a file name.
            std::fprintf(stderr, "cxddump: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "cxddump: no file given\n%s", kUsage);
        return 2;
    }
    bool ok = true;
    for (const char* file : files) {
        // dump() stands on the left of && so that it still runs after an earlier file has failed.
        ok = dump(file) && ok;
        // Flushing here puts this file's listing ahead of the next file's error messages when both
        // streams go to the same place.
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
