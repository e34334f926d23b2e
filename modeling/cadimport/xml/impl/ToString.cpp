#include "cadimport/xml/ToString.hpp"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

namespace pmi_toolkit {
namespace {

// Values below this fraction of the largest magnitude print as 0 (so -0.0 and rounding
// leftovers do not show).
void zeroTinyValues(std::vector<double>& values) {
    double largest = 1e-12;
    for (double v : values)
        largest = std::max(largest, std::fabs(v));
    const double threshold = largest * 1e-12;
    for (double& v : values)
        if (std::fabs(v) < threshold)
            v = 0.0;
}

// The file must not depend on the host's locale: a comma decimal separator would make the
// comma-joined lists ambiguous.
void prepare(std::ostringstream& stream) {
    stream.imbue(std::locale::classic());
    stream.precision(6);
}

}  // namespace

bool s_ToString(std::string& out, const double& value) {
    std::ostringstream stream;
    prepare(stream);
    stream << value;
    if (!stream)
        return false;
    out = stream.str();
    return true;
}

bool s_ToString(std::string& out, const double* values, size_t n) {
    std::vector<double> copy(values, values + n);
    zeroTinyValues(copy);
    std::ostringstream stream;
    prepare(stream);
    for (size_t i = 0; i < n; ++i) {
        if (i)
            stream << ',';
        stream << copy[i];
    }
    out = stream.str();
    return static_cast<bool>(stream);
}

bool s_ToString(std::string& out, const double* values, size_t rows, size_t cols) {
    std::vector<double> copy(values, values + rows * cols);
    zeroTinyValues(copy);
    std::ostringstream stream;
    prepare(stream);
    stream << '[';
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < cols; ++c) {
            if (c)
                stream << ',';
            stream << copy[r + c * rows];
        }
        stream << (r + 1 < rows ? ';' : ']');
    }
    out = stream.str();
    return static_cast<bool>(stream);
}

}  // namespace pmi_toolkit
