// The two compressed-column operations the solvers share.
#include "impl/SlvrInternal.hpp"

namespace corvex_standin {
namespace slvr {
namespace impl {

void addToDense(double* dense, int n, double factor, const double* values, const int32_t* jc,
                const int32_t* ir) {
    if (!jc || !values) return;
    for (int j = 0; j < n; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
            if (ir[k] >= 0 && ir[k] < n) dense[static_cast<std::size_t>(j) * n + ir[k]] += factor * values[k];
}

void addProduct(double* y, int n, const double* values, const int32_t* jc, const int32_t* ir,
                const double* v) {
    if (!jc || !values) return;
    for (int j = 0; j < n; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
            if (ir[k] >= 0 && ir[k] < n) y[ir[k]] += values[k] * v[j];
}

}  // namespace impl
}  // namespace slvr
}  // namespace corvex_standin
