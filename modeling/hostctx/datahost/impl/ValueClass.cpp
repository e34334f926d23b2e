// The class "DataManager.Value": its class object, construction and destruction, display,
// conversions, sharing, indexing and properties.
#include "hostctx/datahost/ValueClass.hpp"

#include <cctype>
#include <memory>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "datamgr/DataTypeRec.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "hostctx/Infos.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "hostctx/datahost/impl/DataHostInternal.hpp"

namespace data_manager {

// Exposes Value to the host as objects of one class. An OBInterface carries a heap copy of a
// Value: value_to_obinterface makes it, value_of gets it back or fails when the object is null or
// empty, and ValueObc::destroyObject deletes it. The method and property classes follow one path:
// they read the value through value_of, compute, and return either a plain host array or a new
// object. get_value_class builds the class object once and attaches them all, and it has to finish
// before value_interface_type or value_to_obinterface can use the class.
Value& value_of(void* object) {
    auto* o = static_cast<OBInterface*>(object);
    if (!o || !o->getObject()) fail("data_manager:value:InvalidValueType");
    return *static_cast<Value*>(o->getObject());
}

// Not for use in the method constructors below: they run inside the static initialiser of
// get_value_class, and entering that again is undefined in C++. They take the class as a parameter
// and ask OBInterfaceType for its type directly.
OBDataType* value_interface_type() { return OBInterfaceType::getType(get_value_class()); }

OBInterface* value_to_obinterface(Value const& v) {
    std::unique_ptr<Value> copy(new Value(v));
    auto* object = new OBInterface(copy.get(), get_value_class(), nullptr);
    // The unique_ptr lets go just after the OBInterface exists, so the copy is freed if the
    // constructor throws and is not freed twice if it succeeds.
    copy.release();
    object->setNoCycleDetectionFlag(true);
    object->setOwnedByHandles();
    return object;
}

namespace {

using ValueRef = std::unique_ptr<Value>;

// A signature of the class's methods: the arguments in order, then the result (none for null).
OBMethodSignature* signature(std::initializer_list<OBDataType*> arguments, OBDataType* result) {
    auto* s = new OBMethodSignature();
    for (OBDataType* t : arguments) s->addArgument(t, nullptr);
    if (result) s->addResult(result, nullptr);
    return s;
}

OBDataType* corvexArray() { return OBTypeRepository::getType("Corvex array", true); }

// A method info of the class: its name and signatures.
class ValueMethod : public pmc::MethodInfo {
public:
    ValueMethod(char const* name, std::initializer_list<OBMethodSignature*> signatures) {
        setName(name, true);
        for (OBMethodSignature* s : signatures) addMethodSignature(s);
    }
};

// The object gets its own copy of v, so callers may pass a value that is destroyed as soon as they
// return.
void returnObject(int* nlhs, void** out, Value const& v) {
    out[0] = value_to_obinterface(v);
    *nlhs = 1;
}

// ---- "disp"

void printUnit(Value const& v) { pmc::print_string(": " + v.getUnit().convertToString() + "\n\n"); }

// The host's own text of a 1 x 1 value: disp of its mat2str text, cut after its last
// character that is not white space, and a blank.
pmu::string scalarText(Value const& v) {
    pmc::CxCleaner cleaner;
    cxArray* in[] = {value_to_cxarray(cleaner, v)};
    cxArray* literal = nullptr;
    pmc::call_corvex(1, &literal, 1, in, "mat2str");
    // Arrays that come back from the host are handed to the cleaner at once, so they are freed
    // even if a later step throws.
    cleaner.addCxArray(literal);
    // The number passes through source text: a literal "0.5" becomes the command "disp(0.5)",
    // whose printed output evalc returns as a string instead of showing it.
    cxArray* command[] = {cleaner.createString("disp(" + pmc::cxarray_to_string(literal) + ")")};
    cxArray* printed = nullptr;
    pmc::call_corvex(1, &printed, 1, command, "evalc");
    cleaner.addCxArray(printed);
    pmu::string text = pmc::cxarray_to_string(printed);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text + " ";
}

class ValueDisplayMi : public ValueMethod {
public:
    explicit ValueDisplayMi(OBClass* cls)
        : ValueMethod("disp", {signature({OBInterfaceType::getType(cls)}, nullptr)}) {}
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        Value const& v = value_of(in[0]);
        pmu::Dimension const& d = v.getDimension();
        // The order of the cases matters. An unresolved value is handled first, from its dimension
        // alone, so its data is not read; a 2 by 3 one prints "    [ unresolved 2X3 ] ". Empty
        // comes next, and what is left after the scalar case goes to the matrix printer.
        if (!v.isResolved()) {
            char text[1024];
            pmu_snprintf(text, sizeof text, "    [ unresolved %luX%lu ] ", d.m(), d.n());
            pmc::print_string(text);
        } else if (d.isEmpty()) {
            pmc::print_string("    [] ");
        } else if (d.isScalar()) {
            pmc::print_string(scalarText(v));
        } else {
            // The printer gets a copy: the value's own data never passes to the host.
            pmc::CxCleaner cleaner;
            ioPrintMatrixCompact(value_to_cxarray(cleaner, v));
            pmc::print_string("    ");
        }
        // Each branch leaves its line open with a trailing blank, so the unit follows the number,
        // as in "[] : " and the unit text, and printUnit closes the display.
        printUnit(v);
    }
};

// ---- "logical"

class ValueLogicalMi : public ValueMethod {
public:
    explicit ValueLogicalMi(OBClass* cls)
        : ValueMethod("logical", {signature({OBInterfaceType::getType(cls)}, corvexArray())}) {}
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        Value const& v = value_of(in[0]);
        unsigned long const count = v.getDimension().getNumElements();
        void const* data = v.getGenericValue();
        if (v.getDataType() == pmu::DataTypeId::REAL) {
            auto const* x = static_cast<double const*>(data);
            // NaN is the one floating-point value that differs from itself, and it has no logical
            // counterpart. The scan runs before the result array is made, and just for REAL data.
            for (unsigned long k = 0; k < count; ++k)
                if (x[k] != x[k]) v.getContext().error("data_manager:value:CanNotConvertNanToLogical", "logical", "", "", "");
        }
        cxArray* a = cxCreateLogicalMatrix(v.getDimension().m(), v.getDimension().n());
        // An empty value skips the conversion and returns an empty logical matrix of the same
        // shape.
        if (count > 0) pmu::convert_data(count, v.getDataType(), data, pmu::DataTypeId::LOGICAL, cxGetLogicals(a));
        out[0] = a;
        *nlhs = 1;
    }
};

