/*
 * Counts the holders of each host array and decides when an array can be handed over as it is and
 * when it has to be shared or copied. Values point at a record; the record of an element points on
 * to its container's record and counts as one holder of it, so the container outlives values of
 * its elements. Changing, sharing and releasing an array first ask whether the value is its only
 * holder. The free functions make arrays from C++ values and read them back.
 */
#include "Value.hpp"

#include <cmath>

#include "corvex_standin/cx.hpp"

namespace interpi {
namespace lang {

// The new record starts with one reference, that of the value being made. A null array gets no
// record and adds no reference to the owner.
Value::Held* Value::hold(cxArray* a, Held* owner, bool external) {
    if (!a) return nullptr;
    if (owner) ++owner->references;
    return new Held{a, 1, owner, external};
}

void Value::unhold(Held* h) {
    // Climbs from an element to its container: a record that dies gives up its one reference to
    // its owner, which may die in turn. Only a record without an owner destroys its array, since
    // an element goes with its container.
    while (h && --h->references == 0) {
        Held* owner = h->owner;
        if (!owner && !h->external && h->array) cxDestroyArray(h->array);
        delete h;
        h = owner;
    }
}

Value Value::adopt(cxArray* a) {
    Value v;
    if (!a) return v;
    cxSetArrayScope(a, 0);
    v.fHeld = hold(a, nullptr, false);
    return v;
}

Value Value::element(const Value& owner, cxArray* part) {
    Value v;
    v.fHeld = hold(part, owner.fHeld, false);
    return v;
}

Value Value::borrowedFrom(const cxArray* a) {
    Value v;
    v.fHeld = hold(const_cast<cxArray*>(a), nullptr, true);
    return v;
}

Value::Value(const Value& other) : fHeld(other.fHeld) {
    if (fHeld) ++fHeld->references;
}

Value& Value::operator=(const Value& other) {
    // Counted before the drop, so that assigning a value to itself, or to another holder of the
    // same record, cannot free the array in between.
    if (other.fHeld) ++other.fHeld->references;
    drop();
    fHeld = other.fHeld;
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        drop();
        fHeld = other.fHeld;
        other.fHeld = nullptr;
    }
    return *this;
}

// An element is never exclusive, even with a single reference, because its container holds the
// array too.
bool Value::exclusive() const {
    return fHeld && fHeld->references == 1 && !fHeld->owner && !fHeld->external &&
           !corvex_standin::cx::isShared(fHeld->array);
}

cxArray* Value::mutate() {
    if (!fHeld) return nullptr;
    // A caller's array may change once its call is over: its elements are not shared.
    if (!exclusive())
        *this = adopt(borrowed() ? cxDuplicateArray(fHeld->array) : corvex_standin::cx::duplicateSharing(fHeld->array));
    // The record is read again here, since the assignment above may have replaced it.
    return fHeld->array;
}

cxArray* Value::takeIfOnlyHolder() {
    if (!exclusive()) return nullptr;
    cxArray* a = fHeld->array;
    // Deletes the record directly: unhold would destroy the array that is being handed over.
    delete fHeld;
    fHeld = nullptr;
    return a;
}

cxArray* Value::share() {
    if (!fHeld) return nullptr;
    if (cxArray* a = takeIfOnlyHolder()) return a;
    return borrowed() ? cxDuplicateArray(fHeld->array) : corvex_standin::cx::shareArray(fHeld->array);
}

cxArray* Value::release() {
    if (!fHeld) return nullptr;
    if (cxArray* a = takeIfOnlyHolder()) {
        corvex_standin::cx::ownElements(a);
        return a;
    }
    return cxDuplicateArray(fHeld->array);
}

Value number(double v) { return Value::adopt(cxCreateDoubleScalar(v)); }
Value logical(bool v) { return Value::adopt(cxCreateLogicalScalar(v)); }
Value emptyMatrix() { return Value::adopt(cxCreateDoubleMatrix(0, 0, cxREAL)); }
Value doubleMatrix(std::size_t m, std::size_t n) { return Value::adopt(cxCreateDoubleMatrix(m, n, cxREAL)); }

Value text(const std::string& s) {
    const std::size_t dims[2] = {1, s.size()};
    cxArray* a = cxCreateCharArray(2, dims);
    cxChar* c = cxGetChars(a);
    // Goes through unsigned char so that a byte above 127 becomes a code unit of 128 to 255 and is
    // not sign-extended.
    for (std::size_t k = 0; k < s.size(); ++k) c[k] = static_cast<unsigned char>(s[k]);
    return Value::adopt(a);
}

bool textOf(const cxArray* a, std::string& out) {
    // On failure out stays as it was, which textOrEmpty relies on to return an empty string.
    if (!a || !cxIsChar(a)) return false;
    const std::size_t n = cxGetNumberOfElements(a);
    const cxChar* c = cxGetChars(a);
    out.resize(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = c[k] > 255 ? '?' : static_cast<char>(c[k]);
    return true;
}

std::string textOrEmpty(const cxArray* a) {
    std::string s;
    textOf(a, s);
    return s;
}

bool isPlainData(const cxArray* a) {
    if (!a) return false;
    const cxClassID c = cxGetClassID(a);
    // The range test relies on the class constants running from double to uint64 without a gap for
    // other classes.
    return (c == cxLOGICAL_CLASS || c == cxCHAR_CLASS || (c >= cxDOUBLE_CLASS && c <= cxUINT64_CLASS)) &&
           !cxIsSparse(a);
}

std::vector<double> doublesOf(const cxArray* a) {
    const std::size_t n = cxGetNumberOfElements(a);
    std::vector<double> v(n);
    if (n == 0) return v;
    if (cxGetClassID(a) == cxDOUBLE_CLASS) {
        const double* p = cxGetPr(a);
        v.assign(p, p + n);
    } else {
        cxConvertBufferToType(v.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), n);
    }
    return v;
}

bool isTrue(const cxArray* a) {
    if (!a || !isPlainData(a)) return false;
    const std::size_t n = cxGetNumberOfElements(a);
    if (n == 0) return false;
    if (cxGetClassID(a) == cxLOGICAL_CLASS) {
        const cxLogical* l = cxGetLogicals(a);
        for (std::size_t k = 0; k < n; ++k)
            if (!l[k]) return false;
        return true;
    }
    for (double d : doublesOf(a))
        if (d == 0) return false;
    return true;
}

bool scalarValue(const cxArray* a, double& v) {
    if (!a || !isPlainData(a) || cxGetNumberOfElements(a) != 1 || cxIsComplex(a)) return false;
    // v is written only when the test above has passed, so a caller's default survives a false
    // result.
    v = cxGetClassID(a) == cxDOUBLE_CLASS ? cxGetPr(a)[0] : doublesOf(a)[0];
    return true;
}

bool isObject(const cxArray* a) { return a && cxGetClassID(a) == cxOBJECT_CLASS; }

std::string sizeText(const cxArray* a) {
    if (!a) return "0x0 double";
    std::string s;
    const std::size_t nd = cxGetNumberOfDimensions(a);
    const std::size_t* d = cxGetDimensions(a);
    for (std::size_t k = 0; k < nd; ++k) s += (k ? "x" : "") + std::to_string(d[k]);
    return s + " " + cxGetClassName(a);
}

}  // namespace lang
}  // namespace interpi
