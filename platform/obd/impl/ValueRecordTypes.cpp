// Data types whose values are records in host memory: on/off flags, real vectors and C texts.
#include <cstring>
#include <string>

#include "ObdInternal.hpp"
#include "corvex/obd.hpp"
#include "corvex/ut.h"

namespace {

// A request for zero bytes asks for one, so a null result can only mean failure. The block comes
// zeroed, which the NReals record relies on, and belongs to utFree rather than delete.
void* hostBlock(std::size_t bytes) {
    void* block = utCalloc(bytes ? bytes : 1, 1);
    if (!block) obdi::raise("OBD:types:OutOfMemory", "Out of memory.");
    return block;
}

// Holds what the record types share, the name and the conversion query; each derived type supplies
// its own equality, copy, free and conversions. The name is not copied, so pass a literal.
class RecordType : public OBDataType, public CorvexConversion {
public:
    explicit RecordType(const char* name) : fName(name) {}
    const char* getName() const override { return fName; }
    CorvexConversion* getCorvexConversion() const override { return const_cast<RecordType*>(this); }

private:
    const char* fName;
};

class OnOff : public RecordType {
public:
    OnOff() : RecordType("on/off") {}
    bool isEqual(const void* a, const void* b) const override {
        if (!a || !b) return a == b;
        return *static_cast<const unsigned char*>(a) == *static_cast<const unsigned char*>(b);
    }
    void* copyValue(const void* v) const override {
        if (!v) return nullptr;
        // Allocated through hostBlock and not new, because freeValue gives the byte to utFree.
        auto* c = static_cast<unsigned char*>(hostBlock(1));
        *c = *static_cast<const unsigned char*>(v);
        return c;
    }
    void freeValue(void* v) const override { utFree(v); }
    // Takes the exact texts "on" and "off", so "On" is refused, or one numeric or logical element,
    // where anything but zero counts as on. The block is allocated after all the checks, so a
    // refused array leaves nothing to free.
    void* convertFromCorvexArray(const cxArray* a) override {
        unsigned char flag = 0;
        if (a && cxIsChar(a)) {
            const std::string text = obdi::textOf(a);
            if (text != "on" && text != "off")
                obdi::raise("OBD:types:InvalidValue", "'" + text + "' is neither 'on' nor 'off'.");
            // The comparison stores exactly 1 or 0, which isEqual needs since it compares the raw
            // bytes.
            flag = text == "on";
        } else if (a && (cxIsNumeric(a) || cxIsLogical(a)) && cxGetNumberOfElements(a) == 1) {
            flag = cxGetScalar(a) != 0.0;
        } else {
            obdi::raise("OBD:types:InvalidValue", "'on' or 'off' was expected.");
        }
        auto* value = static_cast<unsigned char*>(hostBlock(1));
        *value = flag;
        return value;
    }
    cxArray* convertToCorvexArray(const void* v) override {
        // A null value is shown as "off" rather than raising an error.
        return cxCreateString(v && *static_cast<const unsigned char*>(v) ? "on" : "off");
    }
};

class NReals : public RecordType {
public:
    NReals() : RecordType("NReals") {}
    bool isEqual(const void* a, const void* b) const override {
        if (!a || !b) return a == b;
        const auto* x = static_cast<const NRealsValue*>(a);
        const auto* y = static_cast<const NRealsValue*>(b);
        // Counts are compared first so that the loop stays inside both arrays. Two empty records
        // are equal without their null element pointers being read, and a NaN element makes the
        // records unequal.
        if (x->count != y->count) return false;
        for (int k = 0; k < x->count; ++k)
            if (!(x->values[k] == y->values[k])) return false;
        return true;
    }
    void* copyValue(const void* v) const override {
        if (!v) return nullptr;
        const auto* from = static_cast<const NRealsValue*>(v);
        // Copies the elements as well as the record, so that each value can be freed without
        // touching the other.
        return make(from->values, from->count);
    }
    void freeValue(void* v) const override {
        // The elements go first, because the record holds the pointer to them; the null test
        // guards that read.
        if (v) utFree(static_cast<NRealsValue*>(v)->values);
        utFree(v);
    }
    void* convertFromCorvexArray(const cxArray* a) override {
        // Rows, columns, scalars and empty arrays pass: 1 x 5, 5 x 1 and 0 x 0 are taken, while 2
        // x 3 is refused.
        if (!a || !cxIsDouble(a) || cxIsComplex(a) || (cxGetM(a) > 1 && cxGetN(a) > 1))
            obdi::raise("OBD:types:InvalidValue", "A real double vector was expected.");
        return make(cxGetPr(a), static_cast<int>(cxGetNumberOfElements(a)));
    }
    cxArray* convertToCorvexArray(const void* v) override {
        const auto* value = static_cast<const NRealsValue*>(v);
        const int n = value ? value->count : 0;
        // The orientation is not stored, so a 5 x 1 array comes back as 1 x 5. A null or empty
        // value gives 0 x 0.
        cxArray* a = cxCreateDoubleMatrix(n ? 1 : 0, n, cxREAL);
        if (n) std::memcpy(cxGetPr(a), value->values, sizeof(double) * n);
        return a;
    }

private:
    static NRealsValue* make(const double* values, int count) {
        auto* value = static_cast<NRealsValue*>(hostBlock(sizeof(NRealsValue)));
        value->count = count;
        // With no elements the second block is skipped and values stays null from the zeroed
        // record. Three elements take a separate block of 24 bytes with 8-byte doubles.
        if (count > 0) {
            value->values = static_cast<double*>(hostBlock(sizeof(double) * count));
            std::memcpy(value->values, values, sizeof(double) * count);
        }
        return value;
    }
};

class CharString : public RecordType {
public:
    CharString() : RecordType("char string") {}
    bool isEqual(const void* a, const void* b) const override {
        if (!a || !b) return a == b;
        return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
    }
    void* copyValue(const void* v) const override { return v ? make(static_cast<const char*>(v)) : nullptr; }
    void freeValue(void* v) const override { utFree(v); }
    void* convertFromCorvexArray(const cxArray* a) override {
        if (!a || !cxIsChar(a)) obdi::raise("OBD:types:InvalidValue", "A character array was expected.");
        // The temporary string lives to the end of this statement, long enough for make to copy
        // it. An empty character array becomes a one-byte block holding the NUL.
        return make(obdi::textOf(a).c_str());
    }
    cxArray* convertToCorvexArray(const void* v) override {
        return cxCreateString(v ? static_cast<const char*>(v) : "");
    }

private:
    static char* make(const char* text) {
        const std::size_t n = std::strlen(text);
        auto* copy = static_cast<char*>(hostBlock(n + 1));
        // The extra byte carries the closing NUL along: "abc" copies four bytes.
        std::memcpy(copy, text, n + 1);
        return copy;
    }
};

// Each T has its own static, so the type is made and registered once, on the first request, and
// later calls return the same pointer.
template <class T>
OBDataType* registered() {
    static OBDataType* type = [] {
        auto* t = new T();
        OBTypeRepository::addType(t);
        // Looked up again instead of returning t: if the name was already taken, addType kept the
        // earlier type, and callers must get the one that lookups by name find.
        return OBTypeRepository::getType(t->getName(), true);
    }();
    return type;
}

}  // namespace

// Nothing here registers the three types ahead of time: each enters the repository when its own
// getType first runs, so that call has to come before a lookup by name.
OBDataType* OnOffBooleanType::getType() { return registered<OnOff>(); }
OBDataType* NRealsDataType::getType() { return registered<NReals>(); }
OBDataType* CharStringType::getType() { return registered<CharString>(); }
