// The properties of the static-output host classes, whose objects are plain records of an
// Output type: its text "name", and fixed numbers of doubles read through an accessor and shown
// through a data type whose values are double arrays.
#ifndef MECH_DATA_IMPL_STATICOUTPUTPROPERTIES_HPP
#define MECH_DATA_IMPL_STATICOUTPUTPROPERTIES_HPP

#include <cstddef>
#include <cstring>
#include <string>

#include "corvex/obd.hpp"

namespace mechhost {

template <class Output>
Output* outputOf(OBInterface* object) {
    return object ? static_cast<Output*>(object->getObject()) : nullptr;
}

template <class Output>
class OutputNameProperty : public OBPropInfoTemplate {
public:
    OutputNameProperty() : OBPropInfoTemplate("Name", StringType::getType()) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        Output* out = outputOf<Output>(object);
        return out ? new std::string(out->name) : nullptr;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        Output* out = outputOf<Output>(object);
        if (out && value) out->name = *static_cast<std::string*>(value);
    }
};

template <class Output>
class OutputValuesProperty : public OBPropInfoTemplate {
public:
    using Access = double* (*)(Output&);
    OutputValuesProperty(const char* name, OBDataType* type, Access field, std::size_t count)
        : OBPropInfoTemplate(name, type), fField(field), fCount(count) {}
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        Output* out = outputOf<Output>(object);
        return out ? getDataType()->copyValue(fField(*out)) : nullptr;
    }
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        Output* out = outputOf<Output>(object);
        if (out && value) std::memcpy(fField(*out), value, fCount * sizeof(double));
    }

private:
    Access fField;
    std::size_t fCount;
};

}  // namespace mechhost

#endif
