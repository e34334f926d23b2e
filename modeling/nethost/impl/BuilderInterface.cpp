// The builder interface of compiled equation libraries: thirteen C functions over the kernel's
// element builder, equation groups and equations. Each handle stands for the kernel object it
// was made from; errors the kernel or the data manager raise inside a call pass through the
// library's frames (generated libraries are built with -fexceptions) to the caller of the
// library's set-up function.
#include <string>

#include "coreutil/String.hpp"
#include "coreutil/Exception.hpp"
#include "datamgr/Value.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
// After the kernel's headers: their method ids stand. The functions are the library's exports.
#pragma GCC visibility push(default)
#include "ne_kqi_pub.h"
#pragma GCC visibility pop

namespace {

using network_engine::Equation;
using network_engine::EquationGroup;
using network_engine::EquationGroupInfo;
using network_engine::LibraryElementBuilder;
using network_engine::SolverVariable;
using network_engine::VariableElement;

LibraryElementBuilder* builderOf(NeLibraryElementBuilder* b) {
    return reinterpret_cast<LibraryElementBuilder*>(b);
}
EquationGroup* groupOf(NeEquationGroup* g) { return reinterpret_cast<EquationGroup*>(g); }
Equation* equationOf(NeEquation* e) { return reinterpret_cast<Equation*>(e); }
VariableElement const* elementOf(NeVariableElement const* e) {
    return reinterpret_cast<VariableElement const*>(e);
}
EquationGroupInfo const* infoOf(NeElementEquationGroupInfo const* i) {
    return reinterpret_cast<EquationGroupInfo const*>(i);
}
NeVariableElement const* handleOf(VariableElement const* e) {
    return reinterpret_cast<NeVariableElement const*>(e);
}

data_manager::Value const* parameterOf(NeElementEquationGroupInfo const* info, char const* name) {
    return info && name ? infoOf(info)->getParameterValue(pmu::string(name)) : nullptr;
}

}  // namespace

extern "C" {

NeVariableElement const* ne_builder_get_time(NeLibraryElementBuilder* builder) {
    if (!builder) return nullptr;
    SolverVariable* time = builderOf(builder)->getTime();
    return time ? handleOf(time->getElement(0)) : nullptr;
}

NeEquationGroup* ne_builder_add_group(NeLibraryElementBuilder* builder) {
    if (!builder) return nullptr;
    return reinterpret_cast<NeEquationGroup*>(builderOf(builder)->addEquationGroup());
}

NeVariableElement const* ne_builder_get_element_variable(NeLibraryElementBuilder* builder,
                                                         char const* name, uint64_t index) {
    if (!builder || !name) return nullptr;
    SolverVariable* variable = builderOf(builder)->getVariable(pmu::string(name));
    if (!variable || index >= variable->getDimension().getNumElements()) return nullptr;
    return handleOf(variable->getElement(static_cast<std::size_t>(index)));
}

void ne_eqn_group_add_input(NeEquationGroup* group, NeVariableElement const* element) {
    if (!group) return;
    if (element) groupOf(group)->addInput(elementOf(element));
    else groupOf(group)->addTimeInput();
}

void ne_eqn_group_set_setup_cleanup_fcn(NeEquationGroup* group, NeEqGroupSetupFcn setup,
                                        NeEqGroupCleanupFcn cleanup) {
    if (!group) return;
    // The set-up function receives the kernel's group info, the handle of it.
    groupOf(group)->setSetupCleanupFunctions(reinterpret_cast<EquationGroup::SetupFunction>(setup),
                                             cleanup);
}

void ne_eqn_group_set_method(NeEquationGroup* group, int32_t id, NeEqMethod method) {
    if (group) groupOf(group)->setMethod(static_cast<NeEqGroupMethodIdTag>(id), method);
}

void ne_eqn_group_set_method_size(NeEquationGroup* group, int32_t id, uint32_t size) {
    if (group)
        groupOf(group)->setMethodSize(static_cast<NeEqGroupMethodIdTag>(id),
                                      static_cast<std::size_t>(size));
}

NeEquation* ne_eqn_group_add_equation(NeEquationGroup* group) {
    if (!group) return nullptr;
    return reinterpret_cast<NeEquation*>(&groupOf(group)->addEquation());
}

void ne_eqn_set_m(NeEquation* equation, uint32_t m) {
    if (equation) equationOf(equation)->setDifferentialInput(static_cast<std::size_t>(m));
}

void ne_eqn_set_param_method(NeEquation* equation, int32_t id, NeEqParamMethod method) {
    if (equation)
        equationOf(equation)->setParameterMethod(static_cast<NeEqParamMethodIdTag>(id), method);
}

void ne_eqn_set_method(NeEquation* equation, int32_t id, NeEqMethod method) {
    if (equation) equationOf(equation)->setMethod(static_cast<NeEqMethodIdTag>(id), method);
}

void const* ne_eqn_get_real_parameter(NeElementEquationGroupInfo const* info, char const* name) {
    data_manager::Value const* value = parameterOf(info, name);
    return value ? value->getGenericValue() : nullptr;
}

uint64_t ne_eqn_get_parameter_length(NeElementEquationGroupInfo const* info, char const* name) {
    data_manager::Value const* value = parameterOf(info, name);
    return value ? static_cast<uint64_t>(value->getDimension().getNumElements()) : 0;
}

// The compiled equations read the parameter into their set-up data and have no value of their
// own to fall back on, so a missing or differently sized parameter fails the set-up; the
// name keeps the builder interface the libraries link.
void ne_eqn_warn_unset_parameter(NeElementEquationGroupInfo const* info, char const* name, uint32_t length) {
    pmu::string const parameter(name ? name : "");
    network_engine::AssemblyItem const* item = info ? infoOf(info)->getAssemblyItem() : nullptr;
    pmu::string const path = item ? item->getPath() : pmu::string();
    data_manager::Value const* value = parameterOf(info, name);
    if (!value)
        throw pmu::MessageException("network_engine:equation_library:MissingParameter", path, parameter, "", "");
    throw pmu::MessageException("network_engine:equation_library:ParameterLengthMismatch", parameter, path,
                                pmu::string(std::to_string(value->getDimension().getNumElements())),
                                pmu::string(std::to_string(length)));
}

}  // extern "C"
