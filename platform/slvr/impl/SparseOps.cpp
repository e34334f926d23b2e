// The matrix operations the solvers share.
#include "impl/SlvrInternal.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t transLen);
}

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

bool solveDense(int n, double* a, int* pivots, double* b) {
    if (n <= 0) return true;
    int info = 0, one = 1;
    dgetrf_(&n, &n, a, &n, pivots, &info);
    if (info != 0) return false;
    dgetrs_("N", &n, &one, a, &n, pivots, b, &n, &info, 1);
    return info == 0;
}

}  // namespace impl
}  // namespace slvr
}  // namespace corvex_standin
