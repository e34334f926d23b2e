// Named numeric variables of host data files: scalars, vectors, matrices and multi-arrays
// (score grids, stacks of transforms). A variable has two or more dimensions and its data in
// column-major order, so element [i0][i1]... of a C-order multi-array with extents
// e0 x e1 x ... is stored at i0 + e0 * (i1 + e1 * (i2 + ...)). Float arrays are stored as
// single, double ones as double; the loaders accept either.
//
// Failed preconditions and loads that cannot complete throw vision::CheckFailure with the
// condition's text; nothing partial is handed out. Progress lines go to standard output.
#ifndef VISION_COMMON_GRIDIO_CORVEXIO_HPP
#define VISION_COMMON_GRIDIO_CORVEXIO_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <QString>
#include <boost/multi_array.hpp>

#include "common/Check.hpp"
#include "common/gridio/GridIoExport.hpp"
#include "common/homomath/BoostMath.hpp"
#include "corvex/cx.h"
#include "corvex/cxd.h"

// Grids indexed [row y][column x], in C storage order with index bases 0.
typedef boost::multi_array<float, 2> FloatGrid2;
typedef boost::multi_array<double, 2> DoubleGrid2;

namespace corvex_io {

// ---- Opening and closing
// Modes "r", "w" (plain) and "wz" (compressed); null when the file cannot be opened, with no
// message (errno then says why). Paths are handed over as their bytes (filesys::path_bytes).
// The caller owns the handle and ends it with cxd_close.
GRIDIO_EXPORT CXDFile* cxd_open(const QString& path, const char* mode);
// Stops on "f != 0".
GRIDIO_EXPORT void cxd_close(CXDFile* f);

// ---- Writers into an open file: false when the platform refuses the variable.
// Each stops on "f != 0".
GRIDIO_EXPORT bool cxd_save_double(CXDFile* f, const QString& name, double value);  // 1 x 1
GRIDIO_EXPORT bool cxd_save_double_vector(CXDFile* f, const QString& name,
                                          const boost_math::double_vector& v);  // n x 1
GRIDIO_EXPORT bool cxd_save_double_matrix(CXDFile* f, const QString& name,
                                          const boost_math::double_matrix& m);  // r x c
GRIDIO_EXPORT bool cxd_save_std_vector(CXDFile* f, const QString& name,
                                       const std::vector<float>& v);  // single

// ---- A new file whole
// Writes a new data file of the path (mode "w" or "wz") through write, which puts variables
// into the open file and returns false when one is refused. The file replaces an earlier one
// only when write gave true and the file was closed and flushed to disk; otherwise the earlier
// file stays as it was. "" when written, else "cannot write <path>: <reason>". created, when
// given, tells whether the new file could be made at all.
GRIDIO_EXPORT std::string cxd_write_file(const QString& path, const char* mode,
                                         const std::function<bool(CXDFile*)>& write,
                                         bool* created = nullptr);

// ---- Writers by path: each creates the file anew ("wz") holding the one variable, through
// cxd_write_file.
// The scalar writer stops on `false && "could not open file"` when the file cannot be
// created; the others return false then.
GRIDIO_EXPORT bool cxd_save_double(const QString& file, const QString& name, double value);
GRIDIO_EXPORT bool cxd_save_double_vector(const QString& file, const QString& name,
                                          const boost_math::double_vector& v);
GRIDIO_EXPORT bool cxd_save_double_matrix(const QString& file, const QString& name,
                                          const boost_math::double_matrix& m);

// ---- Loaders by path: read a 2-D double variable (Array of cxd_load_multi_array).
// true with value set for a 1 x 1 variable; false for any other shape, value unchanged.
GRIDIO_EXPORT bool cxd_load_double(const QString& file, const QString& name, double& value);
// n x 1 or 1 x n (n >= 1); other shapes stop on `false && "found matrix instead of vector"`.
GRIDIO_EXPORT bool cxd_load_double_vector(const QString& file, const QString& name,
                                          boost_math::double_vector& v);
// true with m resized to r x c; false when r or c is 0, m unchanged.
GRIDIO_EXPORT bool cxd_load_double_matrix(const QString& file, const QString& name,
                                          boost_math::double_matrix& m);
// With single_matrix: ms holds exactly one matrix afterwards, the one cxd_load_double_matrix
// read or 0 x 0 when it gave false. Otherwise the variable is a 3-D cube cut along its third
// index by doubleCubeToDoubleMatrices.
GRIDIO_EXPORT void cxd_load_double_matrices(const QString& file, const QString& name,
                                            std::vector<boost_math::double_matrix>& ms,
                                            bool single_matrix);
// ms becomes e2 matrices of e0 x e1, matrix k holding cube[i][j][k] at (i, j).
GRIDIO_EXPORT void doubleCubeToDoubleMatrices(const boost::multi_array<double, 3>& cube,
                                              std::vector<boost_math::double_matrix>& ms);

namespace detail {

// Where the elements of a multi-array lie: element with zero-based indices r_k is at
// origin[sum_k (r_k + bases[k]) * strides[k]].
struct GRIDIO_EXPORT Layout {
    std::size_t ndim;
    const std::size_t* shape;
    const std::ptrdiff_t* strides;
    const std::ptrdiff_t* bases;
};

template <class Array>
Layout layoutOf(const Array& a) {
    return {Array::dimensionality, a.shape(), a.strides(), a.index_bases()};
}

// Stops on "f != 0", "MA != 0", "pMA != 0"; false when cxdPutVariable fails.
GRIDIO_EXPORT bool save_strided(CXDFile* f, const QString& name, const float* origin,
                                const Layout& layout);
GRIDIO_EXPORT bool save_strided(CXDFile* f, const QString& name, const double* origin,
                                const Layout& layout);

// Prints the progress lines and returns the named variable, the next one of that name from
// the file's position on; stops on `false && "variable not found or could not open file"`,
// the reason telling a damaged file from a missing variable.
GRIDIO_EXPORT cxArray* find_variable(CXDFile* f, const QString& name);

// cxdGetNextVariable; damaged is set when it gave NULL because the platform's reader stopped
// at a damaged record (errno EBADMSG) rather than at the end of the file.
GRIDIO_EXPORT cxArray* next_variable(CXDFile* f, const char** name, bool& damaged);

// The reason of a stop on a variable that a search did not find: the last variable read
// before the search ended (empty for none) and whether the file was damaged there.
GRIDIO_EXPORT std::string variable_not_found(const std::string& wanted, const std::string& last_read,
                               bool damaged);

// Copies a single or double variable into the array, converting each element; stops on a
// variable of another class or without data ("pA != 0").
GRIDIO_EXPORT void load_strided(const cxArray* var, float* origin, const Layout& layout);
GRIDIO_EXPORT void load_strided(const cxArray* var, double* origin, const Layout& layout);

// Opens the file for reading, or prints "error opening " + file and stops on "f != 0", the
// reason naming the file and what is wrong with it.
GRIDIO_EXPORT CXDFile* open_for_loading(const QString& file);

struct GRIDIO_EXPORT ArrayDeleter {
    void operator()(cxArray* a) const { cxDestroyArray(a); }
};
struct GRIDIO_EXPORT FileCloser {
    void operator()(CXDFile* f) const { cxdClose(f); }
};

}  // namespace detail

// ---- Multi-arrays of float or double, any dimensionality

// Writes A as one variable: single for float elements, double for double ones. Stops on
// "f != 0"; false when the platform refuses the variable.
template <class Array>
bool cxd_save_multi_array(CXDFile* f, const QString& name, const Array& A) {
    typedef typename Array::element Element;
    static_assert(std::is_same<Element, float>::value || std::is_same<Element, double>::value,
                  "only float and double arrays can be stored");
    return detail::save_strided(f, name, A.origin(), detail::layoutOf(A));
}

// The next variable of that name from the file's current position, as a C-order array whose
// extents are its dimensions. Stops on a missing variable or a null f, on
// "ndim == Array::dimensionality", and on a variable without data ("pA != 0").
template <class Array>
Array cxd_load_multi_array(CXDFile* f, const QString& name) {
    std::unique_ptr<cxArray, detail::ArrayDeleter> var(detail::find_variable(f, name));
    const std::size_t ndim = cxGetNumberOfDimensions(var.get());
    VISION_CHECK(ndim == Array::dimensionality);
    std::vector<std::size_t> extents(cxGetDimensions(var.get()),
                                     cxGetDimensions(var.get()) + ndim);
    Array result(extents);
    detail::load_strided(var.get(), result.origin(), detail::layoutOf(result));
    return result;
}

// Opens the file ("r"), loads the variable as above and closes the file. When the file
// cannot be opened, prints "error opening " + file and stops on "f != 0".
template <class Array>
Array cxd_load_multi_array(const QString& file, const QString& name) {
    std::unique_ptr<CXDFile, detail::FileCloser> f(detail::open_for_loading(file));
    return cxd_load_multi_array<Array>(f.get(), name);
}

}  // namespace corvex_io

#endif
