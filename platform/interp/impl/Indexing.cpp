// "subsref" and "subsasgn" with "()" subscripts on plain data arrays (numeric, logical, char):
// one-based linear and two-dimensional subscripts, ':' and logical masks; "subsasgn" grows an
// array with zero fill and deletes elements assigned []. Neither ever changes an input.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "InterpInternal.hpp"

namespace interpi {

namespace {

// Growth beyond this many elements is refused rather than allocated.
constexpr std::size_t kMaxElements = 2147483647u;

bool isDataClass(const cxArray* a) {
    const cxClassID c = cxGetClassID(a);
    return c == cxLOGICAL_CLASS || c == cxCHAR_CLASS || cxIsNumeric(a);
}

// The shape of a as rows x columns, every dimension after the first folded into the columns.
std::size_t rowsOf(const cxArray* a) { return cxGetM(a); }
std::size_t colsOf(const cxArray* a) { return cxGetN(a); }

// One subscript resolved against an extent: zero-based positions, and its own shape.
struct Subscript {
    std::vector<std::size_t> positions;
    bool colon = false;
    std::size_t rows = 0, cols = 0;  // shape of the index as written (find() of a mask)
};

Subscript resolve(const char* function, const cxArray* s, std::size_t extent) {
    Subscript r;
    std::string text;
    if (textOf(s, text)) {
        if (text != ":")
            raise("Corvex:interp:BadSubscript",
                  std::string(function) + ": a text subscript must be ':'.");
        r.colon = true;
        r.positions.resize(extent);
        for (std::size_t k = 0; k < extent; ++k) r.positions[k] = k;
        r.rows = extent;
        r.cols = 1;
        return r;
    }
    const std::size_t n = cxGetNumberOfElements(s);
    if (cxGetClassID(s) == cxLOGICAL_CLASS) {
        const cxLogical* mask = cxGetLogicals(s);
        for (std::size_t k = 0; k < n; ++k)
            if (mask[k]) r.positions.push_back(k);
        // find() of a row mask is a row, of any other mask a column.
        const bool row = rowsOf(s) == 1 && cxGetNumberOfDimensions(s) == 2;
        r.rows = row ? 1 : r.positions.size();
        r.cols = row ? r.positions.size() : 1;
        return r;
    }
    if (!cxIsNumeric(s) || cxIsSparse(s) || cxIsComplex(s))
        raise("Corvex:interp:BadSubscript",
              std::string(function) + ": subscripts must be numeric, logical or ':'.");
    std::vector<double> values(n);
    if (n) cxConvertBufferToType(values.data(), cxDOUBLE_CLASS, cxGetData(s), cxGetClassID(s), n);
    for (double v : values) {
        if (!(v >= 1) || v != std::floor(v) || v > 9.007199254740992e15)
            raise("Corvex:interp:BadSubscript",
                  std::string(function) + ": array indices must be positive integers or logical "
                                          "values.");
        r.positions.push_back(static_cast<std::size_t>(v) - 1);
    }
    r.rows = rowsOf(s);
    r.cols = colsOf(s);
    return r;
}

std::size_t maxPosition(const Subscript& s) {
    std::size_t m = 0;
    for (std::size_t p : s.positions) m = std::max(m, p + 1);
    return m;  // one past the largest position, 0 for none
}

// A new m x n array of class c (complex when asked), zero-filled.
cxArray* makeArray(cxClassID c, std::size_t m, std::size_t n, bool complex) {
    if (c == cxCHAR_CLASS) {
        const std::size_t dims[2] = {m, n};
        return cxCreateCharArray(2, dims);
    }
    return cxCreateNumericMatrix(m, n, c, complex ? cxCOMPLEX : cxREAL);
}

// Copies element k of src into element j of dst, converting between their classes; an absent
// imaginary part reads as 0.
void copyElement(cxArray* dst, std::size_t j, const cxArray* src, std::size_t k) {
    const cxClassID dc = cxGetClassID(dst), sc = cxGetClassID(src);
    const std::size_t des = cxGetElementSize(dst), ses = cxGetElementSize(src);
    cxConvertBufferToType(static_cast<char*>(cxGetData(dst)) + j * des, dc,
                          static_cast<const char*>(cxGetData(src)) + k * ses, sc, 1);
    if (cxGetImagData(dst)) {
        char* di = static_cast<char*>(cxGetImagData(dst)) + j * des;
        if (cxGetImagData(src))
            cxConvertBufferToType(di, dc, static_cast<const char*>(cxGetImagData(src)) + k * ses,
                                  sc, 1);
        else
            std::memset(di, 0, des);
    }
}

void checkArray(const char* function, const cxArray* a) {
    if (!a || !isDataClass(a) || cxIsSparse(a))
        raise("Corvex:interp:UnsupportedArray",
              std::string(function) + " with '()' takes numeric, logical or char arrays only.");
}

// The index cells of one "()" level of S.
std::vector<const cxArray*> levelSubscripts(const char* function, const cxArray* S, std::size_t level) {
    if (!cxIsStruct(S) || cxGetFieldNumber(S, "type") < 0 || cxGetFieldNumber(S, "subs") < 0)
        raise("Corvex:interp:InvalidSubscriptStruct",
              std::string(function) + ": the subscript must be a struct with the fields type "
                                      "and subs.");
    std::string type;
    if (!textOf(cxGetField(S, level, "type"), type) || type != "()")
        raise("Corvex:interp:UnsupportedSubscript",
              std::string(function) + " supports '()' subscripts only.");
    const cxArray* subs = cxGetField(S, level, "subs");
    if (!subs || !cxIsCell(subs))
        raise("Corvex:interp:InvalidSubscriptStruct",
              std::string(function) + ": the subs of a '()' subscript must be a cell array.");
    std::vector<const cxArray*> list;
    for (std::size_t k = 0; k < cxGetNumberOfElements(subs); ++k) {
        const cxArray* s = cxGetCell(subs, k);
        if (!s)
            raise("Corvex:interp:BadSubscript", std::string(function) + ": a subscript is empty.");
        list.push_back(s);
    }
    if (list.empty() || list.size() > 2)
        raise("Corvex:interp:BadSubscript",
              std::string(function) + " takes one or two subscripts.");
    return list;
}

[[noreturn]] void outOfRange(const char* function) {
    raise("Corvex:interp:IndexOutOfRange", std::string(function) + ": index exceeds array bounds.");
}

cxArray* indexOnce(const cxArray* a, const std::vector<const cxArray*>& subs) {
    const std::size_t m = rowsOf(a), n = colsOf(a), count = cxGetNumberOfElements(a);
    const bool complex = cxIsComplex(a);
    if (subs.size() == 1) {
        const Subscript s = resolve("subsref", subs[0], count);
        if (maxPosition(s) > count) outOfRange("subsref");
        const std::size_t k = s.positions.size();
        std::size_t rm = s.rows, rn = s.cols;
        if (s.colon) {
            rm = k, rn = 1;
        } else if ((m == 1 || n == 1) && count != 1 && (s.rows == 1 || s.cols == 1)) {
            // A vector indexed by a vector keeps its own orientation.
            rm = m == 1 ? 1 : k;
            rn = m == 1 ? k : 1;
        }
        cxArray* r = makeArray(cxGetClassID(a), rm, rn, complex);
        for (std::size_t j = 0; j < k; ++j) copyElement(r, j, a, s.positions[j]);
        return r;
    }
    const Subscript rows = resolve("subsref", subs[0], m);
    const Subscript cols = resolve("subsref", subs[1], n);
    if (maxPosition(rows) > m || maxPosition(cols) > n) outOfRange("subsref");
    cxArray* r = makeArray(cxGetClassID(a), rows.positions.size(), cols.positions.size(), complex);
    std::size_t j = 0;
    for (std::size_t c : cols.positions)
        for (std::size_t row : rows.positions) copyElement(r, j++, a, row + c * m);
    return r;
}

// subsref(A, S): every level of S must be "()".
void subsref(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("subsref", nlhs, 1, nrhs, 2, 2);
    checkArray("subsref", prhs[0]);
    const cxArray* S = prhs[1];
    const std::size_t levels = cxIsStruct(S) ? cxGetNumberOfElements(S) : 1;
    if (levels == 0)
        raise("Corvex:interp:InvalidSubscriptStruct", "subsref: the subscript struct is empty.");
    cxArray* current = nullptr;
    try {
        for (std::size_t level = 0; level < levels; ++level) {
            const std::vector<const cxArray*> subs = levelSubscripts("subsref", S, level);
            cxArray* next = indexOnce(current ? current : prhs[0], subs);
            cxDestroyArray(current);
            current = next;
        }
    } catch (...) {
        cxDestroyArray(current);
        throw;
    }
    plhs[0] = current;
}

// A 0 x 0 numeric, logical or char array, as the host's null assignment takes it.
bool isDeletion(const cxArray* b) {
    return (cxIsNumeric(b) || cxIsLogical(b) || cxIsChar(b)) && cxGetNumberOfDimensions(b) == 2 &&
           cxGetM(b) == 0 && cxGetN(b) == 0;
}

void checkCount(std::size_t m, std::size_t n) {
    if (m != 0 && n > kMaxElements / m)
        raise("Corvex:interp:subsasgn:TooLarge", "subsasgn: the result would be too large.");
}

// Keeps the elements of a whose flag in drop is false, shaped as the caller says.
cxArray* keepElements(const cxArray* a, const std::vector<bool>& drop, std::size_t rm,
                      std::size_t rn) {
    cxArray* r = makeArray(cxGetClassID(a), rm, rn, cxIsComplex(a));
    std::size_t j = 0;
    for (std::size_t k = 0; k < drop.size(); ++k)
        if (!drop[k]) copyElement(r, j++, a, k);
    return r;
}

cxArray* deleteElements(const cxArray* a, const std::vector<const cxArray*>& subs) {
    const std::size_t m = rowsOf(a), n = colsOf(a), count = cxGetNumberOfElements(a);
    std::vector<bool> drop(count, false);
    if (subs.size() == 1) {
        const Subscript s = resolve("subsasgn", subs[0], count);
        if (maxPosition(s) > count) outOfRange("subsasgn");
        if (s.positions.empty()) return cxDuplicateArray(a);  // deleting nothing keeps the shape
        for (std::size_t p : s.positions) drop[p] = true;
        const std::size_t left = static_cast<std::size_t>(std::count(drop.begin(), drop.end(), false));
        if (s.colon) return makeArray(cxGetClassID(a), 0, 0, cxIsComplex(a));
        const bool column = n == 1 && m != 1;
        return keepElements(a, drop, column ? left : 1, column ? 1 : left);
    }
    const Subscript rows = resolve("subsasgn", subs[0], m);
    const Subscript cols = resolve("subsasgn", subs[1], n);
    if (maxPosition(rows) > m || maxPosition(cols) > n) outOfRange("subsasgn");
    if (rows.positions.empty() || cols.positions.empty()) return cxDuplicateArray(a);
    std::vector<bool> dropRow(m, false), dropCol(n, false);
    for (std::size_t r : rows.positions) dropRow[r] = true;
    for (std::size_t c : cols.positions) dropCol[c] = true;
    const bool allRows = std::find(dropRow.begin(), dropRow.end(), false) == dropRow.end();
    const bool allCols = std::find(dropCol.begin(), dropCol.end(), false) == dropCol.end();
    if (allRows) {
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t r = 0; r < m; ++r) drop[r + c * m] = dropCol[c];
        const std::size_t left = static_cast<std::size_t>(std::count(dropCol.begin(), dropCol.end(), false));
        return keepElements(a, drop, m, left);
    }
    if (allCols) {
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t r = 0; r < m; ++r) drop[r + c * m] = dropRow[r];
        const std::size_t left = static_cast<std::size_t>(std::count(dropRow.begin(), dropRow.end(), false));
        return keepElements(a, drop, left, n);
    }
    raise("Corvex:interp:subsasgn:InvalidDeletion",
          "subsasgn: a null assignment can delete whole rows or whole columns only.");
}

