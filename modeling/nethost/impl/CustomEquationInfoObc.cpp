// The host class "CustomEquationInfo".
#include "nethost/CustomEquationInfoObc.hpp"

#include <string>

#include "coreutil/Exception.hpp"
#include "hostctx/DataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/impl/HostObjectSupport.hpp"

namespace network_engine {

namespace {

// Makes the custom equation declaration record available to the host as a class whose objects are
// constructed from a name and then filled through the parameter, variable and time methods. Each
// method's signature starts with the host object itself, so its invoke finds the object in slot 0
// and further arguments from slot 1. The invoke resolves that object to the native record and
// passes the declared item on. The host object carries the record from construct until
// destroyObject deletes it.
OBMethodSignature* signatureOf(OBClass* cls, std::initializer_list<OBDataType*> further) {
    auto* s = new OBMethodSignature;
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    for (OBDataType* t : further) s->addArgument(t, nullptr);
    return s;
}

pmu::string const& nameOf(void const* value) { return *static_cast<pmu::string const*>(value); }

CustomEquationInfo& recordOf(void** in) {
    return live_object<CustomEquationInfo>(custom_equation_info_of, in, 0, "custom equation declaration");
}

class AddParameterMi : public pmc::MethodInfo {
public:
    explicit AddParameterMi(OBClass* cls) {
        setName("parameter", true);
        addMethodSignature(signatureOf(cls, {pmc::get_string_type()}));
    }
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override { recordOf(in).addParameter(nameOf(in[1])); }
};

class AddVariableMi : public pmc::MethodInfo {
public:
    explicit AddVariableMi(OBClass* cls) {
        setName("variable", true);
        addMethodSignature(signatureOf(cls, {pmc::get_string_type(), OBTypeRepository::getType("int", true)}));
    }
    // Element numbers count from 1: a number below would make the block read before the
    // variable's first element.
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override {
        CustomEquationInfo& record = recordOf(in);
        int32_t const number = *static_cast<int const*>(in[2]);
        if (number < 1)
            throw pmu::MessageException("network_engine:custom_equation_info:InvalidElementNumber",
                                        pmu::string(std::to_string(number).c_str()), nameOf(in[1]), "", "");
        // The record counts elements from 0, so host element 1 is stored as 0 and element 3 as 2.
        // The check above keeps the result from going negative.
        record.addVariable(nameOf(in[1]), static_cast<int64_t>(number) - 1);
    }
};

class AddTimeMi : public pmc::MethodInfo {
public:
    explicit AddTimeMi(OBClass* cls) {
        setName("time", true);
        addMethodSignature(signatureOf(cls, {}));
    }
    void invoke(OBMethodSignature*, int*, void**, int, void** in) override { recordOf(in).addTime(); }
};

}  // namespace

CustomEquationInfoObc::CustomEquationInfoObc() : NamedConstructionObc("CustomEquationInfo", pmc::get_string_type()) {}

CustomEquationInfoObc* CustomEquationInfoObc::get() {
    // The initializer runs once, on the first call, so the class and its three methods are
    // registered a single time however often get() is called.
    static CustomEquationInfoObc* cls = [] {
        auto* c = new CustomEquationInfoObc;
        c->addMethod(new AddParameterMi(c));
        c->addMethod(new AddVariableMi(c));
        c->addMethod(new AddTimeMi(c));
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

OBInterface* CustomEquationInfoObc::construct(void const* name) {
    return make_kernel_host_object(new CustomEquationInfo(*static_cast<pmu::string const*>(name)), this);
}

void CustomEquationInfoObc::destroyObject(OBInterface* object) {
    if (!object) return;
    delete static_cast<CustomEquationInfo*>(object->getObject());
    // Clearing the pointer makes a later custom_equation_info_of on this object return null
    // instead of a deleted record.
    object->setObject(nullptr);
}

CustomEquationInfo* custom_equation_info_of(OBInterface* object) {
    // The cast below is unchecked, so the class test must come first; a null object or one of a
    // foreign class gives null.
    if (!object || !object->getClass() || !object->getClass()->isSubclassOf(CustomEquationInfoObc::get()))
        return nullptr;
    return static_cast<CustomEquationInfo*>(object->getObject());
}

namespace {

// Initializing this constant registers the class when the module is loaded, before any caller asks
// for it.
CustomEquationInfoObc* const loaded = CustomEquationInfoObc::get();

}  // namespace

}  // namespace network_engine
