/*
 * Builds compressed-column patterns from plain lists and turns patterns, values and vectors back
 * into forms that a test can compare with literals. In a pattern, mJc[j] to mJc[j + 1] bounds the
 * entries of column j in mIr, and dense matrices keep row i of column j at i + j * rows. The view
 * functions lend a vector's storage without owning it, so resizing the vector invalidates the
 * view.
 */
#include "NeTestSupport.hpp"

namespace netutil_test {

NeSparsityPattern* makePattern(uint32_t rows, const std::vector<std::vector<int32_t>>& columns,
                               NeAllocator* allocator) {
    uint32_t nnz = 0;
    for (const auto& c : columns) nnz += uint32_t(c.size());
    NeSparsityPattern* p = neu_create_sparsity_pattern(nnz, rows, uint32_t(columns.size()),
                                                       allocator);
    uint32_t k = 0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        // Columns {0, 2}, {1}, {0, 2} give starts 0, 2, 3. The end mark mJc[mNumCol], read by
        // toDense and irOf, is not written here.
        p->mJc[j] = int32_t(k);
        for (int32_t r : columns[j]) p->mIr[k++] = r;
    }
    return p;
}

std::vector<double> toDense(const NeSparsityPattern* p, const double* values) {
    std::vector<double> a(std::size_t(p->mNumRow) * p->mNumCol, 0.0);
    for (uint32_t j = 0; j < p->mNumCol; ++j)
        for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k)
            a[p->mIr[k] + std::size_t(j) * p->mNumRow] += values[k];
    return a;
}

NeRealVector view(std::vector<double>& v) {
    return {uint32_t(v.size()), v.empty() ? nullptr : v.data()};
}
NeIntVector view(std::vector<int32_t>& v) {
    return {uint32_t(v.size()), v.empty() ? nullptr : v.data()};
}
NeBoolVector view(std::vector<unsigned char>& v) {
    return {uint32_t(v.size()), v.empty() ? nullptr : v.data()};
}

std::vector<double> denseProduct(const std::vector<double>& a, const std::vector<double>& b,
                                 uint32_t m, uint32_t k, uint32_t n) {
    std::vector<double> c(std::size_t(m) * n, 0.0);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t l = 0; l < k; ++l)
            for (uint32_t i = 0; i < m; ++i) c[i + j * m] += a[i + l * m] * b[l + j * k];
    return c;
}

bool rowsAscend(const NeSparsityPattern* p) {
    // Starting at the second entry lets columns with none or one pass; >= also rejects duplicates.
    for (uint32_t j = 0; j < p->mNumCol; ++j)
        for (int32_t k = p->mJc[j] + 1; k < p->mJc[j + 1]; ++k)
            if (p->mIr[k - 1] >= p->mIr[k]) return false;
    return true;
}

std::vector<int32_t> jcOf(const NeSparsityPattern* p) {
    return std::vector<int32_t>(p->mJc, p->mJc + p->mNumCol + 1);
}

std::vector<int32_t> irOf(const NeSparsityPattern* p) {
    return std::vector<int32_t>(p->mIr, p->mIr + p->mJc[p->mNumCol]);
}

}  // namespace netutil_test
