/*
 * Reads, assigns and deletes array elements chosen by subscripts. Each subscript is resolved
 * against an extent into zero-based positions, their combinations become linear positions in
 * column order, and elements are then copied in runs that are as long as possible. Reading and
 * deleting refuse positions beyond the extents, while assignment works out larger dimensions and
 * has reshapeFor provide them before it computes linear positions. Classes are settled before
 * growth, so the array is enlarged or rebuilt in the class the result needs. Brace assignment
 * shares the growth step but names exactly one element.
 */
#include "Subscripts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ScriptError.hpp"
#include "corvex_standin/cx.hpp"

namespace interpi {
namespace lang {

namespace {

// Growth beyond this many elements is refused rather than allocated.
constexpr std::size_t kMaxElements = 2147483647u;

// One subscript resolved against an extent: zero-based positions, and its own shape.
struct Resolved {
    // In the order written and with repeats kept: the subscript [3 1 3] gives 2, 0, 2.
    std::vector<std::size_t> positions;
    // Kept apart from the positions because a lone ':' has rules of its own: it reads as a column
    // and deletes to 0 x 0.
    bool colon = false;
    Dims shape;
    std::size_t limit = 0;  // one past the largest position, 0 for none
};

// index counts from one. Callers pass Resolved::limit, which is one past the largest zero-based
// position and so equals the largest subscript.
[[noreturn]] void outOfRange(std::size_t index, std::size_t extent) {
    fail("Corvex:interp:IndexOutOfRange", "Index exceeds the array bounds (index " + std::to_string(index) +
                                              ", extent " + std::to_string(extent) + ").");
}

// The extent matters only to ':'; other subscripts may reach beyond it, and the caller decides
// whether that is an error or growth. The numeric subscript [3 1 3] yields positions 2, 0, 2 and
// limit 3, and so does the mask [1 0 1] with positions 0, 2.
Resolved resolve(const cxArray* s, std::size_t extent) {
    Resolved r;
    if (!s) fail("Corvex:interp:BadSubscript", "A subscript is missing.");
    if (cxIsChar(s)) {
        if (cxGetNumberOfElements(s) != 1 || cxGetChars(s)[0] != ':')
            fail("Corvex:interp:BadSubscript", "A text subscript must be ':'.");
        r.colon = true;
        r.positions.resize(extent);
        for (std::size_t k = 0; k < extent; ++k) r.positions[k] = k;
        r.shape = {extent, 1};
        r.limit = extent;
        return r;
    }
    const std::size_t n = cxGetNumberOfElements(s);
    if (cxGetClassID(s) == cxLOGICAL_CLASS) {
        const cxLogical* mask = cxGetLogicals(s);
        for (std::size_t k = 0; k < n; ++k)
            if (mask[k]) r.positions.push_back(k);
        // find() of a row mask is a row, of any other mask a column.
        const bool row = cxGetM(s) == 1 && cxGetNumberOfDimensions(s) == 2;
        r.shape = row ? Dims{1, r.positions.size()} : Dims{r.positions.size(), 1};
        // Mask positions are collected in ascending order, so the last is the largest. A mask
        // longer than the extent is therefore fine as long as its surplus elements are false.
        r.limit = r.positions.empty() ? 0 : r.positions.back() + 1;
        return r;
    }
    if (!cxIsNumeric(s) || cxIsSparse(s) || cxIsComplex(s))
        fail("Corvex:interp:BadSubscript", "Subscripts must be numeric, logical or ':'.");
    r.positions.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double v = elementAt(s, k);
        // Written as !(v >= 1) so that NaN fails too. Infinity equals its own floor and is stopped
        // by the upper bound, before the cast to an integer.
        if (!(v >= 1) || v != std::floor(v) || v > 9.007199254740992e15)
            fail("Corvex:interp:BadSubscript", "Array indices must be positive integers or logical values.");
        r.positions[k] = static_cast<std::size_t>(v) - 1;
        r.limit = std::max(r.limit, r.positions[k] + 1);
    }
    r.shape = dimsOf(s);
    return r;
}

// The extents the subscripts run over: the array's dimensions with those past the last
// subscript folded into it.
Dims extentsOf(const Dims& d, std::size_t count) {
    // For dimensions 2 x 3 x 4, one subscript runs over 24, two over 2 and 12, and four over 2, 3,
    // 4 and 1. count must be at least 1, since count - 1 would wrap around at 0; callers turn away
    // an empty subscript list first.
    Dims e(count, 1);
    for (std::size_t k = 0; k < d.size(); ++k) e[std::min(k, count - 1)] *= d[k];
    return e;
}

// Does not check the bounds, so that assignment can use the limits to find out how far to grow.
std::vector<Resolved> resolveAll(const Dims& d, const Subscripts& subs) {
    const Dims extents = extentsOf(d, subs.size());
    std::vector<Resolved> r;
    r.reserve(subs.size());
    for (std::size_t k = 0; k < subs.size(); ++k) r.push_back(resolve(subs[k], extents[k]));
    return r;
}

// The number of combinations of the subscripts.
std::size_t countNamed(const std::vector<Resolved>& r) {
    // One empty subscript makes the whole product 0.
    std::size_t n = 1;
    for (const Resolved& s : r) n *= s.positions.size();
    return n;
}

// The subscripts resolved, none beyond the extents they run over.
std::vector<Resolved> resolveWithin(const Dims& d, const Subscripts& subs) {
    const std::vector<Resolved> r = resolveAll(d, subs);
    const Dims extents = extentsOf(d, subs.size());
    // An empty subscript has limit 0 and so passes against any extent, even 0.
    for (std::size_t k = 0; k < r.size(); ++k)
        if (r[k].limit > extents[k]) outOfRange(r[k].limit, extents[k]);
    return r;
}

// The linear positions of every combination of the subscripts, first subscript fastest.
std::vector<std::size_t> combine(const std::vector<Resolved>& r, const Dims& extents) {
    // extents must describe the array the positions will be used on. With extents 2 and 3, the
    // subscripts (2, [1 3]) resolve to {1} and {0, 2} and give 1 + 0 * 2 = 1 and 1 + 2 * 2 = 5.
    const std::size_t total = countNamed(r);
    std::vector<std::size_t> out;
    out.reserve(total);
    // The loop below reads a position of every subscript before it tests for the end, so an empty
    // one has to be caught here.
    if (total == 0) return out;
    std::vector<std::size_t> at(r.size(), 0);
    for (;;) {
        std::size_t linear = 0, stride = 1;
        for (std::size_t k = 0; k < r.size(); ++k) {
            linear += r[k].positions[at[k]] * stride;
            stride *= extents[k];
        }
        out.push_back(linear);
        // Counts up like an odometer: a subscript that runs out goes back to its first position
        // and carries into the next. A carry out of the last one means all combinations are done.
        std::size_t k = 0;
        while (k < r.size() && ++at[k] == r[k].positions.size()) at[k++] = 0;
        if (k == r.size()) return out;
    }
}

// Scalars and empties such as 1 x 0 count as vectors too; indexed excludes the scalar itself.
bool isVector(const Dims& d) { return d.size() == 2 && (d[0] == 1 || d[1] == 1); }

// A new array of a's kind (class, fields) with the given dimensions.
cxArray* sameKind(const cxArray* a, cxClassID c, const Dims& given) {
    // a supplies the field names and the complex flag and may be null. The name pointers are
    // borrowed from a, which has to outlive the creation call.
    const Dims d = normalized(given);
    if (c == cxSTRUCT_CLASS) {
        std::vector<const char*> names;
        for (int f = 0; a && cxIsStruct(a) && f < cxGetNumberOfFields(a); ++f)
            names.push_back(cxGetFieldNameByNumber(a, f));
        return cxCreateStructArray(d.size(), d.data(), static_cast<int>(names.size()), names.data());
    }
    if (c == cxCHAR_CLASS || c == cxCELL_CLASS) return newArray(c, d);
    const bool complex = a && cxIsComplex(a);
    return cxCreateNumericArray(d.size(), d.data(), c, complex ? cxCOMPLEX : cxREAL);
}

// Copies the n elements of src from k on into dst from j on (their classes may differ among
// the plain ones), imaginary parts included.
void copyRun(cxArray* dst, std::size_t j, const cxArray* src, std::size_t k, std::size_t n, Elements how) {
    copyElements(dst, j, src, k, n, how);
    // Only a complex destination has an imaginary part to fill. A real source must write zeros
    // there, or the old imaginary values of overwritten elements would remain. reshapeFor makes
    // the destination complex beforehand when the source is.
    if (void* di = cxGetImagData(dst)) {
        const std::size_t ds = cxGetElementSize(dst);
        char* target = static_cast<char*>(di) + j * ds;
        if (const void* si = cxGetImagData(src))
            cxConvertBufferToType(target, cxGetClassID(dst), static_cast<const char*>(si) + k * cxGetElementSize(src),
                                  cxGetClassID(src), n);
        else
            std::memset(target, 0, n * ds);
    }
}

// Copies element from(i) of src into element to(i) of dst for i < n, a run of positions that
// follow each other on both sides at once.
template <class To, class From>
void copyPositions(cxArray* dst, To to, const cxArray* src, From from, std::size_t n, Elements how) {
    // Source positions 4, 5, 6, 9 written to 0, 1, 2, 3 take two copies, of three elements and of
    // one. Positions are handled in order, so when a destination repeats, the later element stays.
    for (std::size_t i = 0; i < n;) {
        const std::size_t j = to(i), k = from(i);
        std::size_t run = 1;
        while (i + run < n && to(i + run) == j + run && from(i + run) == k + run) ++run;
        copyRun(dst, j, src, k, run, how);
        i += run;
    }
}

void checkKind(const cxArray* a) {
    if (!a) return;
    if (cxIsSparse(a)) fail("Corvex:interp:UnsupportedArray", "Sparse arrays cannot be indexed here.");
    const cxClassID c = cxGetClassID(a);
    if (!isPlainData(a) && c != cxCELL_CLASS && c != cxSTRUCT_CLASS)
        fail("Corvex:interp:UnsupportedArray",
             std::string("Values of class ") + cxGetClassName(a) + " cannot be indexed with '()'.");
}

// Values of these classes do not form arrays here: indexed hands them back whole and assignIndexed
// replaces them whole.
bool isSingle(const cxArray* a) {
    const cxClassID c = cxGetClassID(a);
    return c == cxFUNCTION_CLASS || c == cxOBJECT_CLASS || c == cxOPAQUE_CLASS;
}

// Gives the class the target has after b is assigned into a, or fails. An int8 array taking
// doubles stays int8, a double array taking int32 values becomes int32, and between two integer
// classes the target's wins.
cxClassID assignedClass(const cxArray* a, const cxArray* b) {
    const cxClassID ca = cxGetClassID(a), cb = cxGetClassID(b);
    if (ca == cb) return ca;
    // An empty double adopts the class of whatever is assigned, cells and structs included, so
    // this test must come before the refusals below.
    if (ca == cxDOUBLE_CLASS && cxGetNumberOfElements(a) == 0) return cb;
    if (ca == cxCELL_CLASS || cb == cxCELL_CLASS)
        fail("Corvex:interp:ConversionToCell", std::string("Conversion to ") + cxGetClassName(a) + " from " +
                                                   cxGetClassName(b) + " is not possible.");
    if (ca == cxSTRUCT_CLASS || cb == cxSTRUCT_CLASS || !isPlainData(a) || !isPlainData(b))
        fail("Corvex:interp:InvalidAssignment", std::string("Values of class ") + cxGetClassName(b) +
                                                    " cannot be assigned into an array of class " +
                                                    cxGetClassName(a) + ".");
    // Relies on the integer class ids lying together between cxINT8_CLASS and cxUINT64_CLASS.
    const bool ia = ca >= cxINT8_CLASS && ca <= cxUINT64_CLASS, ib = cb >= cxINT8_CLASS && cb <= cxUINT64_CLASS;
    if (ia) return ca;
    if (ib) return cb;
    if (ca == cxSINGLE_CLASS || cb == cxSINGLE_CLASS) return cxSINGLE_CLASS;
    return cxDOUBLE_CLASS;  // char or logical meeting a number become numbers
}

void checkSize(const Dims& d) {
    std::size_t n = 1;
    for (std::size_t x : d) {
        // Dividing the limit avoids a product that could overflow. For 65536 x 65536, n is 65536
        // and the limit divided by x is 32767, so the size is refused before multiplying. A zero
        // extent is skipped to avoid dividing by it.
        if (x != 0 && n > kMaxElements / x) fail("Corvex:interp:subsasgn:TooLarge", "The result would be too large.");
        n *= x;
    }
}

// The dimensions of a after growing to hold the subscripts (for a of dimensions d).
Dims grown(const Dims& d, const std::vector<Resolved>& r) {
    // Never shrinks: a 2 x 3 array assigned at (4, 2) becomes 4 x 3. With one subscript only
    // vectors and empties grow. Index 5 turns 1 x 3 into 1 x 5 and 3 x 1 into 5 x 1, and an empty
    // array becomes a row.
    const std::size_t elements = countOf(d);
    if (r.size() == 1) {
        const std::size_t need = r[0].limit;
        if (need <= elements) return d;
        if (elements == 0 || (d.size() == 2 && d[0] == 1)) return {1, need};
        if (d.size() == 2 && d[1] == 1) return {need, 1};
        fail("Corvex:interp:subsasgn:AmbiguousGrowth", "A matrix cannot grow through a linear subscript.");
    }
    // More subscripts than dimensions add trailing dimensions, which start at 1.
    Dims out(std::max(d.size(), r.size()), 1);
    for (std::size_t k = 0; k < d.size(); ++k) out[k] = d[k];
    if (r.size() < d.size()) {
        // The last subscript runs over the folded dimensions, which cannot grow.
        const Dims extents = extentsOf(d, r.size());
        // For 2 x 3 x 4 with two subscripts, the second runs over 12. Column 13 is refused because
        // it does not say which of the two folded dimensions should grow.
        for (std::size_t k = 0; k < r.size(); ++k)
            if (r[k].limit > extents[k])
                fail("Corvex:interp:subsasgn:AmbiguousGrowth", "The array cannot grow along folded dimensions.");
        return d;
    }
    for (std::size_t k = 0; k < r.size(); ++k) out[k] = std::max(out[k], r[k].limit);
    return out;
}

// Copies a (dimensions from) into a new array of dimensions to, element by subscript.
void copyInto(cxArray* to, const Dims& dt, const cxArray* from, const Dims& df, Elements how) {
    // Each dimension of dt must be at least that of df, or columns would overlap or run past the
    // end.
    const std::size_t n = countOf(df);
    if (n == 0) return;
    // With equal dimensions the linear order is the same on both sides, so one run covers
    // everything.
    if (normalized(dt) == normalized(df)) {
        copyRun(to, 0, from, 0, n, how);
        return;
    }
    // Column by column: a column keeps its elements together.
    const std::size_t rows = df[0];
    std::vector<std::size_t> at(df.size(), 0);
    // at holds the subscript of the current column, with at[0] staying 0. Copying 2 x 2 into 3 x 3
    // puts the first column at 0 and the second at 0 + 1 * 3 = 3. A dimension that dt lacks counts
    // as 1.
    for (std::size_t k = 0; k < n; k += rows) {
        std::size_t linear = 0, stride = 1;
        for (std::size_t d = 0; d < df.size(); ++d) {
            linear += at[d] * stride;
            stride *= d < dt.size() ? dt[d] : 1;
        }
        copyRun(to, linear, from, k, rows, how);
        // The carry starts at dimension 1, since dimension 0 was copied whole.
        for (std::size_t d = 1; d < df.size() && ++at[d] == df[d]; ++d) at[d] = 0;
    }
}

// Whether dimensions t are at least as large as d along each dimension.
bool holdsExtents(const Dims& d, const Dims& t) {
    // A missing dimension counts as 1, so 2 x 3 fits into 2 x 3 x 4.
    for (std::size_t k = 0; k < std::max(d.size(), t.size()); ++k)
        if ((k < d.size() ? d[k] : 1) > (k < t.size() ? t[k] : 1)) return false;
    return true;
}

// Makes a hold the dimensions and class given, keeping its elements where they are.
void reshapeFor(Value& a, cxClassID c, const Dims& target, const cxArray* fieldsFrom) {
    // Tries the cheapest way first: nothing to do, growth in place, then a new array that receives
    // the old elements. fieldsFrom is the value about to be assigned, or null; it contributes
    // missing struct fields and the need for an imaginary part.
    const cxArray* old = a.get();
    const Dims d = old ? dimsOf(old) : Dims{0, 0};
    bool sameFields = true;
    // True as long as the old struct already has each field of fieldsFrom; the order of the fields
    // does not matter.
    if (c == cxSTRUCT_CLASS && fieldsFrom && old && cxIsStruct(old))
        for (int f = 0; f < cxGetNumberOfFields(fieldsFrom); ++f)
            sameFields = sameFields && cxGetFieldNumber(old, cxGetFieldNameByNumber(fieldsFrom, f)) >= 0;
    if (old && cxGetClassID(old) == c && normalized(d) == normalized(target) && sameFields &&
        (cxIsComplex(old) || !fieldsFrom || !cxIsComplex(fieldsFrom)))
        return;
    checkSize(target);
    // Growth takes place in the array, which keeps room to spare for more: x(end+1) = v and
    // m(:, end+1) = c move no element, m(end+1, :) = r moves the columns.
    if (old && cxGetClassID(old) == c && sameFields && !cxIsSparse(old) &&
        (isPlainData(old) || c == cxCELL_CLASS || c == cxSTRUCT_CLASS) &&
        (cxIsComplex(old) || !fieldsFrom || !isPlainData(fieldsFrom) || !cxIsComplex(fieldsFrom)) &&
        holdsExtents(d, target)) {
        const Dims nd = normalized(target);
        corvex_standin::cx::growArray(a.mutate(), nd.size(), nd.data());
        return;
    }
    cxArray* fresh;
    if (c == cxSTRUCT_CLASS) {
        // The union of both structs' fields, the old ones first.
        std::vector<std::string> names;
        for (const cxArray* s : {old, fieldsFrom})
            for (int f = 0; s && cxIsStruct(s) && f < cxGetNumberOfFields(s); ++f) {
                const std::string name = cxGetFieldNameByNumber(s, f);
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
        std::vector<const char*> list;
        // The pointers refer to the strings in names, which must not change until the struct has
        // been created.
        for (const std::string& n : names) list.push_back(n.c_str());
        const Dims nd = normalized(target);
        fresh = cxCreateStructArray(nd.size(), nd.data(), static_cast<int>(list.size()), list.data());
    } else {
        const Dims nd = normalized(target);
        // Complex if either side is, so that neither the old imaginary values nor the new ones are
        // lost.
        const bool complex = (old && cxIsComplex(old)) || (fieldsFrom && isPlainData(fieldsFrom) && cxIsComplex(fieldsFrom));
        fresh = c == cxCHAR_CLASS || c == cxCELL_CLASS ? newArray(c, nd)
                                                       : cxCreateNumericArray(nd.size(), nd.data(), c, complex ? cxCOMPLEX : cxREAL);
    }
    // Owned from here on, so the new array is released if the copy below throws.
    Value made = Value::adopt(fresh);
    if (old && cxGetNumberOfElements(old) > 0 && (isPlainData(old) || cxGetClassID(old) == c))
        copyInto(fresh, normalized(target), old, d, elementsOf(a));
    // Replaced last, because the copy above still reads the old array through a.
    a = std::move(made);
}

}  // namespace

// Goes by the value and not by how it was written, so a variable holding a 0 x 0 array deletes as
// well. Other empties, such as 1 x 0, are ordinary values and do not delete.
bool isDeletion(const cxArray* b) {
    return b && isPlainData(b) && cxGetNumberOfDimensions(b) == 2 && cxGetM(b) == 0 && cxGetN(b) == 0;
}

// The value of "end" in subscript k, counted from zero, of n. In a 2 x 3 x 4 array, end as the
// second of two subscripts is 12. k must be below n.
std::size_t endExtent(const cxArray* a, std::size_t k, std::size_t n) {
    if (!a) return 0;
    return extentsOf(dimsOf(a), n)[k];
}

// Positions beyond the array are counted too, and a missing array is taken as 0 x 0.
std::size_t namedCount(const cxArray* a, const Subscripts& subs) {
    if (subs.empty()) fail("Corvex:interp:BadSubscript", "A subscript is missing.");
    return countNamed(resolveAll(a ? dimsOf(a) : Dims{0, 0}, subs));
}

// Answers only for subscripts that are each one real, full, double whole number from 1 up. Any
// other kind gives false, even if an earlier subscript was beyond its extent, which is why the
// loop does not stop at the first such one.
bool beyondExtent(const cxArray* a, const Subscripts& subs) {
    if (!a || subs.empty()) return false;
    const Dims extents = extentsOf(dimsOf(a), subs.size());
    bool beyond = false;
    for (std::size_t k = 0; k < subs.size(); ++k) {
        const cxArray* s = subs[k];
        if (!s || cxGetClassID(s) != cxDOUBLE_CLASS || cxIsComplex(s) || cxIsSparse(s) || cxGetNumberOfElements(s) != 1)
            return false;
        const double x = cxGetScalar(s);
        if (!(x >= 1) || x != std::floor(x)) return false;
        beyond = beyond || x > static_cast<double>(extents[k]);
    }
    return beyond;
}

std::vector<std::size_t> positionsOf(const cxArray* a, const Subscripts& subs) {
    const Dims d = dimsOf(a);
    if (subs.empty()) fail("Corvex:interp:BadSubscript", "A subscript is missing.");
    const Dims extents = extentsOf(d, subs.size());
    const std::vector<Resolved> r = resolveWithin(d, subs);
    return combine(r, extents);
}

Value indexed(const Value& av, const Subscripts& subs) {
    const cxArray* a = av.get();
    if (subs.empty()) return av;
    if (isSingle(a)) {
        // A handle or object stands alone: a(1), a(1, 1), a(:) give it back.
        const std::vector<std::size_t> p = positionsOf(a, subs);
        // An empty selection fails here as well as a repeated one.
        if (p.size() != 1) fail("Corvex:interp:UnsupportedArray", "A function handle or object cannot be repeated.");
        return av;
    }
    checkKind(a);
    const Dims d = dimsOf(a);
    const Dims extents = extentsOf(d, subs.size());
    const std::vector<Resolved> r = resolveWithin(d, subs);
    const std::vector<std::size_t> positions = combine(r, extents);
    Dims shape;
    if (subs.size() == 1) {
        const std::size_t k = positions.size();
        // A lone ':' gives a column whatever the array's shape. Otherwise a vector indexed by a
        // vector follows the array: a 1 x 5 row indexed by a 2 x 1 column gives 1 x 2. In the
        // remaining cases, a scalar array among them, the result takes the subscript's shape.
        if (r[0].colon)
            shape = {k, 1};
        else if (isVector(d) && countOf(d) != 1 && isVector(normalized(r[0].shape)))
            shape = d[0] == 1 ? Dims{1, k} : Dims{k, 1};  // a vector keeps its orientation
        else
            shape = r[0].shape;
    } else {
        for (const Resolved& s : r) shape.push_back(s.positions.size());
    }
    // A whole array asked for as it stands is shared, not copied.
    if (normalized(shape) == normalized(d) && positions.size() == countOf(d)) {
        // Equal shape and count are not enough: m([2 1], :) on a matrix with two rows has the
        // shape of m but another order.
        bool identity = true;
        for (std::size_t k = 0; k < positions.size() && identity; ++k) identity = positions[k] == k;
        if (identity) return av;
    }
    // One real double is the common case and needs neither a general array nor a run copy.
    if (positions.size() == 1 && cxGetClassID(a) == cxDOUBLE_CLASS && !cxIsComplex(a))
        return number(cxGetPr(a)[positions[0]]);
    cxArray* out = sameKind(a, cxGetClassID(a), shape);
    Value result = Value::adopt(out);
    copyPositions(out, [](std::size_t j) { return j; }, a, [&](std::size_t j) { return positions[j]; },
                  positions.size(), elementsOf(av));
    return result;
}

namespace {

void deleteElements(Value& av, const Subscripts& subs) {
    const cxArray* a = av.get();
    checkKind(a);
    const Dims d = dimsOf(a);
    const Dims extents = extentsOf(d, subs.size());
    const std::vector<Resolved> r = resolveWithin(d, subs);
    const std::size_t count = countOf(d);
    if (subs.size() == 1) {
        // Tested before the ':' case, so x(:) = [] on an empty array keeps its shape too.
        if (r[0].positions.empty()) return;  // deleting nothing keeps the shape
        if (r[0].colon) {
            av = Value::adopt(sameKind(a, cxGetClassID(a), {0, 0}));
            return;
        }
        // Marks are used rather than the list of positions so that a repeated subscript counts
        // once: x([2 2]) = [] removes one element.
        std::vector<bool> drop(count, false);
        for (std::size_t p : r[0].positions) drop[p] = true;
        const std::size_t left = static_cast<std::size_t>(std::count(drop.begin(), drop.end(), false));
        // A column stays a column and everything else becomes a row, so removing one element from
        // a 2 x 3 matrix leaves 1 x 5.
        const bool column = d.size() == 2 && d[1] == 1 && d[0] != 1;
        cxArray* out = sameKind(a, cxGetClassID(a), column ? Dims{left, 1} : Dims{1, left});
        Value result = Value::adopt(out);
        std::vector<std::size_t> kept;
        kept.reserve(left);
        for (std::size_t k = 0; k < count; ++k)
            if (!drop[k]) kept.push_back(k);
        copyPositions(out, [](std::size_t j) { return j; }, a, [&](std::size_t j) { return kept[j]; }, left,
                      elementsOf(av));
        av = std::move(result);
        return;
    }
    // Whole slices only: every subscript but one must take all of its extent.
    std::size_t cut = subs.size();
    // Looks for the one dimension that is not taken whole. On a 3 x 4 array, (2, :) cuts dimension
    // 0, while (1, 2) leaves two dimensions partial and is refused. Marks let 1:3 in any order or
    // with repeats count as whole, like ':'.
    for (std::size_t k = 0; k < r.size(); ++k) {
        std::vector<bool> seen(extents[k], false);
        for (std::size_t p : r[k].positions) seen[p] = true;
        const bool all = std::find(seen.begin(), seen.end(), false) == seen.end();
        if (all) continue;
        if (cut != subs.size())
            fail("Corvex:interp:subsasgn:InvalidDeletion", "A null assignment can delete whole rows or whole columns only.");
        cut = k;
    }
    // Comes after the check above, so an empty subscript next to another partial one is still an
    // error rather than a silent no-op.
    for (const Resolved& s : r)
        if (s.positions.empty()) return;
    if (cut == subs.size()) cut = subs.size() - 1;  // everything: the last dimension goes
    std::vector<bool> dropped(extents[cut], false);
    for (std::size_t p : r[cut].positions) dropped[p] = true;
    // Starts from the folded extents, so deleting a(:, 1) from a 2 x 3 x 4 array leaves 2 x 11.
    Dims shape = extents;
    shape[cut] = static_cast<std::size_t>(std::count(dropped.begin(), dropped.end(), false));
    cxArray* out = sameKind(a, cxGetClassID(a), shape);
    Value result = Value::adopt(out);
    // inner is the stride of the cut dimension, so (k / inner) % extent is the subscript of
    // element k along it. Deleting row 2 of a 3 x 4 array has inner 1 and drops k = 1, 4, 7 and
    // 10.
    std::size_t inner = 1;
    for (std::size_t k = 0; k < cut; ++k) inner *= extents[k];
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < count; ++k)
        if (!dropped[(k / inner) % extents[cut]]) kept.push_back(k);
    copyPositions(out, [](std::size_t j) { return j; }, a, [&](std::size_t j) { return kept[j]; }, kept.size(),
                  elementsOf(av));
    av = std::move(result);
}

}  // namespace

void assignIndexed(Value& av, const Subscripts& subs, const Value& bv) {
    const cxArray* b = bv.get();
    if (subs.empty()) fail("Corvex:interp:BadSubscript", "A subscript is missing.");
    if (av && isDeletion(b) && !cxIsCell(av.get())) {
        deleteElements(av, subs);
        return;
    }
    // A 0 x 0 plain value deletes from a cell array as well; storing an empty value in a cell is
    // the work of assignCell.
    if (av && cxIsCell(av.get()) && isDeletion(b)) {
        deleteElements(av, subs);
        return;
    }
    // An unset target has nothing to delete, so even a 0 x 0 value goes on as an ordinary
    // assignment and then fits only subscripts that name no element.
    if (!av) av = emptyMatrix();
    const cxArray* a = av.get();
    if (isSingle(b) || isSingle(a)) {
        // A handle or object replaces an empty value or itself, never joins an array.
        const Dims d = dimsOf(a);
        // An empty target counts as 1 x 1 here, so that ':' names the one position a handle or
        // object can take.
        const std::vector<Resolved> r = resolveAll(countOf(d) ? d : Dims{1, 1}, subs);
        for (const Resolved& s : r)
            if (s.positions.size() != 1 || s.positions[0] != 0)
                fail("Corvex:interp:UnsupportedArray", "Function handles and objects cannot form arrays.");
        av = bv;
        return;
    }
    checkKind(a);
    checkKind(b);
    const cxClassID c = assignedClass(a, b);
    // A struct array takes structs of its own fields only, in any order; an empty one without
    // fields takes any.
    if (c == cxSTRUCT_CLASS && cxIsStruct(a) && !sameFieldNames(a, b) &&
        (cxGetNumberOfElements(a) > 0 || cxGetNumberOfFields(a) > 0))
        fail("Corvex:interp:subsasgn:DissimilarStructures", "Subscripted assignment between dissimilar structures.");
    Dims d = dimsOf(a);
    // ':' over an empty array takes its extent from b.
    Dims base = d;
    // With x empty, x(:, 1) = b for a 3 x 1 b gives base 3 x 0, which then grows to 3 x 1. For
    // x(2, :) = b with a 1 x 4 b, the ':' skips b's dimension of 1 and takes 4, so base 0 x 4
    // grows to 2 x 4. A scalar b gives each ':' the extent 1.
    if (countOf(d) == 0 && subs.size() > 1) {
        const Dims db = normalized(dimsOf(b));
        std::size_t next = 0;
        base.assign(subs.size(), 0);
        for (std::size_t k = 0; k < subs.size(); ++k) {
            const bool colon = subs[k] && cxIsChar(subs[k]);
            if (colon) {
                while (next < db.size() && db[next] == 1 && countOf(db) != 1) ++next;
                base[k] = next < db.size() ? db[next++] : 1;
            } else {
                base[k] = k < d.size() ? d[k] : 0;
            }
        }
    }
    const std::vector<Resolved> r = resolveAll(base, subs);
    const std::size_t k = countNamed(r);
    const std::size_t bn = cxGetNumberOfElements(b);
    // A single element is spread over all positions named; otherwise the counts must agree, while
    // the shapes may differ.
    if (bn != 1 && bn != k)
        fail("Corvex:interp:subsasgn:SizeMismatch", "The number of elements assigned (" + std::to_string(bn) +
                                                         ") does not match the subscripts (" + std::to_string(k) + ").");
    const Dims target = grown(base, r);
    checkSize(target);
    reshapeFor(av, c, target, b);
    // reshapeFor may have replaced the array, so a is not to be used from here on; out is the
    // array to write to.
    cxArray* out = av.mutate();
    // Has to follow the growth, with the new extents: when 2 x 2 grows to 3 x 3, the element at
    // (1, 2) moves from linear position 2 to 3.
    const std::vector<std::size_t> positions = combine(r, extentsOf(normalized(target), subs.size()));
    if (cxIsStruct(out) && !cxIsStruct(b)) fail("Corvex:interp:InvalidAssignment", "Only a struct can be assigned into a struct array.");
    if (!positions.empty() && cxIsCell(out) && !cxIsCell(b))
        fail("Corvex:interp:ConversionToCell", std::string("Conversion to cell from ") + cxGetClassName(b) +
                                                   " is not possible.");
    if (!cxIsStruct(out)) {
        // For a repeated subscript the last value stays: x([1 1]) = [5 6] leaves 6. With a single
        // source element, from is 0 throughout, so each position is a run of its own.
        copyPositions(out, [&](std::size_t j) { return positions[j]; }, b,
                      [bn](std::size_t j) { return bn == 1 ? 0 : j; }, positions.size(), elementsOf(bv));
        return;
    }
    // Field by field, by name: the struct being assigned may order its fields otherwise.
    const std::size_t fields = static_cast<std::size_t>(cxGetNumberOfFields(out));
    for (std::size_t j = 0; j < positions.size(); ++j) {
        const std::size_t from = bn == 1 ? 0 : j;
        for (std::size_t f = 0; f < fields; ++f) {
            const cxArray* e = cxGetField(b, from, cxGetFieldNameByNumber(out, static_cast<int>(f)));
            // A field without a value stays null. Otherwise part is a share or a copy, as
            // elementsOf(bv) says, and passes to replaceElement, so it is not released here.
            cxArray* part = !e ? nullptr
                            : elementsOf(bv) == Elements::Shared ? corvex_standin::cx::shareArray(e)
                                                                 : cxDuplicateArray(e);
            // The fields of one element lie next to each other: with two fields, field 1 of
            // element 3 is slot 3 * 2 + 1 = 7.
            corvex_standin::cx::replaceElement(out, positions[j] * fields + f, part);
        }
    }
}

// Makes room for one element and returns its linear position in the grown array: index 5 on a 1 x
// 3 cell makes it 1 x 5 and returns 4. emptyClass is what an unset value or an empty double turns
// into, and also the only class accepted otherwise.
std::size_t growForElement(Value& av, const Subscripts& subs, cxClassID emptyClass) {
    if (subs.empty()) fail("Corvex:interp:BadSubscript", "A subscript is missing.");
    if (!av) av = emptyMatrix();
    const cxArray* a = av.get();
    const bool empty = cxGetClassID(a) == cxDOUBLE_CLASS && cxGetNumberOfElements(a) == 0;
    const cxClassID c = empty ? emptyClass : cxGetClassID(a);
    if (!empty && c != emptyClass)
        fail("Corvex:interp:InvalidAssignment", std::string("Brace assignment needs a cell array, not ") +
                                                    cxGetClassName(a) + ".");
    const Dims d = dimsOf(a);
    const std::vector<Resolved> r = resolveAll(d, subs);
    // Because exactly one element is named, the front() at the end has something to return. A ':'
    // over an empty array names none and fails here.
    if (countNamed(r) != 1) fail("Corvex:interp:subsasgn:SizeMismatch", "A brace assignment names one element.");
    const Dims target = grown(d, r);
    reshapeFor(av, c, target, nullptr);
    av.mutate();
    return combine(r, extentsOf(normalized(target), subs.size())).front();
}

void assignCell(Value& av, const Subscripts& subs, Value b) {
    // The position is valid only for the grown array, so the growth has to come before the element
    // is replaced.
    const std::size_t at = growForElement(av, subs, cxCELL_CLASS);
    corvex_standin::cx::replaceElement(av.mutate(), at, b.share());
}

}  // namespace lang
}  // namespace interpi
