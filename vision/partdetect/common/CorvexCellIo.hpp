// Two-level vectors of 2-D grids as host cell arrays: row i1, entry i2 of the vector is cell
// (i1, i2) of an N1 x N2 cell array, each cell a single-precision real array of the grid's
// rows x columns with its elements in column-major order (grid element [y][x] is host element
// (y, x), y fastest). Header-only: it needs the host data-file and array stand-ins (linked
// through libgridio) but not libpartcommon.
//
// Failed checks throw vision::CheckFailure with the condition's text; the file stays open.
#ifndef PARTDETECT_COMMON_CORVEXCELLIO_HPP
#define PARTDETECT_COMMON_CORVEXCELLIO_HPP

#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <boost/multi_array.hpp>

#include "common/Check.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "corvex/cx.h"
#include "corvex/cxd.h"

namespace corvex_io {

namespace cell_detail {

typedef std::unique_ptr<cxArray, detail::ArrayDeleter> ArrayPtr;

// A cell without grids (N2 == 0) still becomes N1 empty rows, and nothing in the file bounds
// N1 then: a larger count is refused.
const std::size_t kMaxRowsWithoutGrids = std::size_t(1) << 16;

}  // namespace cell_detail

// Writes vvA, whose rows must all have the length of the first, as the cell array `name`
// into f, which was opened for writing by cxd_open and stays open. An empty grid becomes an
// empty cell of its extents. True when the variable was written; false when the file refused
// it. Stops on "f != 0", "vvA.size() > 0", "CA != 0", "vvA[i1].size() == N2", "E != 0" and
// "pE != 0".
template <class Array>
bool cxd_save_multi_array_vec2(CXDFile* f, const QString& name,
                               const std::vector<std::vector<Array>>& vvA) {
    static_assert(Array::dimensionality == 2, "cells hold 2-D grids");
    VISION_CHECK(f != 0);
    VISION_CHECK(vvA.size() > 0);
    const std::size_t N1 = vvA.size();
    const std::size_t N2 = vvA[0].size();
    const std::size_t cell_dims[2] = {N1, N2};
    cell_detail::ArrayPtr CA(cxCreateCellArray(2, cell_dims));
    VISION_CHECK(CA != 0);
    for (std::size_t i1 = 0; i1 < N1; ++i1) {
        VISION_CHECK(vvA[i1].size() == N2);
        for (std::size_t i2 = 0; i2 < N2; ++i2) {
            const Array& A = vvA[i1][i2];
            const std::size_t rows = A.shape()[0];
            const std::size_t cols = A.shape()[1];
            const std::size_t dims[2] = {rows, cols};
            cell_detail::ArrayPtr E(cxCreateNumericArray(2, dims, cxSINGLE_CLASS, cxREAL));
            VISION_CHECK(E != 0);
            float* pE = reinterpret_cast<float*>(cxGetPr(E.get()));
            if (A.num_elements() > 0) {
                VISION_CHECK(pE != 0);
                const auto b0 = A.index_bases()[0];
                const auto b1 = A.index_bases()[1];
                for (std::size_t c = 0; c < cols; ++c)
                    for (std::size_t r = 0; r < rows; ++r)
                        pE[r + rows * c] = static_cast<float>(
                            A[b0 + static_cast<long>(r)][b1 + static_cast<long>(c)]);
            }
            const std::size_t subs[2] = {i1, i2};
            cxSetCell(CA.get(), cxCalcSingleSubscript(CA.get(), 2, subs), E.release());
        }
    }
    return cxdPutVariable(f, name.toStdString().c_str(), CA.get()) == 0;
}

// Reads the cell array `name` from f (searching forward from the file's position, printing
// the first variable's name and the two cell extents) into vvA, which is cleared first: N1
// rows of N2 grids, each grid of its cell's rows x columns, converted from single or double
// precision. An empty or unset cell gives an empty grid in its place, so indices keep their
// meaning. Returns true. Stops on `bRes && "variable not found or could not open file"` (no
// file, no such variable, or a variable that is not a cell array), "cell_ndim == 2", a cell of
// N1 x 0 with N1 above cell_detail::kMaxRowsWithoutGrids, "cxd_ndim == Array::dimensionality",
// "cxIsSingle(C) || cxIsDouble(C)" and "pE != 0".
template <class Array>
bool cxd_load_multi_array_vec2(CXDFile* f, const QString& name,
                               std::vector<std::vector<Array>>& vvA) {
    static_assert(Array::dimensionality == 2, "cells hold 2-D grids");
    typedef typename Array::element Element;
    vvA.clear();
    bool bRes = f != 0;
    VISION_CHECK(bRes && "variable not found or could not open file");

    const std::string wanted = name.toStdString();
    const char* var_name = nullptr;
    bool damaged = false;
    cell_detail::ArrayPtr var(corvex_io::detail::next_variable(f, &var_name, damaged));
    std::cout << (var_name ? var_name : "") << std::endl;
    std::string last;
    while (var && wanted != var_name) {
        last = var_name;
        var.reset(corvex_io::detail::next_variable(f, &var_name, damaged));
    }
    bRes = var != nullptr;
    VISION_CHECK_BECAUSE(bRes && "variable not found or could not open file",
                         corvex_io::detail::variable_not_found(wanted, last, damaged));
    if (!cxIsCell(var.get())) {
        std::cout << "variable is not a cell array" << std::endl;
        var.reset();
        bRes = false;
        VISION_CHECK(bRes && "variable not found or could not open file");
    }

    const std::size_t cell_ndim = cxGetNumberOfDimensions(var.get());
    VISION_CHECK(cell_ndim == 2);
    const std::size_t* cell_dims = cxGetDimensions(var.get());
    for (std::size_t d = 0; d < 2; ++d)
        std::cout << "extent of cell dim " << d << ": " << cell_dims[d] << std::endl;
    const std::size_t N1 = cell_dims[0];
    const std::size_t N2 = cell_dims[1];
    VISION_CHECK_BECAUSE(N2 > 0 || N1 <= cell_detail::kMaxRowsWithoutGrids,
                         "the cell '" + name.toStdString() + "' has no grids but " +
                             std::to_string(N1) + " rows, more than " +
                             std::to_string(cell_detail::kMaxRowsWithoutGrids));

    for (std::size_t i1 = 0; i1 < N1; ++i1) {
        vvA.push_back(std::vector<Array>());
        for (std::size_t i2 = 0; i2 < N2; ++i2) {
            const std::size_t subs[2] = {i1, i2};
            const cxArray* C = cxGetCell(var.get(), cxCalcSingleSubscript(var.get(), 2, subs));
            if (C == 0) {
                vvA.back().push_back(Array(boost::extents[0][0]));
                continue;
            }
            const std::size_t cxd_ndim = cxGetNumberOfDimensions(C);
            VISION_CHECK(cxd_ndim == Array::dimensionality);
            const std::size_t rows = cxGetDimensions(C)[0];
            const std::size_t cols = cxGetDimensions(C)[1];
            Array A(boost::extents[rows][cols]);
            if (rows * cols > 0) {
                VISION_CHECK(cxIsSingle(C) || cxIsDouble(C));
                const void* pE = cxGetPr(C);
                VISION_CHECK(pE != 0);
                const float* pSingle = static_cast<const float*>(pE);
                const double* pDouble = static_cast<const double*>(pE);
                const bool single = cxIsSingle(C);
                for (std::size_t c = 0; c < cols; ++c)
                    for (std::size_t r = 0; r < rows; ++r)
                        A[r][c] = static_cast<Element>(single ? pSingle[r + rows * c]
                                                              : pDouble[r + rows * c]);
            }
            vvA.back().push_back(std::move(A));
        }
    }
    return true;
}

}  // namespace corvex_io

#endif
