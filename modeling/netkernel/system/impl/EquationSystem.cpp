/*
 * Collects the elements, equation groups and equalities that make up a system, and keeps them
 * until the last reference is given up. Construction makes the root scope and the time and zero
 * elements, which groups can then use as inputs. An equality is merely recorded at first, as a
 * scale between two elements; the build later turns it into a substitution or an explicit group,
 * or drops it when it is already implied. Elements are found by their position in the list, so the
 * order of creation matters.
 */
#include "netkernel/system/EquationSystem.hpp"

#include <cstring>

#include "coreutil/FactorySlot.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"
#include "netkernel/system/impl/ScopeImpl.hpp"
#include "units/Context.hpp"

namespace network_engine {

namespace {

pmu::FactorySlot<EquationSystem::DynamicSystemFactory> gDynamicSystemFactory;

// The origin of equalities and groups made without one.
class NoOrigin : public EquationGroupInfo {
public:
    AssemblyItem const* getAssemblyItem() const override { return nullptr; }
    data_manager::Value const* getParameterValue(pmu::string const&) const override {
        return nullptr;
    }
};

// The two coefficients of an explicit equality group, 1 and -r.
class EqualEquationGroupSetup : public EquationGroupSetup {
public:
    // States a - r*b = 0 for inputs a and b: r = 2 gives {1, -2}, that is a = 2b.
    explicit EqualEquationGroupSetup(double r) : fCoefficients{1.0, -r} {}
    // The data is the object's own array, shared by all calls, so there is nothing to release.
    void* createSetupData() override { return fCoefficients; }
    void releaseSetupData(void*) override {}

private:
    double fCoefficients[2];
};

// Writes two values, so the group must have exactly two inputs.
void copyEqualCoefficients(void* setupData, double* coefficients) {
    std::memcpy(coefficients, setupData, 2 * sizeof(double));
}

}  // namespace

EquationGroupInfo const& EquationSystemInternal::originOf(EquationGroupInfo const* info) {
    // Groups keep a reference to their origin, so this one is allocated once and not destroyed at
    // exit.
    static NoOrigin const* none = new NoOrigin;
    return info ? *info : *none;
}

EquationSystem::EquationSystem(Context const& context) : Base(context), fReferenceCount(1) {}

EquationSystem::~EquationSystem() = default;

// Each reference taken here needs its own destroy(); the count starts at 1 for the creator.
EquationSystem* EquationSystem::getReference() const {
    ++fReferenceCount;
    return const_cast<EquationSystem*>(this);
}

void EquationSystem::destroy(EquationSystem* system) {
    if (system && --system->fReferenceCount == 0) delete system;
}

bool EquationSystem::registerDynamicSystemFactory(DynamicSystemFactory factory) {
    gDynamicSystemFactory.keepFirst(factory);
    return true;
}

EquationSystemInternal::EquationSystemInternal(Context const& context, pmu::string const& name,
                                               PathFunction path, ObjectFunction object,
                                               unsigned char const* digest)
    : EquationSystem(context),
      fBuilt(false),
      fName(name),
      fRoot(nullptr),
      fPathFunction(path),
      fObjectFunction(object),
      fTimeElement(nullptr),
      fZeroElement(nullptr),
      fNumDifferentialStates(0),
      fDigest{} {
    if (digest) std::memcpy(fDigest, digest, sizeof fDigest);
    fRoot = new RootScope(*this);
    unit_manager::UnitExpression const& one = context.getUnitContext().getOne();
    SolverVariable* time =
        fRoot->createSolverVariable(SolverVariableId::T, "time__", pmu::Dimension(1, 1),
                                    context.getTimeUnit(), false, nullptr, false);
    SolverVariable* zero = fRoot->createSolverVariable(
        SolverVariableId::ZERO, "zero__", pmu::Dimension(1, 1), one, false, nullptr, false);
    fTimeElement = time->getElement(0);
    fZeroElement = zero->getElement(0);
}

EquationSystemInternal::~EquationSystemInternal() {
    // Groups point at elements they do not own, so the elements go last.
    Base::destroy(fRoot);
    for (EquationGroup* group : fGroups) Base::destroy(group);
    for (VariableElement* element : fElements) Base::destroy(element);
}

NeDynamicSystem* EquationSystemInternal::createDynamicSystem() const {
    return gDynamicSystemFactory.create("a dynamic-system factory is registered", __FILE__,
                                        __LINE__, *this);
}

Scope& EquationSystemInternal::getRootScope() const { return *fRoot; }

// Keyed by name: a second input of the same name replaces the first.
void EquationSystemInternal::addSystemInput(SolverVariable& variable) {
    fInputs[variable.getName()] = &variable;
}

void EquationSystemInternal::addSystemOutput(SolverVariable& variable) {
    fOutputs[variable.getName()] = &variable;
}

// The system owns the group, but info must outlive it. The build numbers groups in this order.
EquationGroup* EquationSystemInternal::addEquationGroup(EquationGroupInfo const& info) {
    EquationGroup* group = EquationGroup::create(*this, info);
    fGroups.push_back(group);
    return group;
}

VariableElement* EquationSystemInternal::createElement(SolverVariable& variable,
                                                       unsigned long index) {
    // The size before the push is the element's position in fElements, which the build uses to
    // find it from an equality record.
    auto* element = new VariableElement(variable, index, fElements.size());
    fElements.push_back(element);
    return element;
}

// Records a = s*b with the lesser element first. If b is the lesser, a = 4b is stored as b =
// 0.25a.
void EquationSystemInternal::addEquality(VariableElement& a, VariableElement& b,
                                         EquationGroupInfo const* info, uint32_t flags, double s) {
    // A scale of 0 says a = 0 and has no inverse for the swapped record; addZeroEquality() comes
    // back with 1.0, so this recurses once.
    if (s == 0.0) {
        addZeroEquality(a, info, flags);
        return;
    }
    if (a < b) fEqualities.push_back(Equality{a.getId(), b.getId(), info, flags, s});
    else fEqualities.push_back(Equality{b.getId(), a.getId(), info, flags, 1.0 / s});
}

void EquationSystemInternal::addZeroEquality(VariableElement& e, EquationGroupInfo const* info,
                                             uint32_t flags) {
    addEquality(e, *fZeroElement, info, flags, 1.0);
}

// Adds one equation, a - r*b = 0. The inputs go in as a, then b, to match the coefficient order.
// Both may be one element: the build passes it twice for a cycle with r other than 1, which leaves
// (1 - r)a = 0.
EquationGroup* EquationSystemInternal::addEqualGroup(VariableElement& a, VariableElement& b,
                                                     EquationGroupInfo const* info, uint32_t flags,
                                                     double r) {
    EquationGroup* group = addEquationGroup(originOf(info));
    auto* setup = new EqualEquationGroupSetup(r);
    group->attachGenericAuxilliaryData(new GenericAuxilliaryData<EqualEquationGroupSetup>(setup));
    group->addInput(&a);
    group->addInput(&b);
    group->setSetup(setup);
    group->addEquation().setParameterMethod(NE_EQ_PARAM_C1, &copyEqualCoefficients);
    group->addFlags(flags);
    return group;
}

// Runs in creation order; a visitor must not add groups while the loop goes over the list.
void EquationSystemInternal::visitEquationGroups(EquationGroupVisitor& visitor) const {
    for (EquationGroup* group : fGroups) visitor.visit(*group);
}

unsigned long EquationSystemInternal::getNumModes() const {
    unsigned long n = 0;
    for (EquationGroup* group : fGroups) n += group->getNumModes();
    return n;
}

unsigned long EquationSystemInternal::getNumZcs() const {
    unsigned long n = 0;
    for (EquationGroup* group : fGroups) n += group->getNumZcs();
    return n;
}

}  // namespace network_engine
