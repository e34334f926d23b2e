// "svd": the singular value decomposition of a real matrix, computed by LAPACK's dgesvd.
//   s = svd(X)          the singular values, in descending order, as a column
//   [U, S, V] = svd(X)  X = U * S * V' with U m x m and V n x n orthogonal, S m x n holding the
//                       singular values on its diagonal ([U, S] gives the first two)
// X must be a full, real double matrix of finite values.
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "InterpInternal.hpp"

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info,
                        std::size_t jobuLength, std::size_t jobvtLength);

namespace interpi {

namespace {

cxArray* identity(std::size_t n) {
    cxArray* a = cxCreateDoubleMatrix(n, n, cxREAL);
    double* d = cxGetPr(a);
    for (std::size_t k = 0; k < n; ++k) d[k * n + k] = 1.0;
    return a;
}

void svd(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("svd", nlhs, 3, nrhs, 1, 1);
    const cxArray* x = prhs[0];
    if (!cxIsDouble(x) || cxIsComplex(x) || cxIsSparse(x) || cxGetNumberOfDimensions(x) != 2)
        raise("Corvex:interp:svd:InvalidInput",
              "Input to svd must be a full, real, two-dimensional double matrix.");
    const std::size_t m = cxGetM(x), n = cxGetN(x);
    if (m > INT_MAX || n > INT_MAX)
        raise("Corvex:interp:svd:TooLarge", "Input to svd has too many rows or columns.");
    const double* xd = cxGetPr(x);
    for (std::size_t k = 0; k < m * n; ++k)
        if (!std::isfinite(xd[k]))
            raise("Corvex:interp:svd:matrixWithNaNInf", "Input to SVD must not contain NaN or Inf.");

    const std::size_t r = m < n ? m : n;
    const bool vectors = nlhs >= 2;
    std::vector<double> s(r);
    std::unique_ptr<cxArray, void (*)(cxArray*)> u(
        vectors ? (r > 0 ? cxCreateDoubleMatrix(m, m, cxREAL) : identity(m)) : nullptr,
        cxDestroyArray);
    std::vector<double> vt(vectors ? n * n : 0);
    if (r > 0) {
        std::vector<double> a(xd, xd + m * n);  // dgesvd overwrites its input
        const int im = static_cast<int>(m), in = static_cast<int>(n);
        const char job = vectors ? 'A' : 'N';
        double* ud = vectors ? cxGetPr(u.get()) : nullptr;
        double* vtd = vectors ? vt.data() : nullptr;
        const int ldu = vectors ? im : 1, ldvt = vectors ? in : 1;
        int info = 0, lwork = -1;
        double size = 0.0;
        dgesvd_(&job, &job, &im, &in, a.data(), &im, s.data(), ud, &ldu, vtd, &ldvt, &size,
                &lwork, &info, 1, 1);
        if (size > INT_MAX)
            raise("Corvex:interp:svd:TooLarge", "Input to svd has too many rows or columns.");
        lwork = info == 0 && size >= 1.0 ? static_cast<int>(size) : 5 * (im + in);
        std::vector<double> work(static_cast<std::size_t>(lwork));
        dgesvd_(&job, &job, &im, &in, a.data(), &im, s.data(), ud, &ldu, vtd, &ldvt, work.data(),
                &lwork, &info, 1, 1);
        if (info != 0) raise("Corvex:interp:svd:NoConvergence", "SVD did not converge.");
    } else if (vectors) {
        for (std::size_t k = 0; k < n; ++k) vt[k * n + k] = 1.0;
    }

    if (!vectors) {
        plhs[0] = cxCreateDoubleMatrix(r, 1, cxREAL);
        for (std::size_t k = 0; k < r; ++k) cxGetPr(plhs[0])[k] = s[k];
        return;
    }
    plhs[0] = u.release();
    plhs[1] = cxCreateDoubleMatrix(m, n, cxREAL);
    for (std::size_t k = 0; k < r; ++k) cxGetPr(plhs[1])[k * m + k] = s[k];
    if (nlhs < 3) return;
    plhs[2] = cxCreateDoubleMatrix(n, n, cxREAL);
    double* v = cxGetPr(plhs[2]);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) v[j * n + i] = vt[i * n + j];
}

const bool registered = (corvex_standin::interp::addBuiltin("svd", svd), true);

}  // namespace

}  // namespace interpi
