// Number texts of the mechanism file and of the host's string getters: 6 significant digits
// in the default floating-point notation of a stream, always in the classic "C" locale.
#pragma once

#include <cstddef>
#include <string>

#include "cadimport/CadToolkitExport.hpp"

namespace pmi_toolkit {

// One value, no zeroing. out is replaced only on success.
CADTOOLKIT_EXPORT bool s_ToString(std::string& out, const double& value);
// n >= 1 values joined by "," after zeroing every value below max(1e-12, max |v|) * 1e-12.
CADTOOLKIT_EXPORT bool s_ToString(std::string& out, const double* values, size_t n);
// A rows x cols matrix stored column after column, as "[a,b;c,d]", zeroed as above.
CADTOOLKIT_EXPORT bool s_ToString(std::string& out, const double* values, size_t rows, size_t cols);

}  // namespace pmi_toolkit
