/*
 * Stores groups of equations over shared inputs and decides which of their methods can be called.
 * A group is filled with inputs, methods, sizes and a set-up, and its equations refer to inputs by
 * position in the group. Storing a method does not make it usable: the getters judge that, so a
 * partly filled family reads as absent. Coefficients and Jacobians come from making set-up data
 * through the group, passing it to the C functions and releasing it again. Inputs must be added
 * before an equation names one or is asked for coefficients.
 */
#include <algorithm>
#include <cmath>

#include "netkernel/foundation/Context.hpp"
#include "netkernel/system/impl/EquationGroupImpl.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

namespace {

// No real position reaches this value, so it marks an index not yet given. The build compares
// getDifferentialInput() with its own ~0ul, and the two must stay equal.
std::size_t const kUnset = ~std::size_t(0);

// Each family is usable as a whole or not at all: getMethod() hides it while one of its four
// entries is missing.
NeEqMethodIdTag const kM2Family[] = {NE_EQ_M2, NE_EQ_DM2_P, NE_EQ_DM2, NE_EQ_VMM2};
NeEqMethodIdTag const kFFamily[] = {NE_EQ_F, NE_EQ_VMF, NE_EQ_DF_P, NE_EQ_DF};

bool inFamily(NeEqMethodIdTag id, NeEqMethodIdTag const (&family)[4]) {
    return std::find(std::begin(family), std::end(family), id) != std::end(family);
}

bool validGroupMethod(NeEqGroupMethodIdTag id) { return id >= 0 && id < NE_EQ_GROUP_NUM_METHODS; }

// Set-up data for one call, released however the call ends.
class SetupData {
public:
    explicit SetupData(EquationGroup const& group)
        : fGroup(group), fData(group.createSetupData()) {}
    ~SetupData() { fGroup.releaseSetupData(fData); }
    // Two copies would release the same data twice.
    SetupData(SetupData const&) = delete;
    SetupData& operator=(SetupData const&) = delete;
    void* get() const { return fData; }

private:
    EquationGroup const& fGroup;
    void* fData;
};

}  // namespace

EquationGroupSetup::~EquationGroupSetup() = default;
EquationGroupInfo::~EquationGroupInfo() = default;
EquationGroupIrInfo::EquationGroupIrInfo() = default;
EquationGroupIrInfo::~EquationGroupIrInfo() = default;
EquationGroupIrBuilder::~EquationGroupIrBuilder() = default;
EquationGroupVisitor::~EquationGroupVisitor() = default;
EquationGroup::~EquationGroup() = default;
Equation::~Equation() = default;

EquationGroup* EquationGroup::create(EquationSystemInternal& system,
                                     EquationGroupInfo const& info) {
    return new EquationGroupImpl(system, info);
}

// Keeps references to system and info, so both must outlive the group.
EquationGroupImpl::EquationGroupImpl(EquationSystemInternal& system, EquationGroupInfo const& info)
    : EquationGroup(system.getContext()),
      fSystem(system),
      fInfo(info),
      fIndex(kUnset),
      fMethodSizes{},
      fSetup(nullptr),
      fMethods{},
      fIrBuilder(nullptr),
      fFlags(0) {}

EquationGroupImpl::~EquationGroupImpl() {
    for (Equation* equation : fEquations) Base::destroy(equation);
}

pmu::string EquationGroupImpl::getPath() const {
    AssemblyItem const* item = fInfo.getAssemblyItem();
    return item ? fSystem.getPath(item) : pmu::string();
}

ObjectDescriptor* EquationGroupImpl::getObject() const {
    AssemblyItem const* item = fInfo.getAssemblyItem();
    return item ? fSystem.getObject(item) : nullptr;
}

// An input's position is the order of its addition, and adding the same element twice gives two
// positions.
void EquationGroupImpl::addInput(VariableElement const* element) {
    // The group only reads its inputs; the build marks them through the system it belongs to.
    fInputs.push_back(const_cast<VariableElement*>(element));
}

void EquationGroupImpl::addZeroInput() { fInputs.push_back(fSystem.getZeroElement()); }

void EquationGroupImpl::addTimeInput() { fInputs.push_back(fSystem.getTimeElement()); }

// Null past the end, which is how the build detects a reinitializable input that does not exist.
VariableElement* EquationGroupImpl::getInput(std::size_t index) const {
    return index < fInputs.size() ? fInputs[index] : nullptr;
}