// The class of A(...) = B: A's, except that an empty double takes B's.
cxClassID resultClass(const cxArray* a, const cxArray* b) {
    if (cxGetClassID(a) == cxDOUBLE_CLASS && cxGetNumberOfElements(a) == 0) return cxGetClassID(b);
    return cxGetClassID(a);
}

cxArray* assign(const cxArray* a, const std::vector<const cxArray*>& subs, const cxArray* b) {
    const std::size_t m = rowsOf(a), n = colsOf(a), count = cxGetNumberOfElements(a);
    const std::size_t bn = cxGetNumberOfElements(b);
    const bool complex = cxIsComplex(a) || cxIsComplex(b);
    const cxClassID rc = resultClass(a, b);
    if (subs.size() == 1) {
        const Subscript s = resolve("subsasgn", subs[0], count);
        const std::size_t k = s.positions.size();
        if (bn != 1 && bn != k)
            raise("Corvex:interp:subsasgn:SizeMismatch",
                  "subsasgn: the number of elements assigned does not match the subscript.");
        const std::size_t need = maxPosition(s);
        std::size_t rm = m, rn = n;
        if (need > count) {
            if (count == 0 || m == 1)
                rm = 1, rn = need;
            else if (n == 1)
                rm = need, rn = 1;
            else
                raise("Corvex:interp:subsasgn:AmbiguousGrowth",
                      "subsasgn: a matrix cannot grow through a linear subscript.");
        }
        checkCount(rm, rn);
        cxArray* r = makeArray(rc, rm, rn, complex);
        for (std::size_t j = 0; j < count; ++j) copyElement(r, j, a, j);
        for (std::size_t j = 0; j < k; ++j) copyElement(r, s.positions[j], b, bn == 1 ? 0 : j);
        return r;
    }
    // ':' over an empty dimension takes its extent from B.
    const Subscript rows = resolve("subsasgn", subs[0], m == 0 && n == 0 ? rowsOf(b) : m);
    const Subscript cols = resolve("subsasgn", subs[1], m == 0 && n == 0 ? colsOf(b) : n);
    const std::size_t k = rows.positions.size() * cols.positions.size();
    if (bn != 1 && bn != k)
        raise("Corvex:interp:subsasgn:SizeMismatch",
              "subsasgn: the number of elements assigned does not match the subscript.");
    const std::size_t rm = std::max(m, maxPosition(rows)), rn = std::max(n, maxPosition(cols));
    checkCount(rm, rn);
    cxArray* r = makeArray(rc, rm, rn, complex);
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t row = 0; row < m; ++row) copyElement(r, row + c * rm, a, row + c * m);
    std::size_t j = 0;
    for (std::size_t c : cols.positions)
        for (std::size_t row : rows.positions) {
            copyElement(r, row + c * rm, b, bn == 1 ? 0 : j);
            ++j;
        }
    return r;
}