// ---- "value" and "cunit": the value in another unit

ValueRef convertedValue(Value const& v, unit_manager::UnitExpression const& unit, int nrhs,
                        void** in) {
    // Commensurability is tested before the conversion kind is read, so with both wrong the unit
    // error is the one reported.
    if (!v.getUnit().commensurate(unit))
        v.getContext().error("data_manager:value:InvalidUnitConversion", v.getUnit().convertToString(),
                             unit.convertToString(), "", "");
    bool affine = true;
    // The count includes the object itself: in[0] is the value, in[1] the unit, and in[2] exists
    // just for the three-argument signature. Without it the conversion is affine.
    if (nrhs > 2) {
        std::string const& kind = *static_cast<std::string const*>(in[2]);
        if (kind == "linear")
            affine = false;
        else if (kind != "affine")
            v.getContext().error("data_manager:value:UnknownConversionType", pmu::string(kind.c_str()), "", "", "");
    }
    // The record describes the target: element type and dimension stay those of v, and just the
    // unit changes. The new value belongs to the returned ValueRef.
    DataTypeRec const rec(v.getContext(), v.getDataType(), v.getDimension(), unit);
    return ValueRef(v.createConvertedValue(rec, affine));
}

class ValueValueMi : public ValueMethod {
public:
    explicit ValueValueMi(OBClass* cls)
        : ValueMethod("value",
                      {signature({OBInterfaceType::getType(cls), get_unit_type()}, corvexArray()),
                       signature({OBInterfaceType::getType(cls), get_unit_type(), StringType::getType()},
                                 corvexArray())}) {}
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        ValueRef const c = convertedValue(value_of(in[0]), *static_cast<unit_manager::UnitExpression*>(in[1]), nrhs, in);
        // The result is made without a cleaner because it is handed to the host. Its elements are
        // copied out of c, which is freed on return; the unit is dropped, as a plain array cannot
        // carry one.
        cxArray* a = new_host_matrix(c->getDataType(), c->getDimension());
        put_host_elements(a, c->getDataType(), c->getGenericValue(), c->getDimension().getNumElements());
        out[0] = a;
        *nlhs = 1;
    }
};

