// Fuzzes the parsers of the mechanics blocks' evaluated dialog values (texts, booleans,
// enumerations, numbers, vectors) through a block schema.
//
// The first input byte picks the field's parser (mod 8): string, true/false, on/off, the
// enumeration {"Base", "Follower", "World"}, double, integer, 3-vector, vector of any length.
// The next byte picks the host value's form (mod 4):
//   0 a text of the remaining bytes;
//   1 an m x n double array, m and n the next bytes mod 5, its elements 8 bytes each;
//   2 an m x n int32 array likewise, 4 bytes each;
//   3 a logical scalar, a cell or an empty array, by the next byte mod 3.
// Missing bytes read as 0. A bad value is the field's ErrExcept; an integer outside the signed
// 32-bit range is the host's conversion error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/StaticData.hpp"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : fData(data), fSize(size) {}
    uint8_t next() { return fPos < fSize ? fData[fPos++] : 0; }
    void bytes(void* out, std::size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        for (std::size_t k = 0; k < n; ++k) o[k] = next();
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(fData + fPos), fSize - fPos);
        fPos = fSize;
        return s;
    }

private:
    const uint8_t* fData;
    std::size_t fSize;
    std::size_t fPos = 0;
};

cxArray* value(Reader& in) {
    switch (in.next() % 4) {
        case 0: return cxCreateString(in.rest().c_str());
        case 1: {
            const std::size_t m = in.next() % 5, n = in.next() % 5;
            cxArray* a = cxCreateDoubleMatrix(m, n, cxREAL);
            for (std::size_t k = 0; k < m * n; ++k) in.bytes(&cxGetPr(a)[k], sizeof(double));
            return a;
        }
        case 2: {
            const std::size_t m = in.next() % 5, n = in.next() % 5;
            cxArray* a = cxCreateNumericMatrix(m, n, cxINT32_CLASS, cxREAL);
            for (std::size_t k = 0; k < m * n; ++k)
                in.bytes(static_cast<int32_t*>(cxGetData(a)) + k, sizeof(int32_t));
            return a;
        }
        default:
            switch (in.next() % 3) {
                case 0: return cxCreateLogicalScalar(true);
                case 1: return cxCreateCellMatrix(1, 2);
                default: return cxCreateDoubleMatrix(0, 0, cxREAL);
            }
    }
}

const StaticParameter* parser(unsigned k) {
    static EnumStrParameter* enumeration = [] {
        auto* e = new EnumStrParameter();
        e->addValue("Base", 0);
        e->addValue("Follower", 1);
        e->addValue("World", 2);
        return e;
    }();
    static DoubleArrayParameter* vector3 = DoubleArrayParameter::create(3);
    static DoubleArrayParameter* anyLength = DoubleArrayParameter::create(DoubleArrayParameter::kAnyLength);
    switch (k % 8) {
        case 0: return StringParameter::getInstance();
        case 1: return TrueFalseBooleanParameter::getInstance();
        case 2: return OnOffBooleanParameter::getInstance();
        case 3: return enumeration;
        case 4: return DoubleParameter::getInstance();
        case 5: return IntegerParameter::getInstance();
        case 6: return vector3;
        default: return anyLength;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Reader in(data, size);
    StaticSchema schema;
    schema.addField("ClassName", 0, StringParameter::getInstance(), CC_GenericError, "class");
    schema.addField("Field", 2, parser(in.next()), CC_GenericError, "field");
    cxArray* className = cxCreateString("Body");
    cxArray* field = value(in);
    ParameterValueMap values;
    values[pmu::string("ClassName")] = className;
    values[pmu::string("Field")] = field;
    try {
        CompoundStaticData* result = schema.createStaticData(values);
        pmu::MD5 md5;
        result->addToChecksum(md5);
        delete result;
    } catch (ErrExcept* e) {
        if (e->getId() != CC_GenericError) __builtin_trap();
        delete e;
    } catch (const Vantrell::KqException::KqExceptionEnvelope&) {
        // The host's numeric-conversion error of an integer out of range.
    }
    cxDestroyArray(className);
    cxDestroyArray(field);
    return 0;
}
