/*
 * Moves numeric variables between data files and C-order multi-arrays, reordering elements to and
 * from the column-major order of the files. Scalars, vectors and matrices are first copied into a
 * two-dimensional grid, and all saving and loading of elements then runs through one strided walk
 * over a Layout. Loading opens the file, searches forward for the name and copies the variable
 * found into an array of its dimensions. Saving by path goes through cxd_write_file, which fills a
 * separate new file and commits it only after the variables were accepted and the handle closed
 * without error.
 */
#include "common/gridio/CorvexIo.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "common/InputFile.hpp"
#include "common/OutputFile.hpp"
#include "common/fsaux/Filesys.hpp"

namespace corvex_io {

namespace detail {

namespace {

// The product of the extents: one zero extent makes it 0, and a layout without dimensions counts
// as one element.
std::size_t elementCount(const Layout& layout) {
    std::size_t n = 1;
    for (std::size_t k = 0; k < layout.ndim; ++k) n *= layout.shape[k];
    return n;
}

// Calls visit(offset, k) for every element in column-major order (first index fastest), k
// counting the elements and offset being the element's place relative to the origin.
template <class Visit>
void forEachColumnMajor(const Layout& layout, Visit visit) {
    const std::size_t n = elementCount(layout);
    if (n == 0) return;
    std::vector<std::size_t> index(layout.ndim, 0);
    std::ptrdiff_t offset = 0;
    // Starts at the element whose indices are all at their lower bound. With bases 1, 1 and
    // strides 3, 1 that is offset 4 from the origin.
    for (std::size_t k = 0; k < layout.ndim; ++k) offset += layout.bases[k] * layout.strides[k];
    for (std::size_t count = 0; count < n; ++count) {
        visit(offset, count);
        // Counts like an odometer, the first index being the fastest wheel. A wheel that reaches
        // its extent takes back all its steps and lets the next one advance. For a 2 x 3 C-order
        // array with strides 3, 1 and bases 0 the offsets are 0, 3, 1, 4, 2, 5.
        for (std::size_t d = 0; d < layout.ndim; ++d) {
            offset += layout.strides[d];
            if (++index[d] < layout.shape[d]) break;
            offset -= static_cast<std::ptrdiff_t>(index[d]) * layout.strides[d];
            index[d] = 0;
        }
    }
}

// Gathers the elements in column-major order, then copies them as one block into a new variable. T
// and classId must agree, because the block is written as elements of type T; the two save_strided
// overloads pair them.
template <class T>
bool saveStrided(CXDFile* f, const QString& name, const T* origin, const Layout& layout,
                 cxClassID classId) {
    VISION_CHECK(f != 0);
    std::vector<T> staging(elementCount(layout));
    forEachColumnMajor(layout, [&](std::ptrdiff_t offset, std::size_t k) {
        staging[k] = origin[offset];
    });
    std::vector<std::size_t> dims(layout.shape, layout.shape + layout.ndim);
    std::unique_ptr<cxArray, ArrayDeleter> MA(
        cxCreateNumericArray(dims.size(), dims.data(), classId, cxREAL));
    VISION_CHECK(MA != 0);
    // An empty array has nothing to copy, so its data pointer is not asked for; the variable is
    // still written with its dimensions.
    if (!staging.empty()) {
        // Single arrays have no double data pointer: the data block is reached generically.
        T* pMA = static_cast<T*>(cxGetData(MA.get()));
        VISION_CHECK(pMA != 0);
        std::copy(staging.begin(), staging.end(), pMA);
    }
    return cxdPutVariable(f, name.toStdString().c_str(), MA.get()) == 0;
}

// The class of the stored variable is found at run time, while T is only the type of the
// destination. The layout must have as many elements as the variable, which cxd_load_multi_array
// ensures by building its array from the variable's own dimensions.
template <class T>
void loadStrided(const cxArray* var, T* origin, const Layout& layout) {
    const bool isSingle = cxIsSingle(var);
    VISION_CHECK(cxIsSingle(var) || cxIsDouble(var));
    const void* pA = cxGetData(var);
    VISION_CHECK(pA != 0);
    // Both typed pointers are formed, but only the one matching the variable's class is read
    // through. Doubles loaded into a float array are narrowed.
    const float* singles = static_cast<const float*>(pA);
    const double* doubles = static_cast<const double*>(pA);
    forEachColumnMajor(layout, [&](std::ptrdiff_t offset, std::size_t k) {
        origin[offset] = isSingle ? static_cast<T>(singles[k]) : static_cast<T>(doubles[k]);
    });
}

}  // namespace

// The overloads for float and double give the header's templates a fixed entry point, so that the
// generic code can stay in this source file.
bool save_strided(CXDFile* f, const QString& name, const float* origin, const Layout& layout) {
    return saveStrided(f, name, origin, layout, cxSINGLE_CLASS);
}

bool save_strided(CXDFile* f, const QString& name, const double* origin,
                  const Layout& layout) {
    return saveStrided(f, name, origin, layout, cxDOUBLE_CLASS);
}

void load_strided(const cxArray* var, float* origin, const Layout& layout) {
    loadStrided(var, origin, layout);
}

void load_strided(const cxArray* var, double* origin, const Layout& layout) {
    loadStrided(var, origin, layout);
}

cxArray* next_variable(CXDFile* f, const char** name, bool& damaged) {
    // Cleared first, since an EBADMSG left by an earlier call would make a plain end of file look
    // like damage.
    errno = 0;
    cxArray* a = cxdGetNextVariable(f, name);
    damaged = !a && errno == EBADMSG;
    return a;
}

// With wanted "b" and last_read "a" the text is "the file is damaged after the variable a, where
// the variable b was looked for", or, undamaged, "the file has no variable b after a".
std::string variable_not_found(const std::string& wanted, const std::string& last_read,
                               bool damaged) {
    const std::string where =
        last_read.empty() ? "at its first variable" : "after the variable " + last_read;
    if (damaged)
        return "the file is damaged " + where + ", where the variable " + wanted +
               " was looked for";
    return "the file has no variable " + wanted + (last_read.empty() ? "" : " after " + last_read);
}

// Reads forward only and destroys each variable that does not match; the one returned belongs to
// the caller. Several variables taken from one handle must therefore be asked for in the order in
// which they are stored.
cxArray* find_variable(CXDFile* f, const QString& name) {
    const std::string wanted = name.toStdString();
    std::cout << "loading variable: " << wanted << std::endl;
    if (!f) VISION_CHECK(false && "variable not found or could not open file");
    const char* varName = nullptr;
    bool damaged = false;
    cxArray* pA = next_variable(f, &varName, damaged);
    std::cout << "\tnext variable: " << (varName ? varName : "") << std::endl;
    std::string last;
    // pA is tested first, so the name is compared only when a variable was read.
    while (pA && wanted != varName) {
        // The name is copied because the next read overwrites varName; when the search fails, it
        // tells how far the file could be read.
        last = varName;
        cxDestroyArray(pA);
        pA = next_variable(f, &varName, damaged);
    }
    if (!pA)
        VISION_CHECK_BECAUSE(false && "variable not found or could not open file",
                             variable_not_found(wanted, last, damaged));
    std::cout << "\tfound variable: " << wanted << std::endl;
    return pA;
}

CXDFile* open_for_loading(const QString& file) {
    const std::string path = filesys::path_bytes(file);
    CXDFile* f = cxdOpen(path.c_str(), "r");
    if (!f) std::cout << "error opening " << path << std::endl;
    if (!f) {
        // Asked only after the open has failed: an empty answer means no problem was found with
        // the file as such, so its content is blamed.
        const std::string problem = vision::input_file_problem(path);
        VISION_CHECK_BECAUSE(f != 0,
                             path + " " + (problem.empty() ? "is not a data file" : problem));
    }
    return f;
}

}  // namespace detail

CXDFile* cxd_open(const QString& path, const char* mode) {
    return cxdOpen(filesys::path_bytes(path).c_str(), mode);
}

void cxd_close(CXDFile* f) {
    VISION_CHECK(f != 0);
    cxdClose(f);
}

bool cxd_save_double(CXDFile* f, const QString& name, double value) {
    VISION_CHECK(f != 0);
    DoubleGrid2 A(boost::extents[1][1]);
    A[0][0] = value;
    return cxd_save_multi_array(f, name, A);
}

// An empty vector becomes a 0 x 1 variable.
bool cxd_save_double_vector(CXDFile* f, const QString& name,
                            const boost_math::double_vector& v) {
    VISION_CHECK(f != 0);
    DoubleGrid2 A(boost::extents[v.size()][1]);
    for (std::size_t i = 0; i < v.size(); ++i) A[i][0] = v(i);
    return cxd_save_multi_array(f, name, A);
}

// Copies by index, so the matrix's own storage order does not matter.
bool cxd_save_double_matrix(CXDFile* f, const QString& name,
                            const boost_math::double_matrix& m) {
    VISION_CHECK(f != 0);
    DoubleGrid2 A(boost::extents[m.size1()][m.size2()]);
    for (std::size_t i = 0; i < m.size1(); ++i)
        for (std::size_t j = 0; j < m.size2(); ++j) A[i][j] = m(i, j);
    return cxd_save_multi_array(f, name, A);
}

bool cxd_save_std_vector(CXDFile* f, const QString& name, const std::vector<float>& v) {
    VISION_CHECK(f != 0);
    FloatGrid2 A(boost::extents[v.size()][1]);
    for (std::size_t i = 0; i < v.size(); ++i) A[i][0] = v[i];
    return cxd_save_multi_array(f, name, A);
}

// The variables go to file.path(), not to the target. Every return or throw before the commit
// leaves the new file uncommitted, which is what keeps the earlier file in place.
std::string cxd_write_file(const QString& path, const char* mode,
                           const std::function<bool(CXDFile*)>& write, bool* created) {
    const std::string target = filesys::path_bytes(path);
    vision::OutputFile file(target);
    // Cleared so that the message below gives the reason of this open; EINVAL stands in when the
    // open fails without setting one.
    errno = 0;
    CXDFile* f = file.ok() ? cxdOpen(file.path().c_str(), mode) : nullptr;
    if (created) *created = f != nullptr;
    if (!f) return file.ok() ? "cannot write " + target + ": " + std::strerror(errno ? errno : EINVAL) : file.error();
    bool written;
    // A failed check inside write throws. The handle has no owner object here, so it is closed by
    // hand before the exception goes on.
    try {
        written = write(f);
    } catch (...) {
        cxdClose(f);
        throw;
    }
    // Saved before the close, which may change errno.
    const int why = errno;
    const bool closed = cxdClose(f) == 0;
    if (!written || !closed) {
        // The error seen after write takes precedence over the one seen after the close; EIO
        // serves when neither left any.
        const int reason = why ? why : errno ? errno : EIO;
        return "cannot write " + target + ": " + std::strerror(reason);
    }
    // The result is not tested because error() carries it: empty after a successful commit, the
    // message otherwise.
    file.commit();
    return file.error();
}

namespace {

// Writes one variable into a new file; a failed write or a failed flush at the close gives
// false, so that a full disk is not reported as success and leaves an earlier file as it was.
template <class Value>
bool saveToNewFile(const QString& file, const QString& name, const Value& value,
                   bool (*save)(CXDFile*, const QString&, const Value&), bool* created = nullptr) {
    return cxd_write_file(file, "wz", [&](CXDFile* f) { return save(f, name, value); }, created).empty();
}

// Takes the value by reference, as the function pointer of saveToNewFile requires; cxd_save_double
// takes it by value and would not fit.
bool saveDouble(CXDFile* f, const QString& name, const double& value) {
    return cxd_save_double(f, name, value);
}

}  // namespace

bool cxd_save_double(const QString& file, const QString& name, double value) {
    bool created = false;
    const bool saved = saveToNewFile(file, name, value, saveDouble, &created);
    // Only a file that could not be created stops here; a failure after that comes back as false.
    if (!created) VISION_CHECK(false && "could not open file");
    return saved;
}

bool cxd_save_double_vector(const QString& file, const QString& name,
                            const boost_math::double_vector& v) {
    // Of the two functions of this name, the pointer type selects the one that takes an open file.
    return saveToNewFile<boost_math::double_vector>(file, name, v, cxd_save_double_vector);
}

bool cxd_save_double_matrix(const QString& file, const QString& name,
                            const boost_math::double_matrix& m) {
    return saveToNewFile<boost_math::double_matrix>(file, name, m, cxd_save_double_matrix);
}

bool cxd_load_double(const QString& file, const QString& name, double& value) {
    const DoubleGrid2 A = cxd_load_multi_array<DoubleGrid2>(file, name);
    if (A.shape()[0] != 1 || A.shape()[1] != 1) return false;
    value = A[0][0];
    return true;
}

bool cxd_load_double_vector(const QString& file, const QString& name,
                            boost_math::double_vector& v) {
    const DoubleGrid2 A = cxd_load_multi_array<DoubleGrid2>(file, name);
    const std::size_t rows = A.shape()[0], cols = A.shape()[1];
    // A 1 x 1 variable passes as a vector of one element, while 2 x 3 and 0 x 1 do not.
    if (!((cols == 1 && rows >= 1) || (rows == 1 && cols >= 1)))
        VISION_CHECK(false && "found matrix instead of vector");
    const std::size_t n = cols == 1 ? rows : cols;
    // The old elements need not be preserved, as the loop sets all n of them.
    v.resize(n, false);
    for (std::size_t i = 0; i < n; ++i) v(i) = cols == 1 ? A[i][0] : A[0][i];
    return true;
}

bool cxd_load_double_matrix(const QString& file, const QString& name,
                            boost_math::double_matrix& m) {
    const DoubleGrid2 A = cxd_load_multi_array<DoubleGrid2>(file, name);
    const std::size_t rows = A.shape()[0], cols = A.shape()[1];
    // Returns before the resize, so that m keeps its size and content.
    if (rows == 0 || cols == 0) return false;
    m.resize(rows, cols, false);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) m(i, j) = A[i][j];
    return true;
}

