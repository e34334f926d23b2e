/*
 * Answers queries about an array's class, shape and data, and changes its shape or data block in
 * place. Functions that take an array first pass it through checked or checkedClass, directly or
 * by way of another query, and then read its fields. cxSetM and cxSetN go through reshape, which
 * leaves the data where it is, while growArray moves elements so that their subscripts stay the
 * same. The dimensions and the data block can disagree after a reshape or cxSetData, so prCapacity
 * records how many elements the block can supply.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "CxInternal.hpp"

using namespace cxi;

namespace {

void attachData(cxArray_tag* a, void* data, const char* function) {
    if (!isDataClass(a->classId) && a->classId != cxOBJECT_CLASS)
        raise("Corvex:cx:WrongClass", std::string(function) + ": a " +
                                          className(a->classId) + " array has no data block.");
    // Attaching the block already in place changes nothing; without this test it would be reported
    // as dropped data.
    if (a->pr == data) return;
    if (a->pr && a->prOwned && holdsBlock(a->pr))
        diagnose(corvex_standin::cx::Diagnostic::OwnedDataDropped,
                 std::string(function) + " replaced data that cx allocated; the old block leaks");
    a->pr = data;
    a->prOwned = holdsBlock(data);
    const size_t size = elementSize(a->classId);
    // Capacity counts whole elements: 20 bytes under an 8-byte class give 2. The length of a
    // borrowed block is unknown, so it counts as unlimited and the caller must make it large
    // enough.
    a->prCapacity = !data ? 0 : a->prOwned ? blockBytes(data) / size
                                           : std::numeric_limits<size_t>::max();
}

// Only the dimensions change for a data-class array; its block is neither resized nor moved. Cells
// and structs must have a slot for each element and field, so their table grows when needed: a 2 x
// 2 struct with 3 fields needs 12 slots. The dimensions are set last, so an error raised earlier
// leaves the old shape.
void reshape(cxArray_tag* a, size_t m, size_t n, const char* function) {
    if (a->sparse)
        raise("Corvex:cx:Sparse", std::string(function) + ": a sparse array cannot be reshaped.");
    const size_t count = product(m, n, function);
    if (a->classId == cxCELL_CLASS || a->classId == cxSTRUCT_CLASS) {
        // Slots beyond the new count stay owned (and are freed with the array).
        const size_t fields = a->classId == cxCELL_CLASS ? 1 : a->fields.size();
        const size_t slots = product(count, fields, function);
        if (slots > a->slots.size()) resizeSlots(a, slots, function);
    }
    a->dims = {m, n};
}

}  // namespace

extern "C" {

cxClassID cxGetClassID(const cxArray* a) { return checked(a, "cxGetClassID")->classId; }

// For object and opaque arrays the pointer refers to the array's own string, so it must not be
// used after the array is gone.
const char* cxGetClassName(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetClassName");
    return array->classId == cxOBJECT_CLASS || array->classId == cxOPAQUE_CLASS
               ? array->className.c_str()
               : className(array->classId);
}

bool cxIsClass(const cxArray* a, const char* classname) {
    const char* name = cxGetClassName(a);
    return classname && std::strcmp(name, classname) == 0;
}

// Besides the class name, the host's category names; every object class of the stand-in is a
// handle class.
bool cxIsA(const cxArray* a, const char* classname) {
    // This call also checks the array, which is why its class can be read directly below.
    if (cxIsClass(a, classname)) return true;
    if (!classname) return false;
    const cxClassID c = a->classId;
    if (std::strcmp(classname, "handle") == 0) return c == cxOBJECT_CLASS;
    if (std::strcmp(classname, "numeric") == 0) return isNumericClass(c);
    if (std::strcmp(classname, "float") == 0) return c == cxDOUBLE_CLASS || c == cxSINGLE_CLASS;
    // Relies on the integer classes being consecutive in cxClassID, from 8 to 15.
    if (std::strcmp(classname, "integer") == 0) return c >= cxINT8_CLASS && c <= cxUINT64_CLASS;
    return false;
}

bool cxIsNumeric(const cxArray* a) { return isNumericClass(cxGetClassID(a)); }
bool cxIsDouble(const cxArray* a) { return cxGetClassID(a) == cxDOUBLE_CLASS; }
bool cxIsSingle(const cxArray* a) { return cxGetClassID(a) == cxSINGLE_CLASS; }
bool cxIsInt32(const cxArray* a) { return cxGetClassID(a) == cxINT32_CLASS; }
bool cxIsUint32(const cxArray* a) { return cxGetClassID(a) == cxUINT32_CLASS; }
bool cxIsChar(const cxArray* a) { return cxGetClassID(a) == cxCHAR_CLASS; }
bool cxIsLogical(const cxArray* a) { return cxGetClassID(a) == cxLOGICAL_CLASS; }
bool cxIsCell(const cxArray* a) { return cxGetClassID(a) == cxCELL_CLASS; }
bool cxIsStruct(const cxArray* a) { return cxGetClassID(a) == cxSTRUCT_CLASS; }
bool cxIsFunctionHandle(const cxArray* a) { return cxGetClassID(a) == cxFUNCTION_CLASS; }
bool cxIsSparse(const cxArray* a) { return checked(a, "cxIsSparse")->sparse; }
bool cxIsComplex(const cxArray* a) { return checked(a, "cxIsComplex")->pi != nullptr; }
// Counts elements from the dimensions, not stored entries, so a sparse matrix without nonzeros is
// not empty unless one of its extents is zero.
bool cxIsEmpty(const cxArray* a) { return numberOfElements(checked(a, "cxIsEmpty")) == 0; }
bool cxIsScalar(const cxArray* a) { return numberOfElements(checked(a, "cxIsScalar")) == 1; }

bool cxIsLogicalScalarTrue(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxIsLogicalScalarTrue");
    return array->classId == cxLOGICAL_CLASS && numberOfElements(array) == 1 &&
           cxGetScalar(array) != 0.0;
}

bool cxIsInf(double value) { return std::isinf(value); }
bool cxIsNaN(double value) { return std::isnan(value); }

size_t cxGetM(const cxArray* a) { return checked(a, "cxGetM")->dims[0]; }

// A 4 x 3 x 2 array gives 6, the number of columns when the later dimensions are laid side by
// side.
size_t cxGetN(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetN");
    size_t n = 1;
    for (size_t k = 1; k < array->dims.size(); ++k) n *= array->dims[k];
    return n;
}

size_t cxGetNumberOfElements(const cxArray* a) {
    return numberOfElements(checked(a, "cxGetNumberOfElements"));
}

size_t cxGetNumberOfDimensions(const cxArray* a) {
    return checked(a, "cxGetNumberOfDimensions")->dims.size();
}

// Points into the array's own dimension vector; a later reshape or growArray can make the pointer
// stale.
const size_t* cxGetDimensions(const cxArray* a) {
    return checked(a, "cxGetDimensions")->dims.data();
}

size_t cxGetElementSize(const cxArray* a) {
    return elementSize(checked(a, "cxGetElementSize")->classId);
}

// The other extent comes from cxGetN, so higher dimensions are folded: cxSetM with 5 turns 4 x 3 x
// 2 into 5 x 6.
void cxSetM(cxArray* a, size_t m) { reshape(checked(a, "cxSetM"), m, cxGetN(a), "cxSetM"); }
void cxSetN(cxArray* a, size_t n) { reshape(checked(a, "cxSetN"), a->dims[0], n, "cxSetN"); }

// Sums each subscript times the product of the extents before it: in a 4 x 3 x 2 array, (1, 2, 1)
// gives 1 + 2*4 + 1*12 = 21. Omitted trailing subscripts count as 0. Subscripts beyond the last
// dimension see an extent of 1, so only 0 is accepted there.
size_t cxCalcSingleSubscript(const cxArray* a, size_t nsubs, const size_t* subs) {
    static const char* const function = "cxCalcSingleSubscript";
    const cxArray_tag* array = checked(a, function);
    if (nsubs > 0 && !subs)
        raise("Corvex:cx:InvalidArgument", std::string(function) + ": subscripts are null.");
    size_t index = 0, stride = 1;
    for (size_t k = 0; k < nsubs; ++k) {
        const size_t extent = k < array->dims.size() ? array->dims[k] : 1;
        if (subs[k] >= extent)
            raise("Corvex:cx:InvalidIndex", std::string(function) + ": subscript " +
                                                std::to_string(k) + " is " +
                                                std::to_string(subs[k]) + ", the extent is " +
                                                std::to_string(extent) + ".");
        index += subs[k] * stride;
        stride *= extent;
    }
    return index;
}

double* cxGetPr(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetPr");
    // As in the host, the real data of any numeric class (single data read as float).
    if (!isNumericClass(array->classId) || numberOfElements(array) == 0) return nullptr;
    return static_cast<double*>(array->pr);
}

double* cxGetPi(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetPi");
    if (!isNumericClass(array->classId) || numberOfElements(array) == 0) return nullptr;
    return static_cast<double*>(array->pi);
}

void* cxGetData(const cxArray* a) {
    cxArray_tag* array = checked(a, "cxGetData");
    // A cell array hands out its table of element pointers, and null when there are no slots. Any
    // other class gives its data block, even if the array is empty, where cxGetPr would give null.
    if (array->classId == cxCELL_CLASS)
        return array->slots.empty() ? nullptr : array->slots.data();
    return array->pr;
}

void* cxGetImagData(const cxArray* a) { return checked(a, "cxGetImagData")->pi; }

cxLogical* cxGetLogicals(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetLogicals");
    return array->classId == cxLOGICAL_CLASS ? static_cast<cxLogical*>(array->pr) : nullptr;
}

cxChar* cxGetChars(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetChars");
    return array->classId == cxCHAR_CLASS ? static_cast<cxChar*>(array->pr) : nullptr;
}

void cxSetData(cxArray* a, void* data) { attachData(checked(a, "cxSetData"), data, "cxSetData"); }

void cxSetPr(cxArray* a, double* data) {
    attachData(checkedClass(a, cxDOUBLE_CLASS, "cxSetPr"), data, "cxSetPr");
}

double cxGetScalar(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetScalar");
    if (numberOfElements(array) == 0 || !array->pr) return 0.0;
    // A sparse array with no columns has already returned above, so jc[1] exists here.
    if (array->sparse) {
        // Element (0, 0) is stored only when column 0 holds row 0.
        if (array->jc[1] > array->jc[0] && array->ir[array->jc[0]] == 0)
            return elementAsDouble(array->pr, array->classId, array->jc[0]);
        return 0.0;
    }
    // A class without plain data, or a block too short for even one element, reads as 0.
    if (!isDataClass(array->classId) || array->prCapacity == 0) return 0.0;
    return elementAsDouble(array->pr, array->classId, 0);
}

size_t* cxGetJc(const cxArray* a) { return checked(a, "cxGetJc")->jc; }
size_t* cxGetIr(const cxArray* a) { return checked(a, "cxGetIr")->ir; }

size_t cxGetNzmax(const cxArray* a) {
    const cxArray_tag* array = checked(a, "cxGetNzmax");
    return array->sparse ? array->nzmax : numberOfElements(array);
}

}  // extern "C"

namespace {

// A data block of capacity for at least `count` elements holding the first `used` of `data`,
// the rest zero; the old block is freed when cx made it.
void* grownBlock(void* data, bool owned, size_t capacity, size_t used, size_t count, size_t size) {
    // A block can be reused only if cx owns it and it has room; the tail is cleared because it may
    // hold old values. Otherwise the data is copied to a new block, and a borrowed block is left
    // to its owner. Needing 5 elements allocates 7.
    if (data && owned && capacity >= count) {
        std::memset(static_cast<char*>(data) + used * size, 0, (count - used) * size);
        return data;
    }
    // Half as much again as needed: a run of single steps reallocates a logarithmic number of times.
    const size_t room = std::max(count, count + count / 2);
    void* block = allocateBlock(room, size, "growArray");
    if (data && used) std::memcpy(block, data, used * size);
    if (owned) freeBlock(data);
    return block;
}

// Whether every element of an array of dimensions `from` keeps its linear position in one of
// dimensions `to`, each extent at least as large.
bool keepsPositions(const std::vector<size_t>& from, const std::vector<size_t>& to) {
    // Compares the strides up to each dimension. Growing 2 x 3 to 2 x 5 keeps positions, since the
    // column stride stays 2; 2 x 3 to 3 x 3 does not, since it becomes 3. A dimension of extent 1
    // is skipped because its subscript is always 0, so a single column can gain rows without a
    // move.
    size_t strideFrom = 1, strideTo = 1;
    for (size_t k = 0; k < from.size(); ++k) {
        if (from[k] > 1 && strideFrom != strideTo) return false;
        strideFrom *= from[k];
        strideTo *= k < to.size() ? to[k] : 1;
    }
    return true;
}

// Moves the elements of an array of dimensions `from`, `size` bytes each at the start of data,
// to where their subscripts put them in dimensions `to`, each extent at least as large (data
// has room for them all); the elements between are zero. Column by column from the last:
// none lands before where it was.
void spreadElements(char* data, const std::vector<size_t>& from, const std::vector<size_t>& to, size_t size) {
    size_t rows = from[0], columns = 1, count = 1;
    if (rows == 0) return;
    for (size_t k = 1; k < from.size(); ++k) columns *= from[k];
    for (size_t d : to) count *= d;
    size_t end = count;  // from here on the new array is done
    for (size_t c = columns; c-- > 0;) {
        // Splits the column number into subscripts of the old later dimensions and weighs them
        // with the new strides. From 2 x 2 x 2 to 2 x 3 x 2, column 3 has subscripts (1, 1) and
        // starts at 1*2 + 1*6 = 8.
        size_t rest = c, start = 0, stride = to[0];
        for (size_t k = 1; k < from.size(); ++k) {
            start += (rest % from[k]) * stride;
            rest /= from[k];
            stride *= k < to.size() ? to[k] : 1;
        }
        // Source and target can overlap, hence memmove. Growing 2 x 2 to 3 x 2 moves the second
        // column from 2 to 3, clears position 5, then clears position 2 below the first column,
        // giving a b 0 c d 0.
        if (start != c * rows) std::memmove(data + start * size, data + c * rows * size, rows * size);
        std::memset(data + (start + rows) * size, 0, (end - start - rows) * size);
        end = start;
    }
}

}  // namespace

// Grows a full array in place to the given shape, with each element keeping its subscripts and the
// new ones zero or empty. The old dimensions stay in force until the last statement, because
// moving the elements needs both shapes.
void corvex_standin::cx::growArray(cxArray* a, size_t ndim, const size_t* dims) {
    static const char* const function = "growArray";
    cxArray_tag* array = checked(a, function);
    std::vector<size_t> shape = dimsOf(ndim, dims, function);
    const size_t used = numberOfElements(array);
    size_t count = 1;
    for (size_t d : shape) count *= d;
    bool larger = true;
    // Dimensions missing on either side count as 1, so 2 x 3 may become 2 x 3 x 4 but not 6 x 1,
    // although that has as many elements.
    for (size_t k = 0; k < std::max(shape.size(), array->dims.size()); ++k)
        larger = larger && (k < array->dims.size() ? array->dims[k] : 1) <= (k < shape.size() ? shape[k] : 1);
    if (array->sparse || !larger)
        raise("Corvex:cx:InvalidArgument",
              std::string(function) + ": only a full array can grow, and only to at least its extent along each dimension.");
    const bool moves = used > 0 && !keepsPositions(array->dims, shape);
    if (array->classId == cxCELL_CLASS || array->classId == cxSTRUCT_CLASS) {
        const size_t fields = array->classId == cxCELL_CLASS ? 1 : array->fields.size();
        const size_t usedSlots = used * fields;
        // Slots past the elements (left by a reshape to fewer) must not come back as elements.
        const size_t slots = product(count, fields, function);
        // Memory is checked before the table is touched, so running into the limit here leaves the
        // array as it was.
        if (slots > array->slots.size()) checkMemory((slots - array->slots.size()) * sizeof(cxArray_tag*), function);
        // Entries past the used slots are set aside, cut off and replaced by fresh slots before
        // they are destroyed. With 2 cells in use and 6 slots, growing to 4 cells destroys
        // whatever slots 2 to 5 held.
        std::vector<cxArray_tag*> stale(array->slots.begin() + std::min(usedSlots, array->slots.size()), array->slots.end());
        resizeSlots(array, std::min(usedSlots, array->slots.size()), function);
        resizeSlots(array, slots, function);
        for (cxArray_tag* e : stale)
            if (e) {
                // The link to this array is cut first, as the entry is no longer one of its
                // elements.
                e->parent = nullptr;
                destroy(e);
            }
        // The fields of one struct element lie next to each other, so they move together as one
        // unit.
        if (moves)
            spreadElements(reinterpret_cast<char*>(array->slots.data()), array->dims, shape, fields * sizeof(cxArray_tag*));
    } else if (isDataClass(array->classId)) {
        const size_t size = elementSize(array->classId);
        // A shape with no elements needs no block, so the present one is left alone.
        if (count > 0) {
            // No more is copied than the old block can supply; elements the dimensions claim
            // beyond its capacity become zero. The result belongs to the array even if the old
            // block was borrowed.
            array->pr = grownBlock(array->pr, array->prOwned, array->prCapacity, std::min(used, array->prCapacity), count, size);
            array->prOwned = true;
            array->prCapacity = blockBytes(array->pr) / size;
            if (moves) spreadElements(static_cast<char*>(array->pr), array->dims, shape, size);
            if (array->pi) {
                array->pi = grownBlock(array->pi, array->piOwned, array->piCapacity, std::min(used, array->piCapacity), count, size);
                array->piOwned = true;
                array->piCapacity = blockBytes(array->pi) / size;
                if (moves) spreadElements(static_cast<char*>(array->pi), array->dims, shape, size);
            }
        }
    } else {
        raise("Corvex:cx:WrongClass", std::string(function) + ": a " + className(array->classId) + " array cannot grow.");
    }
    array->dims = std::move(shape);
}
