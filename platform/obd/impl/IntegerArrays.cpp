// The integer-array type "Nints".
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ObdInternal.hpp"

namespace {

// Allocates the struct and its elements zeroed with calloc, so freeValue must release both with
// std::free. The count is checked first, which makes the cast to int lossless. With a count of 0
// no element block is made and values stays null, so users of values look at count first. If the
// second allocation fails, the struct is freed before the error is raised.
NintsValue* newValue(unsigned long long count) {
    NintsDataType::checkCount(count);
    auto* v = static_cast<NintsValue*>(std::calloc(1, sizeof(NintsValue)));
    if (!v) obdi::raise("OBD:types:OutOfMemory", "Out of memory.");
    v->count = static_cast<int>(count);
    if (count) {
        v->values = static_cast<int*>(std::calloc(count, sizeof(int)));
        if (!v->values) {
            std::free(v);
            obdi::raise("OBD:types:OutOfMemory", "Out of memory.");
        }
    }
    return v;
}

class NintsType : public OBDataType, public CorvexConversion {
public:
    const char* getName() const override { return "Nints"; }
    bool isArray() const override { return true; }
    bool isEqual(const void* a, const void* b) const override {
        // Two nulls are equal; a null and a value are not, even if the value is empty.
        if (!a || !b) return a == b;
        auto* x = static_cast<const NintsValue*>(a);
        auto* y = static_cast<const NintsValue*>(b);
        return x->count == y->count &&
               (x->count == 0 || std::memcmp(x->values, y->values, sizeof(int) * x->count) == 0);
    }
    unsigned long getValueCount(const void* v) const override {
        // The result is in bytes, not elements: with 4-byte ints, three elements give 12.
        return v ? sizeof(int) * static_cast<unsigned long>(static_cast<const NintsValue*>(v)->count) : 0;
    }
    void* copyValue(const void* v) const override {
        if (!v) return nullptr;
        auto* from = static_cast<const NintsValue*>(v);
        // A negative count is copied as empty. Passed on as it is, -1 would turn into a huge
        // unsigned number and checkCount would raise.
        NintsValue* to = newValue(from->count > 0 ? from->count : 0);
        if (to->count) std::memcpy(to->values, from->values, sizeof(int) * to->count);
        return to;
    }
    void freeValue(void* v) const override {
        auto* value = static_cast<NintsValue*>(v);
        if (!value) return;
        std::free(value->values);
        std::free(value);
    }
    CorvexConversion* getCorvexConversion() const override { return const_cast<NintsType*>(this); }
    void* convertFromCorvexArray(const cxArray* a) override {
        if (!a || !cxIsNumeric(a) || cxIsComplex(a) || cxIsSparse(a) ||
            (cxGetM(a) > 1 && cxGetN(a) > 1))
            obdi::raise("OBD:types:InvalidValue",
                        "A real numeric vector of integers was expected for the type Nints.");
        const unsigned long long n = cxGetNumberOfElements(a);
        NintsDataType::checkCount(n);
        std::vector<double> d(n);
        if (n) cxConvertBufferToType(d.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), n);
        // NaN fails the comparison with its own floor, 2.5 differs from its floor 2, and infinity
        // fails the range test. What passes can be cast to int without overflow. All checks come
        // before newValue, so a rejected element leaves no value to free.
        for (double x : d)
            if (!(x == std::floor(x)) || x < -2147483648.0 || x > 2147483647.0)
                obdi::raise("OBD:types:InvalidValue",
                            "Every element of a Nints value must be a 32-bit integer.");
        NintsValue* v = newValue(n);
        for (unsigned long long k = 0; k < n; ++k) v->values[k] = static_cast<int>(d[k]);
        return v;
    }
    cxArray* convertToCorvexArray(const void* v) override {
        if (!v) obdi::raise("OBD:types:NullValue", "A null Nints value.");
        auto* value = static_cast<const NintsValue*>(v);
        const int n = value->count > 0 ? value->count : 0;
        // The result is a row whatever shape came in: a 3 x 1 input returns as 1 x 3, and an empty
        // value gives 1 x 0.
        cxArray* a = cxCreateNumericMatrix(1, n, cxINT32_CLASS, cxREAL);
        if (n) std::memcpy(cxGetData(a), value->values, sizeof(int) * n);
        return a;
    }
};

}  // namespace

OBDataType* NintsDataType::getType() {
    // The lambda runs on the first call only, so the type is registered once and each caller gets
    // the same pointer. The object is not deleted.
    static NintsType* type = [] {
        auto* t = new NintsType;
        OBTypeRepository::addType(t);
        return t;
    }();
    return type;
}

// Takes the count in the wide type so that a too large one is seen before it is narrowed to int. A
// count equal to kMaxCount still passes.
void NintsDataType::checkCount(unsigned long long count) {
    if (count > kMaxCount)
        obdi::raise("OBD:types:TooManyElements",
                    "An integer array holds at most 2147483647 elements, not " +
                        std::to_string(count) + ".");
}