void cxd_load_double_matrices(const QString& file, const QString& name,
                              std::vector<boost_math::double_matrix>& ms, bool single_matrix) {
    // Filled apart and swapped in at the end, so that a load that throws leaves ms as it was.
    std::vector<boost_math::double_matrix> result;
    if (single_matrix) {
        boost_math::double_matrix m;  // stays 0 x 0 when the loader gives false
        cxd_load_double_matrix(file, name, m);
        result.push_back(m);
    } else {
        // A file that cannot be opened reaches the loader as a null handle.
        std::unique_ptr<CXDFile, detail::FileCloser> f(cxd_open(file, "r"));
        // A null handle stops in find_variable under the same condition text as a missing
        // variable, not on "f != 0" as the loaders by path do.
        const boost::multi_array<double, 3> cube =
            cxd_load_multi_array<boost::multi_array<double, 3>>(f.get(), name);
        doubleCubeToDoubleMatrices(cube, result);
    }
    ms.swap(result);
}

void doubleCubeToDoubleMatrices(const boost::multi_array<double, 3>& cube,
                                std::vector<boost_math::double_matrix>& ms) {
    ms.clear();
    const std::size_t e0 = cube.shape()[0], e1 = cube.shape()[1], e2 = cube.shape()[2];
    // Lets the cube have index bases other than 0, while the matrices are indexed from 0.
    const auto* b = cube.index_bases();
    // A 2 x 3 x 4 cube gives four 2 x 3 matrices; with a third extent of 0, ms stays empty.
    for (std::size_t k = 0; k < e2; ++k) {
        boost_math::double_matrix m(e0, e1);
        for (std::size_t i = 0; i < e0; ++i)
            for (std::size_t j = 0; j < e1; ++j)
                m(i, j) = cube[b[0] + std::ptrdiff_t(i)][b[1] + std::ptrdiff_t(j)]
                              [b[2] + std::ptrdiff_t(k)];
        ms.push_back(m);
    }
}

}  // namespace corvex_io