// subsasgn(A, S, B): one "()" level; B = [] deletes.
void subsasgn(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("subsasgn", nlhs, 1, nrhs, 3, 3);
    checkArray("subsasgn", prhs[0]);
    checkArray("subsasgn", prhs[2]);
    const cxArray* S = prhs[1];
    if (cxIsStruct(S) && cxGetNumberOfElements(S) != 1)
        raise("Corvex:interp:UnsupportedSubscript", "subsasgn supports one subscript level only.");
    const std::vector<const cxArray*> subs = levelSubscripts("subsasgn", S, 0);
    plhs[0] = isDeletion(prhs[2]) ? deleteElements(prhs[0], subs) : assign(prhs[0], subs, prhs[2]);
}

}  // namespace

void addIndexingBuiltins(std::map<std::string, HostFunction>& functions) {
    functions["subsref"] = subsref;
    functions["subsasgn"] = subsasgn;
}

}  // namespace interpi

namespace corvex_standin {
namespace interp {

cxArray* makeSubscript(const std::vector<std::pair<std::string, cxArray*>>& levels) {
    const char* fields[] = {"type", "subs"};
    cxArray* s = cxCreateStructMatrix(1, levels.size(), 2, fields);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        cxSetFieldByNumber(s, k, 0, cxCreateString(levels[k].first.c_str()));
        cxSetFieldByNumber(s, k, 1, levels[k].second);
    }
    return s;
}

cxArray* makeParenSubscript(const std::vector<cxArray*>& subscripts) {
    cxArray* cell = cxCreateCellMatrix(1, subscripts.size());
    for (std::size_t k = 0; k < subscripts.size(); ++k) cxSetCell(cell, k, subscripts[k]);
    return makeSubscript({{"()", cell}});
}

}  // namespace interp
}  // namespace corvex_standin
