// The data types "DataTypeRec", "PmUnit" and "ValueType".
#include "hostctx/datahost/HostDataTypes.hpp"

#include <cstring>
#include <memory>

#include "coreutil/Exception.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "hostctx/datahost/ValueClass.hpp"
#include "hostctx/datahost/impl/DataHostInternal.hpp"
#include "units/Parser.hpp"

namespace data_manager {

namespace {

// What the three types answer alike; T is a family class (family allocator, copyable).
template <class T>
class HostDataType : public OBDataType, public pmc::CorvexConversion {
public:
    explicit HostDataType(char const* name) : fName(name) {}
    char const* getName() const override { return fName; }
    void* copyValue(void const* v) const override {
        return v ? new T(*static_cast<T const*>(v)) : nullptr;
    }
    void freeValue(void* v) const override { delete static_cast<T*>(v); }
    ::CorvexConversion* getCorvexConversion() const override {
        return const_cast<HostDataType*>(this);
    }

protected:
    // Equal contents for two values, the same pointer otherwise.
    static bool equalValues(void const* a, void const* b) {
        if (!a || !b) return a == b;
        return *static_cast<T const*>(a) == *static_cast<T const*>(b);
    }

private:
    char const* fName;
};

// A value of one of the library's or libhostctx's types, freed by that type when it goes.
class TypedValue {
public:
    TypedValue(OBDataType* type, void* value) : fType(type), fValue(value) {}
    ~TypedValue() {
        if (fValue) fType->freeValue(fValue);
    }
    TypedValue(TypedValue const&) = delete;
    TypedValue& operator=(TypedValue const&) = delete;
    template <class T>
    T const& as() const { return *static_cast<T const*>(fValue); }

private:
    OBDataType* fType;
    void* fValue;
};

TypedValue fromArray(OBDataType* type, cxArray const* a) {
    return TypedValue(type, type->getCorvexConversion()->convertFromCorvexArray(a));
}

cxArray* toArray(OBDataType* type, void const* value) {
    return type->getCorvexConversion()->convertToCorvexArray(value);
}

// Owns a host array until it is given away.
struct ArrayOwner {
    cxArray* a;
    ~ArrayOwner() { cxDestroyArray(a); }
    cxArray* release() {
        cxArray* r = a;
        a = nullptr;
        return r;
    }
};

// ---- "DataTypeRec"

[[noreturn]] void invalidRecord() { fail("data_manager:data_type_rec:InvalidDataTypeRec"); }

class DataTypeRecType : public HostDataType<DataTypeRec> {
public:
    DataTypeRecType() : HostDataType("DataTypeRec") {}
    bool isEqual(void const* a, void const* b) const override { return equalValues(a, b); }

    cxArray* valueToArray(void const* value) override {
        if (!value) invalidRecord();
        auto const& rec = *static_cast<DataTypeRec const*>(value);
        char const* names[] = {"type", "dimension", "unit"};
        ArrayOwner s{pmc::create_cxarray_struct(1, 1, 3, names)};
        int const type = rec.getDataType();
        ArrayOwner fields[3] = {
            {toArray(pmc::get_data_type_type(), &type)},
            {rec.isVariable() ? pmc::string_to_cxarray("variable")
                              : toArray(pmc::get_dimension_type(), &rec.getDimension())},
            {toArray(get_unit_type(), &rec.getUnit())}};
        for (unsigned long f = 0; f < 3; ++f) pmc::cxarray_set_field_by_number(s.a, 0, f, fields[f].release());
        return s.release();
    }

    void* arrayToValue(cxArray const* a) override {
        if (!a || (cxGetClassID(a) != cxSTRUCT_CLASS && cxGetClassID(a) != cxOBJECT_CLASS) ||
            cxGetNumberOfElements(a) != 1)
            invalidRecord();
        // Only a struct carries fields here: an object array has none to read.
        cxArray const* fields[3] = {nullptr, nullptr, nullptr};
        char const* names[] = {"type", "dimension", "unit"};
        for (int f = 0; f < 3; ++f) {
            fields[f] = cxIsStruct(a) ? cxGetField(a, 0, names[f]) : nullptr;
            if (!fields[f]) invalidRecord();
        }
        TypedValue const type = fromArray(pmc::get_data_type_type(), fields[0]);
        bool variable = false;
        std::unique_ptr<TypedValue> dimension;
        if (cxIsChar(fields[1])) {
            if (pmc::cxarray_to_string(fields[1]) != "variable") invalidRecord();
            variable = true;
        } else {
            dimension = std::make_unique<TypedValue>(
                pmc::get_dimension_type(),
                pmc::get_dimension_type()->getCorvexConversion()->convertFromCorvexArray(fields[1]));
        }
        TypedValue const unit = fromArray(get_unit_type(), fields[2]);
        auto const elementType = static_cast<pmu::DataTypeId::Type>(type.as<int>());
        Context const& context = *get_kq_context();
        auto const& u = unit.as<unit_manager::UnitExpression>();
        if (variable) return new DataTypeRec(context, elementType, u);
        return new DataTypeRec(context, elementType, dimension->as<pmu::Dimension>(), u);
    }
};

// ---- "PmUnit"

class UnitType : public HostDataType<unit_manager::UnitExpression> {
public:
    UnitType() : HostDataType("PmUnit") {}
    bool isEqual(void const* a, void const* b) const override { return equalValues(a, b); }

