// The mass-matrix family: M1_I, M1, M2_I, M2 and VMM2, and the row scale of mass-matrix rows.
#include "coreutil/pmu.h"
#include "netkernel/eval/impl/EquationMethods.hpp"
#include "netkernel/system/VariableElement.hpp"

namespace network_engine {

// Multiplies the equation's row scale by the scale of the state in its stateColumn: a row scale of
// 0.5 and a state scale of 4 give 2.
double MassMatrixScale::of(EquationEntry const& e, EquationDataManager const& data) {
    std::size_t const index = e.index;
    double rowScale = data.getRowScales()[index];
    unsigned long j = e.stateColumn;
    pmu::vector<double> const& stateScales = data.getVariableScales(SolverVariableId::X);
    // Tested before stateScales is indexed; with 3 states, columns 0 to 2 pass and 3 does not. A
    // column out of range is reported with the equation's index and, if it has one, its group's
    // path, and the row scale alone is returned.
    if (j >= stateScales.size()) {
        pmu::string path = e.equation->getEquationGroup().getPath();
        pmu::string condition = "the differential input of equation " +
                                pmu::string(std::to_string(index).c_str()) +
                                (path.empty() ? pmu::string() : " (group " + path + ")") +
                                " is a state";
        pmu_assertion(condition.c_str(), __FILE__, __LINE__);
        return rowScale;
    }
    return rowScale * stateScales[j];
}

namespace {

bool registerMassMatrixMethods() {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    factory->registerCreator(NE_DS_METHOD_M1_I, &createMethod<M1IMethod>);
    factory->registerCreator(NE_DS_METHOD_M1, &createMethod<M1Method>);
    factory->registerCreator(NE_DS_METHOD_M2_I, &createMethod<M2IMethod>);
    factory->registerCreator(NE_DS_METHOD_M2, &createMethod<M2Method>);
    factory->registerCreator(NE_DS_METHOD_VMM2, &createMethod<Vmm2Method>);
    return true;
}

// Initialising this constant runs the registration during static initialisation; its value is not
// read here.
bool const gMassMatrixMethodsRegistered = registerMassMatrixMethods();

}  // namespace

}  // namespace network_engine
