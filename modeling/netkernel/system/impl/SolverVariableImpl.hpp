// The solver variables of the scope tree.
#ifndef NETWORK_ENGINE_SOLVERVARIABLEIMPL_HPP
#define NETWORK_ENGINE_SOLVERVARIABLEIMPL_HPP

#include "netkernel/system/SolverVariable.hpp"

namespace network_engine {

class SolverVariableImpl : public SolverVariable {
public:
    // Takes a reference on a non-null object. Only scopes make solver variables.
    SolverVariableImpl(Scope& parent, SolverVariableId::Type kind, pmu::string const& name,
                       pmu::Dimension const& dimension, unit_manager::UnitExpression const& unit,
                       unit_manager::UnitExpression const& solverUnit, bool isSystemOutput,
                       ObjectDescriptor* object, bool listed);
    ~SolverVariableImpl() override;

    pmu::string const& getName() const override { return fName; }
    Scope& getParent() const override { return *fParent; }
    pmu::Dimension const& getDimension() const override { return fDimension; }
    unit_manager::UnitExpression const& getUnit() const override { return fUnit; }
    // 0.0 for elements never made.
    void getValues(NeSystemInput const& input, double* out) const override;

    ObjectDescriptor* getObject() const override { return fObject; }
    SolverVariableId::Type getSolverVariableId() const override { return fKind; }
    bool isSystemOutput() const override { return fSystemOutput; }
    unit_manager::UnitExpression const& getSolverUnit() const override { return fSolverUnit; }
    VariableElement* getElement(std::size_t index) const override;
    VariableElement* getElement(std::size_t index) override;
    SolverVariableInfo& getInfo() const override { return fInfo; }
    bool isListed() const override { return fListed; }
    void checkPartialDifferential() const override;

private:
    // The element at a column-major index, null until first asked for; the elements belong to
    // the equation system. A scalar's one element is held in place.
    VariableElement*& element(std::size_t index) const {
        return fElements.empty() ? fElement : fElements[index];
    }
    std::size_t numElements() const { return fDimension.getNumElements(); }

    pmu::string fName;
    Scope* fParent;
    ObjectDescriptor* fObject;  // one reference held, or null
    pmu::Dimension fDimension;
    unit_manager::UnitExpression fUnit;
    unit_manager::UnitExpression fSolverUnit;
    mutable SolverVariableInfo fInfo;  // made after the dimension and units, which it reads
    mutable VariableElement* fElement = nullptr;
    mutable pmu::vector<VariableElement*> fElements;  // of a variable of more elements than one
    SolverVariableId::Type fKind;
    bool fSystemOutput;
    bool fListed;
};

}  // namespace network_engine

#endif