void EquationGroupImpl::addReinitializableInput(std::size_t inputIndex) {
    fReinitializableInputs.push_back(inputIndex);
}

Equation& EquationGroupImpl::addEquation() {
    Equation* equation = new EquationImpl(*this, fEquations.size());
    fEquations.push_back(equation);
    return *equation;
}

void EquationGroupImpl::setMethodSize(NeEqGroupMethodIdTag id, std::size_t size) {
    if (validGroupMethod(id)) fMethodSizes[id] = size;
}

// A size counts once its method is set too, so the two setters may run in either order; a size of
// 3 without a method reads as 0.
std::size_t EquationGroupImpl::getMethodSize(NeEqGroupMethodIdTag id) const {
    return validGroupMethod(id) && fMethods[id] ? fMethodSizes[id] : 0;
}

NeEqMethod EquationGroupImpl::getMethod(NeEqGroupMethodIdTag id) const {
    return getMethodSize(id) != 0 ? fMethods[id] : nullptr;
}

// The auxiliary data attached to the group owns the new set-up; fSetup merely points at it.
void EquationGroupImpl::setSetupCleanupFunctions(SetupFunction setup, CleanupFunction cleanup) {
    auto* owned = new GenericEquationGroupSetup(&fInfo, setup, cleanup);
    attachGenericAuxilliaryData(new GenericAuxilliaryData<GenericEquationGroupSetup>(owned));
    setSetup(owned);
}

void EquationGroupImpl::setMethod(NeEqGroupMethodIdTag id, NeEqMethod method) {
    if (validGroupMethod(id)) fMethods[id] = method;
}

void* EquationGroupImpl::createSetupData() const {
    return fSetup ? fSetup->createSetupData() : nullptr;
}

void EquationGroupImpl::releaseSetupData(void* data) const {
    if (data && fSetup) fSetup->releaseSetupData(data);
}

// Leaves output untouched when the method is missing or its size is 0.
void EquationGroupImpl::callMethod(NeEqGroupMethodIdTag id, NeEqMethodInput const* input,
                                   void* output) const {
    if (NeEqMethod method = getMethod(id)) method(input, output);
}

EquationGroupIrBuilder& EquationGroupImpl::getIrBuilder() const {
    if (!fIrBuilder) getContext().error("network_engine:equation:IrNotAvailable", "", "", "", "");
    return *fIrBuilder;
}

pmir::Expression EquationGroupImpl::getMethodIr(NeEqGroupMethodIdTag id,
                                                EquationGroupIrInfo& info) const {
    return getIrBuilder().getGroupMethodIr(id, info);
}

data_manager::Value const* EquationGroupImpl::getParameterValue(pmu::string const& name) const {
    return fInfo.getParameterValue(name);
}

EquationImpl::EquationImpl(EquationGroup& group, std::size_t indexInGroup)
    : Equation(group.getContext()),
      fGroup(group),
      fIndexInGroup(indexInGroup),
      fIndex(kUnset),
      fDifferentialInput(kUnset),
      fParameterMethods{},
      fMethods{},
      fHaveCoefficients(false) {}

EquationImpl::~EquationImpl() = default;

// Checked against the inputs present now, so add them first: with two inputs, index 2 clears the
// setting.
void EquationImpl::setDifferentialInput(std::size_t inputIndex) {
    fDifferentialInput = inputIndex < fGroup.getNumInputs() ? inputIndex : kUnset;
}

// An equation with an input set but neither NE_EQ_M1 nor the full M2 family reports none, and the
// build then gives it a free row instead of the state's row.
std::size_t EquationImpl::getDifferentialInput() const {
    return getMethod(NE_EQ_M1) || getMethod(NE_EQ_M2) ? fDifferentialInput : kUnset;
}

// The local vector is swapped in after the method returns, so an exception leaves the cache
// unfilled. Once filled it is kept, even if another parameter method is set later.
pmu::vector<double> const& EquationImpl::coefficients() const {
    if (!fHaveCoefficients) {
        pmu::vector<double> coefficients(fGroup.getNumInputs(), 0.0);
        if (NeEqParamMethod method = getParameterMethod(NE_EQ_PARAM_C1)) {
            SetupData setup(fGroup);
            method(setup.get(), coefficients.data());
        }
        fCoefficients.swap(coefficients);
        fHaveCoefficients = true;
    }
    return fCoefficients;
}

