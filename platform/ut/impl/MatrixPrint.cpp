// The host's compact matrix printer.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corvex_standin/ut.hpp"

namespace {

// Null until a function is installed; the printer then yields empty text.
corvex_standin::ut::MatrixViewFn& viewFunction() {
    static corvex_standin::ut::MatrixViewFn fn = nullptr;
    return fn;
}

// Host class ids of the classes the printer reads.
enum : int {
    kLogical = 3, kChar = 4, kDouble = 6, kSingle = 7, kInt8 = 8, kUint8 = 9, kInt16 = 10,
    kUint16 = 11, kInt32 = 12, kUint32 = 13, kInt64 = 14, kUint64 = 15
};

template <class T>
double at(const void* data, std::size_t k) {
    // Copying the bytes avoids any alignment demand on the data. The conversion to double rounds
    // 64-bit integers beyond 2^53 that have no exact double.
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(data) + k * sizeof(T), sizeof(T));
    return static_cast<double>(v);
}

// Element k as a double; false for a class the printer does not read as numbers.
bool element(int classId, const void* data, std::size_t k, double& v) {
    // Char is absent from the cases, so it reports false and has to be handled before this is
    // asked.
    switch (classId) {
    case kLogical: v = at<std::uint8_t>(data, k) != 0 ? 1.0 : 0.0; return true;
    case kDouble: v = at<double>(data, k); return true;
    case kSingle: v = at<float>(data, k); return true;
    case kInt8: v = at<std::int8_t>(data, k); return true;
    case kUint8: v = at<std::uint8_t>(data, k); return true;
    case kInt16: v = at<std::int16_t>(data, k); return true;
    case kUint16: v = at<std::uint16_t>(data, k); return true;
    case kInt32: v = at<std::int32_t>(data, k); return true;
    case kUint32: v = at<std::uint32_t>(data, k); return true;
    case kInt64: v = at<std::int64_t>(data, k); return true;
    case kUint64: v = at<std::uint64_t>(data, k); return true;
    default: return false;
    }
}

std::string format(const char* fmt, double v) {
    // Ample for the formats used: "%.0f" is chosen for magnitudes below 1e15 and "%.4f" for those
    // below 1e5.
    char text[64];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

std::string charRows(const corvex_standin::ut::MatrixView& view) {
    std::string out;
    for (std::size_t r = 0; r < view.rows; ++r) {
        for (std::size_t c = 0; c < view.columns; ++c) {
            // Elements lie column by column: with 2 rows, row 1 of column 2 is at 1 + 2 * 2 = 5.
            // Codes above 255 do not fit one byte and print as a question mark.
            const double code = at<std::uint16_t>(view.data, r + c * view.rows);
            out += code > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(code));
        }
        out += '\n';
    }
    return out;
}

// Works in two passes, since one format and one column width serve the whole matrix: the first
// reads the values and picks the format, the second makes the texts and finds the widest.
std::string numberRows(const corvex_standin::ut::MatrixView& view) {
    const std::size_t n = view.rows * view.columns;
    std::vector<double> values(n);
    bool whole = true, fixed = true;
    for (std::size_t k = 0; k < n; ++k) {
        // The result can be ignored because the caller has already probed element 0 of the same
        // class.
        element(view.classId, view.data, k, values[k]);
        const double v = values[k];
        // NaN and infinities have fixed texts, so they have no say in the format.
        if (!std::isfinite(v)) continue;
        if (v != std::floor(v) || std::fabs(v) >= 1e15) whole = false;
        // Zero is exempt, as it would otherwise force exponents on every matrix containing it.
        // Values 1 and 2.5 give 1.0000 and 2.5000; 1 and 0.0001 give 1.0000e+00 and 1.0000e-04.
        if (v != 0.0 && (std::fabs(v) < 1e-3 || std::fabs(v) >= 1e5)) fixed = false;
    }
    std::vector<std::string> texts(n);
    std::size_t width = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double v = values[k];
        if (std::isnan(v))
            texts[k] = "NaN";
        else if (std::isinf(v))
            texts[k] = v > 0 ? "Inf" : "-Inf";
        else
            texts[k] = format(whole ? "%.0f" : fixed ? "%.4f" : "%.4e", v);
        if (texts[k].size() > width) width = texts[k].size();
    }
    std::string out;
    for (std::size_t r = 0; r < view.rows; ++r) {
        for (std::size_t c = 0; c < view.columns; ++c) {
            const std::string& t = texts[r + c * view.rows];
            // Right-aligns with four spaces before the widest text: for 1 and 10 the width is 2,
            // so 1 gets five spaces and 10 gets four.
            out += std::string(4 + width - t.size(), ' ') + t;
        }
        out += '\n';
    }
    return out;
}

}  // namespace

namespace corvex_standin {
namespace ut {

void installMatrixViewFunction(MatrixViewFn fn) { viewFunction() = fn; }

std::string compactMatrixText(const cxArray_tag* a) {
    MatrixView view;
    if (!viewFunction() || !viewFunction()(a, &view)) return "";
    if (view.rows == 0 || view.columns == 0) return "";
    double probe;
    if (view.classId == kChar) return charRows(view);
    // Reading element 0 relies on the empty case having returned above. Classes that are not
    // numeric, or a view without data, give a summary such as [2x3 name].
    if (!view.data || !element(view.classId, view.data, 0, probe))
        return "    [" + std::to_string(view.rows) + "x" + std::to_string(view.columns) + " " +
               view.className + "]\n";
    return numberRows(view);
}

}  // namespace ut
}  // namespace corvex_standin

extern "C" void ioPrintMatrixCompact(const struct cxArray_tag* a) {
    const std::string text = corvex_standin::ut::compactMatrixText(a);
    // Passed as an argument, not as the format, because a char matrix may contain percent signs.
    if (!text.empty()) utPrintf("%s", text.c_str());
}