class ValueCunitMi : public ValueMethod {
public:
    // Takes the same arguments as "value" and converts the same way, but returns an object, so the
    // new unit stays attached to the numbers.
    explicit ValueCunitMi(OBClass* cls)
        : ValueMethod("cunit", {signature({OBInterfaceType::getType(cls), get_unit_type()},
                                          OBInterfaceType::getType(cls)),
                                signature({OBInterfaceType::getType(cls), get_unit_type(), StringType::getType()},
                                          OBInterfaceType::getType(cls))}) {}
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        ValueRef const c = convertedValue(value_of(in[0]), *static_cast<unit_manager::UnitExpression*>(in[1]), nrhs, in);
        returnObject(nlhs, out, *c);
    }
};

// ---- "linear" and "affine": the value in the fundamental expression of its unit

class ValueConversionMi : public ValueMethod {
public:
    using Member = Value* (Value::*)() const;
    // One class serves both names: the member pointer chooses between Value::linear and
    // Value::affine, and the rest of the call is the same.
    ValueConversionMi(OBClass* cls, char const* name, Member member)
        : ValueMethod(name, {signature({OBInterfaceType::getType(cls)}, OBInterfaceType::getType(cls))}),
          fMember(member) {}
    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        // The member returns a new Value that this method owns; returnObject copies it, and the
        // ValueRef frees the original.
        ValueRef const c((value_of(in[0]).*fMember)());
        returnObject(nlhs, out, *c);
    }

private:
    Member fMember;
};

// ---- "share"

class ValueShareMi : public ValueMethod {
public:
    explicit ValueShareMi(OBClass* cls)
        : ValueMethod("share", {signature({OBInterfaceType::getType(cls), get_value_type()}, nullptr)}) {}
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        // The second argument has the type "ValueType" rather than the class's interface type, so
        // it arrives as a Value made from an object, a {data, unit} pair or a plain array. There
        // is no result, and the outputs are left untouched.
        value_of(in[0]).share(*static_cast<Value*>(in[1]));
    }
};

// ---- "end" and "subsref"

class ValueEndMi : public pmc::EndMi {
public:
    explicit ValueEndMi(OBClass* cls) : EndMi(cls) {}
    pmu::Dimension getDimension(OBInterface* object) override {
        return value_of(object).getDimension();
    }
};

class ValueSubsRefMi : public pmc::SubsRefMi {
public:
    explicit ValueSubsRefMi(OBClass* cls) : SubsRefMi(cls) {}
    pmu::Dimension getDimension(OBInterface* object) override {
        return value_of(object).getDimension();
    }
    OBInterface* indexElements(OBInterface* object, pmu::SubsRef const& subscript) override {
        // The indexed part becomes a Value in a new object, so the result has its own lifetime and
        // does not depend on the object that was indexed.
        return value_to_obinterface(Value(value_of(object), subscript));
    }
};

// ---- properties: both read-only, their values owned by the object's value

class ValueProperty : public pmc::PropInfo {
public:
    ValueProperty(char const* name, OBDataType* type) {
        setName(name, true);
        setDataType(type);
        setAccess("PublicGet", true);
        setAccess("PublicSet", false);
    }
    // Left empty because public setting is switched off in the constructor; a call that still gets
    // here changes nothing.
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
};

class ParamUnitPi : public ValueProperty {
public:
    ParamUnitPi() : ValueProperty("unit", get_unit_type()) {}
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        // An object without a value yields a null unit, which the "PmUnit" type turns into the
        // text "1". Otherwise the pointer leads into the object's value: it must not be freed and
        // is good just as long as that value.
        if (!object || !object->getObject()) return nullptr;
        return const_cast<unit_manager::UnitExpression*>(&value_of(object).getUnit());
    }
};

class ValueDefaultPi : public ValueProperty {
public:
    ValueDefaultPi() : ValueProperty("default", get_value_type()) {}
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        // Points into the attributes of the object's value, so the caller must not free it. A
        // missing value fails in value_of instead of giving null.
        return const_cast<Value*>(&value_of(object).getAttributes().getDefaultValue());
    }
};

// ---- construction

