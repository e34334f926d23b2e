// Fuzzes the parsers of the mechanics blocks' evaluated dialog values (texts, booleans,
// enumerations, numbers, vectors) through a block schema.
//
// The first input byte picks the field's parser (mod 8): string, true/false, on/off, the
// enumeration {"Base", "Follower", "World"}, double, integer, 3-vector, vector of any length.
// The rest is the host value (pmfuzz::hostValue). A bad value is the field's ErrExcept; an
// integer outside the signed 32-bit range is the host's conversion error.
#include <cstddef>
#include <cstdint>

#include "HostValueInput.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/StaticData.hpp"

namespace {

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
    pmfuzz::ByteReader in(data, size);
    StaticSchema schema;
    schema.addField("ClassName", 0, StringParameter::getInstance(), CC_GenericError, "class");
    schema.addField("Field", 2, parser(in.next()), CC_GenericError, "field");
    cxArray* className = cxCreateString("Body");
    cxArray* field = pmfuzz::hostValue(in);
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