    cxArray* valueToArray(void const* value) override {
        if (!value) return pmc::string_to_cxarray("1");
        return pmc::string_to_cxarray(
            static_cast<unit_manager::UnitExpression const*>(value)->convertToString());
    }

    void* arrayToValue(cxArray const* a) override {
        pmu::string const text = pmc::cxarray_to_string(a);
        // Made on first use (which may run the unit registries) and kept for the process.
        static unit_manager::Parser* const parser = get_unit_context()->createParser();
        return new unit_manager::UnitExpression(parser->parse(text));
    }
};

// ---- "ValueType"

[[noreturn]] void invalidValue() { fail("data_manager:value:InvalidValueType"); }

// Pairs nest ({{data, unit}, unit}); a deeper nesting than any value needs is refused before
// it could exhaust the stack.
constexpr int kMaxPairDepth = 32;

Value dispatch(cxArray const* a, int depth = 0);

Value cellPair(cxArray const* a, int depth) {
    if (cxGetNumberOfElements(a) != 2 || depth >= kMaxPairDepth) invalidValue();
    Value const data = dispatch(cxGetCell(a, 0), depth + 1);
    TypedValue const unit = fromArray(get_unit_type(), cxGetCell(a, 1));
    // The unit takes the place of the data's own; the numbers are not converted.
    return Value(*get_kq_context(), ValueTraitId::RESOLVED, data.getDataType(),
                 data.getDimension(), unit.as<unit_manager::UnitExpression>(),
                 data.getGenericValue());
}

Value plainArray(cxArray const* a, int) {
    if (!is_plain_value_array(a)) invalidValue();
    Context const& context = *get_kq_context();
    return value_of_plain_array(context, a, context.getUnitContext().getOne());
}

// A host form of a value: an object of the class, a {data, unit} pair or a plain array.
Value dispatch(cxArray const* a, int depth) {
    if (!a) invalidValue();
    static pmu::string const* const className = new pmu::string("DataManager.Value");
    if (*className == cxGetClassName(a)) {
        // The interface is the handle's: nothing to give back.
        auto* object = static_cast<OBInterface*>(
            value_interface_type()->getCorvexConversion()->convertFromCorvexArray(a));
        if (!object || !object->getObject()) invalidValue();
        return value_of(object);
    }
    using Form = Value (*)(cxArray const*, int);
    // Built once: the cell class and the classes of the five element types.
    static pmu::map<int, Form> const* const table = [] {
        auto* t = new pmu::map<int, Form>();
        (*t)[cxCELL_CLASS] = &cellPair;
        for (int type = 0; type <= 4; ++type)
            (*t)[pmc::type_id_to_cxclassid(static_cast<pmu::DataTypeId::Type>(type))] = &plainArray;
        return t;
    }();
    auto it = table->find(cxGetClassID(a));
    if (it == table->end()) invalidValue();
    return it->second(a, depth);
}

class ValueType : public HostDataType<Value> {
public:
    ValueType() : HostDataType("ValueType") {}
    bool isEqual(void const* a, void const* b) const override { return a == b; }

    cxArray* valueToArray(void const* value) override {
        OBInterface* object =
            value ? value_to_obinterface(*static_cast<Value const*>(value))
                  : value_to_obinterface(Value(*get_kq_context(), ValueTraitId::RESOLVED,
                                               pmu::DataTypeId::REAL, pmu::Dimension(0, 0)));
        cxArray* handle = nullptr;
        try {
            handle = toArray(value_interface_type(), object);
        } catch (...) {
            OBInterface::dispose(object);
            throw;
        }
        // The handle holds the object from now on.
        OBInterface::dispose(object);
        return handle;
    }

    void* arrayToValue(cxArray const* a) override {
        if (!a) return nullptr;
        return new Value(dispatch(a));
    }
};

OBDataType* registered(OBDataType* type) {
    OBTypeRepository::addType(type);
    return type;
}

}  // namespace

// Each made and registered on first use, and kept for the process.
OBDataType* get_data_type_rec_type() {
    static OBDataType* const type = registered(new DataTypeRecType());
    return type;
}

OBDataType* get_unit_type() {
    static OBDataType* const type = registered(new UnitType());
    return type;
}

OBDataType* get_value_type() {
    static OBDataType* const type = registered(new ValueType());
    return type;
}

}  // namespace data_manager
