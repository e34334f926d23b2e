/*
 * Converts data buffers between numeric, logical and char classes, and decides whether two arrays
 * are equal. A conversion reads an element with load into a Value, which storeValue then writes by
 * the rules of the target class. Equality runs as a loop over a list of pairs: equalAlone settles
 * one pair and queues the contents of cells and structs for later rounds. Dense data, sparse data,
 * handles and objects each have their own test, and the first difference ends the loop.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "CxInternal.hpp"

using namespace cxi;

namespace {

// One element on its way between classes: integers keep all 64 bits, floating values stay
// floating until the target class decides.
struct Value {
    // Tells which of the three members below holds the value; load sets the other two to zero.
    enum Kind { Float, Signed, Unsigned } kind;
    double f;
    int64_t i;
    uint64_t u;
};

// Reads element k of a block of data class c. Chars travel as unsigned numbers, and a logical byte
// becomes exactly 1 or 0 whatever nonzero value it held.
Value load(const void* src, cxClassID c, size_t k) {
    switch (c) {
    case cxDOUBLE_CLASS: return {Value::Float, static_cast<const double*>(src)[k], 0, 0};
    case cxSINGLE_CLASS: return {Value::Float, static_cast<const float*>(src)[k], 0, 0};
    case cxINT8_CLASS: return {Value::Signed, 0, static_cast<const int8_t*>(src)[k], 0};
    case cxINT16_CLASS: return {Value::Signed, 0, static_cast<const int16_t*>(src)[k], 0};
    case cxINT32_CLASS: return {Value::Signed, 0, static_cast<const int32_t*>(src)[k], 0};
    case cxINT64_CLASS: return {Value::Signed, 0, static_cast<const int64_t*>(src)[k], 0};
    case cxUINT8_CLASS: return {Value::Unsigned, 0, 0, static_cast<const uint8_t*>(src)[k]};
    case cxUINT16_CLASS: return {Value::Unsigned, 0, 0, static_cast<const uint16_t*>(src)[k]};
    case cxUINT32_CLASS: return {Value::Unsigned, 0, 0, static_cast<const uint32_t*>(src)[k]};
    case cxUINT64_CLASS: return {Value::Unsigned, 0, 0, static_cast<const uint64_t*>(src)[k]};
    case cxCHAR_CLASS: return {Value::Unsigned, 0, 0, static_cast<const cxChar*>(src)[k]};
    default:  // logical
        return {Value::Unsigned, 0, 0, static_cast<const uint8_t*>(src)[k] ? 1u : 0u};
    }
}

// Integers beyond 2^53 may be rounded here: 2^53 + 1 becomes 2^53.
double asDouble(const Value& v) {
    switch (v.kind) {
    case Value::Float: return v.f;
    case Value::Signed: return static_cast<double>(v.i);
    default: return static_cast<double>(v.u);
    }
}

// An integer is rounded to a single once, from all its bits: by way of a double, a 64-bit one
// would be rounded twice and could land on the wrong neighbour.
float asSingle(const Value& v) {
    switch (v.kind) {
    case Value::Float: return static_cast<float>(v.f);
    case Value::Signed: return static_cast<float>(v.i);
    default: return static_cast<float>(v.u);
    }
}

// Rounds half away from zero and saturates to [lo, hi]; NaN gives 0.
template <typename T>
T toInteger(const Value& v) {
    const T lo = std::numeric_limits<T>::min();
    const T hi = std::numeric_limits<T>::max();
    switch (v.kind) {
    case Value::Float: {
        if (std::isnan(v.f)) return 0;
        const double r = std::round(v.f);
        // The limits are tested before the cast below, because casting a double that does not fit
        // the integer type is undefined.
        if (r <= static_cast<double>(lo)) return lo;
        // hi may not be exact as a double (2^63 - 1 rounds up to 2^63), so compare with >=.
        if (r >= static_cast<double>(hi)) return hi;
        return static_cast<T>(r);
    }
    case Value::Signed:
        // The upper limit of uint64_t does not fit in int64_t, so unsigned targets rule out
        // negative values first and then compare as unsigned.
        if (std::numeric_limits<T>::is_signed) {
            if (v.i < static_cast<int64_t>(lo)) return lo;
            if (v.i > static_cast<int64_t>(hi)) return hi;
        } else {
            if (v.i < 0) return 0;
            if (static_cast<uint64_t>(v.i) > static_cast<uint64_t>(hi)) return hi;
        }
        return static_cast<T>(v.i);
    default:
        // No lower test is needed, as an unsigned value cannot lie below the minimum of any target
        // type.
        if (v.u > static_cast<uint64_t>(hi)) return hi;
        return static_cast<T>(v.u);
    }
}

// NaN counts as zero here, so it is stored as logical 0.
bool isNonZero(const Value& v) {
    switch (v.kind) {
    case Value::Float: return v.f != 0.0 && !std::isnan(v.f);
    case Value::Signed: return v.i != 0;
    default: return v.u != 0;
    }
}

void storeValue(void* dst, cxClassID c, size_t k, const Value& v) {
    switch (c) {
    case cxDOUBLE_CLASS: static_cast<double*>(dst)[k] = asDouble(v); break;
    case cxSINGLE_CLASS: static_cast<float*>(dst)[k] = asSingle(v); break;
    case cxINT8_CLASS: static_cast<int8_t*>(dst)[k] = toInteger<int8_t>(v); break;
    case cxINT16_CLASS: static_cast<int16_t*>(dst)[k] = toInteger<int16_t>(v); break;
    case cxINT32_CLASS: static_cast<int32_t*>(dst)[k] = toInteger<int32_t>(v); break;
    case cxINT64_CLASS: static_cast<int64_t*>(dst)[k] = toInteger<int64_t>(v); break;
    case cxUINT8_CLASS: static_cast<uint8_t*>(dst)[k] = toInteger<uint8_t>(v); break;
    case cxUINT16_CLASS: static_cast<uint16_t*>(dst)[k] = toInteger<uint16_t>(v); break;
    case cxUINT32_CLASS: static_cast<uint32_t*>(dst)[k] = toInteger<uint32_t>(v); break;
    case cxUINT64_CLASS: static_cast<uint64_t*>(dst)[k] = toInteger<uint64_t>(v); break;
    // Chars saturate like uint16_t: 70000 becomes 65535 and -5 becomes 0.
    case cxCHAR_CLASS: static_cast<cxChar*>(dst)[k] = toInteger<uint16_t>(v); break;
    default: static_cast<uint8_t*>(dst)[k] = isNonZero(v) ? 1 : 0; break;
    }
}

bool sameData(const cxArray_tag* a, const cxArray_tag* b, size_t count, bool imaginary) {
    const void* da = imaginary ? a->pi : a->pr;
    const void* db = imaginary ? b->pi : b->pr;
    if (count == 0) return true;
    // Two absent blocks are equal, which is how two real arrays pass the imaginary comparison; one
    // absent block is a difference.
    if (!da || !db) return da == db;
    if (a->classId == cxDOUBLE_CLASS || a->classId == cxSINGLE_CLASS) {
        // By value, as the host compares numbers: NaN differs from everything, 0 equals -0.
        for (size_t k = 0; k < count; ++k)
            if (load(da, a->classId, k).f != load(db, b->classId, k).f) return false;
        return true;
    }
    return std::memcmp(da, db, count * elementSize(a->classId)) == 0;
}

// Expects matching classes and dimensions, which equalAlone has tested. A column holding 5 in row
// 0 and an explicit 0 in row 3 equals one holding just the 5. The remaining entries are compared
// in stored order, row number included.
bool sparseEqual(const cxArray_tag* a, const cxArray_tag* b) {
    // Compared by content: explicit zeros and spare capacity do not matter.
    const size_t columns = a->dims[1];
    // When just one side has imaginary data, the other counts as having zeros there, so a complex
    // array with zero imaginary parts can equal a real one. Dense arrays are stricter: both or
    // neither must have the block.
    const bool complex = a->pi || b->pi;
    for (size_t j = 0; j < columns; ++j) {
        std::vector<std::pair<size_t, std::pair<double, double>>> ea, eb;
        for (const auto* s : {a, b}) {
            auto& entries = s == a ? ea : eb;
            // The second bound keeps the reads within the nzmax entries that the blocks hold.
            for (size_t k = s->jc[j]; k < s->jc[j + 1] && k < s->nzmax; ++k) {
                const double re = elementAsDouble(s->pr, s->classId, k);
                const double im = s->pi ? elementAsDouble(s->pi, s->classId, k) : 0.0;
                if (re != 0.0 || (complex && im != 0.0))
                    entries.push_back({s->ir[k], {re, im}});
            }
        }
        if (ea != eb) return false;
    }
    return true;
}

// Whether a and b are equal, their cells and fields left out: those of each are pushed onto
// `pending` in pairs, to be compared in turn.
bool equalAlone(const cxArray_tag* a, const cxArray_tag* b,
                std::vector<std::pair<const cxArray_tag*, const cxArray_tag*>>& pending) {
    // Covers two unset slots as well as one array met on both sides; neither needs a look at the
    // contents.
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->classId != b->classId || a->dims != b->dims || a->sparse != b->sparse) return false;
    if (a->sparse) return sparseEqual(a, b);
    const size_t n = numberOfElements(a);
    switch (a->classId) {
    case cxCELL_CLASS:
    case cxSTRUCT_CLASS: {
        // The order of the names counts too, which lets the slots be paired by position.
        if (a->fields != b->fields) return false;
        const size_t slots = n * (a->classId == cxCELL_CLASS ? 1 : a->fields.size());
        for (size_t k = 0; k < slots; ++k) pending.emplace_back(a->slots[k], b->slots[k]);
        return true;
    }
    case cxFUNCTION_CLASS: {
        if (a->invoke != b->invoke || a->addRef != b->addRef || a->release != b->release)
            return false;
        // The same record is equal at once. Different records can be equal only through the equal
        // callback of their registered kind; without one the handles differ.
        if (a->record == b->record) return true;
        const cxFhCallbacks* kind = findHandleKind(a->addRef, a->release);
        return kind && kind->equal && kind->equal(a->record, b->record);
    }
    case cxOBJECT_CLASS:
        return a->className == b->className && sameData(a, b, n, false);
    case cxOPAQUE_CLASS:
        return a->className == b->className && a->record == b->record &&
               a->opaqueConvert == b->opaqueConvert;
    default:
        if ((a->pi == nullptr) != (b->pi == nullptr)) return false;
        // The count is capped by both capacities so that neither block is read past its known
        // size. A borrowed block of unknown size has SIZE_MAX there and so sets no cap.
        return sameData(a, b, std::min({n, a->prCapacity, b->prCapacity}), false) &&
               sameData(a, b, std::min({n, a->piCapacity, b->piCapacity}), true);
    }
}

// A loop over the pairs of elements, not recursion: values nest as deep as a program makes
// them.
bool equal(const cxArray_tag* a, const cxArray_tag* b) {
    std::vector<std::pair<const cxArray_tag*, const cxArray_tag*>> pending{{a, b}};
    while (!pending.empty()) {
        // The pair is copied out, since pop_back and the pushes in equalAlone would invalidate a
        // reference into the vector.
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (!equalAlone(x, y, pending)) return false;
    }
    return true;
}

}  // namespace

namespace cxi {
double elementAsDouble(const void* data, cxClassID c, size_t k) {
    return asDouble(load(data, c, k));
}
}  // namespace cxi

extern "C" {

// The classes are checked even when n is 0, but null buffers are accepted then.
void cxConvertBufferToType(void* dst, cxClassID dstClass, const void* src, cxClassID srcClass,
                           size_t n) {
    static const char* const function = "cxConvertBufferToType";
    if (!isDataClass(dstClass) || !isDataClass(srcClass))
        raise("Corvex:cx:InvalidClass", std::string(function) + ": cannot convert " +
                                            className(srcClass) + " to " +
                                            className(dstClass) + ".");
    if (n == 0) return;
    if (!dst || !src)
        raise("Corvex:cx:InvalidArgument", std::string(function) + ": a buffer is null.");
    if (dstClass == srcClass) {
        // Equal classes are copied byte for byte, and the buffers may overlap. The product raises
        // an error if the byte count overflows.
        std::memmove(dst, src, product(n, elementSize(srcClass), function));
        return;
    }
    for (size_t k = 0; k < n; ++k) storeValue(dst, dstClass, k, load(src, srcClass, k));
}

// Null equals only null. Otherwise both arrays must be live, or checked raises an error instead of
// returning false.
bool cxAreMatricesEqual(const cxArray* a, const cxArray* b) {
    if (!a || !b) return a == b;
    return equal(checked(a, "cxAreMatricesEqual"), checked(b, "cxAreMatricesEqual"));
}

}  // extern "C"
