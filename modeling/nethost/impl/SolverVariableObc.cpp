// The host class "SolverVariable".
#include "nethost/SolverVariableObc.hpp"

#include "datamgr/Value.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "nethost/Application.hpp"

namespace network_engine {

namespace {

// Lets the host read and change the initial value of a solver variable. The object holds the
// variable's address, not a copy, so the variable must outlive it and a write through the property
// changes the variable itself. Reads hand out a separate copy, which release frees.
SolverVariable* variableOf(OBInterface* object) {
    return object ? static_cast<SolverVariable*>(object->getObject()) : nullptr;
}

// The initial value of the variable, copied out through the value type.
class VariableInitialConditionPi : public pmc::PropInfo {
public:
    VariableInitialConditionPi() {
        setName("initial_condition", true);
        setDataType(data_manager::get_value_type());
    }
    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        SolverVariable* variable = variableOf(object);
        // Copying through the data type lets release free the result with the same type, leaving
        // the variable's stored value untouched.
        return variable ? getDataType()->copyValue(&variable->getInfo().getInitialValue()) : nullptr;
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        SolverVariable* variable = variableOf(object);
        // A missing variable or a null value leaves everything as it was, without an error.
        if (variable && value)
            variable->getInfo().setInitialValue(*static_cast<data_manager::Value const*>(value), true);
    }
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        if (value) getDataType()->freeValue(value);
    }
};

}  // namespace

SolverVariableObc::SolverVariableObc()
    : LibraryMadeObc("SolverVariable", "In SolverVariableObc::createClassSpecificObject.",
                     "nek_construction/nek_solvervariableobc", 138) {}

SolverVariableObc* SolverVariableObc::get() {
    static SolverVariableObc* cls = [] {
        auto* c = new SolverVariableObc;
        // The method and the property are added before the class is registered, so the application
        // receives it complete.
        c->addMethod(new DisplayMi(c));
        c->addProperty(new VariableInitialConditionPi);
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

OBInterface* get_solver_variable_interface(SolverVariable& variable) {
    OBInterface* object = make_kernel_host_object(&variable, SolverVariableObc::get());
    object->setOwnedByHandles();
    return object;
}

}  // namespace network_engine