// A NaN coefficient counts as a dependence: {1, 0, NaN} gives true, false, true. out needs room
// for one entry per group input.
void EquationImpl::getInputPattern(bool* out) const {
    if (!out) return;
    pmu::vector<double> const& c = coefficients();
    for (std::size_t i = 0; i < fGroup.getNumInputs(); ++i)
        out[i] = i < c.size() && (c[i] != 0.0 || std::isnan(c[i]));
}

void EquationImpl::getInputCoefficients(double* out) const {
    if (!out) return;
    pmu::vector<double> const& c = coefficients();
    for (std::size_t i = 0; i < fGroup.getNumInputs(); ++i) out[i] = i < c.size() ? c[i] : 0.0;
}

void EquationImpl::setParameterMethod(NeEqParamMethodIdTag id, NeEqParamMethod method) {
    if (id == NE_EQ_PARAM_C1) fParameterMethods[id] = method;
}

NeEqParamMethod EquationImpl::getParameterMethod(NeEqParamMethodIdTag id) const {
    return id == NE_EQ_PARAM_C1 ? fParameterMethods[id] : nullptr;
}

void EquationImpl::setMethod(NeEqMethodIdTag id, NeEqMethod method) {
    if (id >= 0 && id < NE_EQ_NUM_METHODS) fMethods[id] = method;
}

// Reads fMethods directly, since getMethod() calls this function for the families.
bool EquationImpl::allSet(NeEqMethodIdTag const* ids, int count) const {
    for (int i = 0; i < count; ++i)
        if (!fMethods[ids[i]]) return false;
    return true;
}

// NE_EQ_M1 needs just a differential input, the M2 family also needs all four of its methods, and
// the F family needs its four but no differential input. An id outside these reads as null even
// when it was set.
NeEqMethod EquationImpl::getMethod(NeEqMethodIdTag id) const {
    if (id < 0 || id >= NE_EQ_NUM_METHODS) return nullptr;
    bool differential = fDifferentialInput != kUnset;
    bool available;
    if (id == NE_EQ_M1)
        available = differential;
    else if (inFamily(id, kM2Family))
        available = differential && allSet(kM2Family, 4);
    else
        available = inFamily(id, kFFamily) && allSet(kFFamily, 4);
    return available ? fMethods[id] : nullptr;
}

pmir::Expression EquationImpl::getMethodIr(NeEqMethodIdTag id, EquationGroupIrInfo& info) const {
    return fGroup.getIrBuilder().getEquationMethodIr(fIndexInGroup, id, info);
}

// Sums the constant coefficients and the derivatives at zero: a coefficient of 2 and a derivative
// of 3 for the same input give 5.
pmu::vector<double> EquationImpl::getLinearizedCoefficients() const {
    pmu::vector<double> result(fGroup.getNumInputs(), 0.0);
    getInputCoefficients(result.data());
    if (!getMethod(NE_EQ_DF_P) || !getMethod(NE_EQ_DF)) return result;
    SetupData setup(fGroup);
    addJacobianAtZero(*this, setup.get(), result.data());
    return result;
}

// Evaluates with all inputs at 0 and adds to out, which must already hold a starting value for
// every group input.
void addJacobianAtZero(Equation const& equation, void* setupData, double* out) {
    NeEqMethod const patternMethod = equation.getMethod(NE_EQ_DF_P);
    NeEqMethod const derivativeMethod = equation.getMethod(NE_EQ_DF);
    if (!out || !patternMethod || !derivativeMethod) return;
    EquationGroup const& group = equation.getEquationGroup();
    std::size_t const n = group.getNumInputs();
    pmu::vector<int32_t> modes(group.getNumModes(), 0);
    pmu::vector<double> values(n, 0.0);
    pmu::vector<unsigned char> pattern(n, 0);
    pmu::vector<double> derivatives(n, 0.0);
    NeEqMethodInput input{values.data(), modes.data(), setupData};
    if (group.getMethod(NE_EQ_GROUP_MODE)) {
        // input still points at modes while the method runs, so the result goes to a separate
        // buffer.
        pmu::vector<int32_t> computed(modes);
        group.callMethod(NE_EQ_GROUP_MODE, &input, computed.data());
        // The pattern and derivative methods must see the modes computed at zero, not the initial
        // zeros.
        modes = computed;
        input.modes = modes.data();
    }
    patternMethod(&input, pattern.data());
    derivativeMethod(&input, derivatives.data());
    for (std::size_t i = 0; i < n; ++i)
        if (pattern[i]) out[i] += derivatives[i];
}

}  // namespace network_engine