Value constructed(OBMethodSignature* signature, int nrhs, void** in) {
    Context const& context = *get_kq_context();
    // Data types are compared by address, which works because each get_..._type function returns
    // one static instance. A record carries type, dimension and unit but no data, so the value
    // starts out unresolved.
    if (nrhs == 1 && signature && signature->getArgumentType(0) == get_data_type_rec_type()) {
        auto const& rec = *static_cast<DataTypeRec const*>(in[0]);
        return Value(context, ValueTraitId::UNRESOLVED, rec.getDataType(), rec.getDimension(),
                     rec.getUnit(), nullptr);
    }
    if (nrhs == 2 && signature && signature->getArgumentType(1) == get_unit_type()) {
        auto const* a = static_cast<cxArray const*>(in[0]);
        // This check must come before value_of_plain_array, which takes the type and the elements
        // without testing them again. A null array is refused here as well, hence the "null" text
        // in the message.
        if (!is_plain_value_array(a))
            fail("data_manager:value:UnsupportedArrayClass", a ? cxGetClassName(a) : "null");
        return value_of_plain_array(context, a, *static_cast<unit_manager::UnitExpression const*>(in[1]));
    }
    fail("data_manager:value:InvalidConstructorArguments", pmu::string(std::to_string(nrhs).c_str()));
}

}  // namespace

// ---- the class object

ValueObc::ValueObc() {
    setName("Value", true);
    // The two forms that constructed recognises: it looks for the unit type at argument 1 of this
    // one and the record type at argument 0 of the next. A new signature needs a matching branch
    // there, or it ends in InvalidConstructorArguments.
    addConstructorSignature(signature({corvexArray(), get_unit_type()}, nullptr));
    addConstructorSignature(signature({get_data_type_rec_type()}, nullptr));
}

ValueObc::~ValueObc() = default;

OBInterface* ValueObc::createObject(OBDatabaseClient* client) {
    // No signature and no arguments match neither form, so this overload ends in the
    // InvalidConstructorArguments error.
    return createObject(client, nullptr, 0, nullptr);
}

OBInterface* ValueObc::createObject(OBDatabaseClient*, OBMethodSignature* signature, int nrhs,
                                    void** in) {
    try {
        return value_to_obinterface(constructed(signature, nrhs, in));
    } catch (pmu::Exception const& e) {
        // Library exceptions go through ExceptionSupport on their way to the host; other exception
        // types are not caught here.
        pmc::ExceptionSupport::rethrow(e);
    }
}

int ValueObc::isAbstractClass() const { return 0; }
int ValueObc::isSealedClass() const { return 0; }

void ValueObc::destroyObject(OBInterface* object) {
    // Frees the copy that value_to_obinterface made, not the OBInterface itself. An object whose
    // value is null is fine, since deleting null does nothing.
    if (object) delete static_cast<Value*>(object->getObject());
}

ValueObc* get_value_class() {
    // Built on the first call and kept for the process. The methods receive c because calling
    // get_value_class again from in here would enter this initialiser a second time.
    static ValueObc* const cls = [] {
        auto* c = new ValueObc();
        c->addMethod(new ValueDisplayMi(c));
        c->addMethod(make_check_method(c));
        c->addMethod(new ValueLogicalMi(c));
        c->addMethod(make_subsasgn_method(c));
        c->addMethod(new ValueSubsRefMi(c));
        c->addMethod(new ValueEndMi(c));
        c->addMethod(new ValueValueMi(c));
        c->addProperty(new ParamUnitPi());
        c->addProperty(new ValueDefaultPi());
        // Adds one method per operator id from 0 up to NUM_OPERATORS - 1, so make_operator_method
        // has to handle every id in that range.
        for (int op = 0; op < ValueOpId::NUM_OPERATORS; ++op)
            c->addMethod(make_operator_method(static_cast<ValueOpId::Type>(op), c));
        c->addMethod(new ValueConversionMi(c, "linear", &Value::linear));
        c->addMethod(new ValueConversionMi(c, "affine", &Value::affine));
        c->addMethod(new ValueCunitMi(c));
        c->addMethod(new ValueShareMi(c));
        // Registered last, so the application is given the class with its methods and properties
        // already in place.
        get_application()->addClass(c);
        return c;
    }();
    return cls;
}

namespace {

// Made when the library loads, with its three data types.
ValueObc* const gValueClass = get_value_class();

}  // namespace

}  // namespace data_manager
