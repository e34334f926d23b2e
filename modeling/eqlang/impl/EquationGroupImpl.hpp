// The library's equation group: inputs, parameters, the branch tree and paths of the last
// evaluation, and its modes and zero-crossings.
#ifndef EQUATION_LANGUAGE_IMPL_EQUATIONGROUPIMPL_HPP
#define EQUATION_LANGUAGE_IMPL_EQUATIONGROUPIMPL_HPP

#include "eqlang/EquationGroup.hpp"
#include "units/UnitExpression.hpp"

namespace equation_language {

class EntryNode;
class EquationPath;
class Input;
class Mode;
class Parameter;

// Shared by tracing and by the queries that follow it. TerminalNode reads its EquationPath through
// a raw pointer and does not delete it, so the tree under fRoot is usable only while the objects
// in fPaths are alive; discard or replace the two together.
class EquationGroupImpl : public EquationGroup {
public:
    EquationGroupImpl(Context const& context, unit_manager::UnitExpression const& unit);
    ~EquationGroupImpl() override;

    Matrix addParameter(ParameterInfo const& info) override;
    void addInput(InputInfo const& info) override;
    std::size_t getNumInputs() const override { return fInputs.size(); }
    InputInfo const& getInputInfo(std::size_t index) const override;
    ScalarValue makeConstant(double value) override;
    ScalarValue makeConstant(bool value) override;
    ScalarValue makeConstant(pmu::DataTypeId::Type type, void const* data) override;
    ScalarValue makeZero(pmu::DataTypeId::Type type) override;
    void evaluate(EquationFunction const& f) override;
    ScalarValue createMode(ScalarValue const& condition, ScalarValue const& left,
                           ScalarValue const& right) override;
    // During a trace the answer comes from the tree rather than from the condition's value:
    // EquationPath::branch() moves to the node for the condition and returns the side that node
    // currently stands on.
    bool branch(ScalarValue const& condition) override;
    pmu::Dimension const& getOutputDimension() const override;
    std::size_t getMaxNumPathValues(PathValueId::Type kind) const override;
    bool hasSameNumPathValues(PathValueId::Type kind) const override;
    std::size_t getNumInputElements() const override;
    bool isTrueOnAllPaths(ConditionQuery const& condition) const override;
    bool isTrueOnAnyPath(ConditionQuery const& condition) const override;
    pmir::Expression getModeIr(IrInfo const& info, unsigned long index) const override;
    void emit(IrInfo& info, EmitterQueryPairs const& pairs) const override;
    void emitFirstPath(IrInfo& info, EmitterQueryPairs const& pairs) const override;
    ScalarValue getFirstPathValue(ValueQuery const& query) const override;
    bool isTrueOnFirstPath(ConditionQuery const& condition) const override;
    void emitAnyPath(IrInfo& info, EmitterConditionPairs const& pairs) const override;
    void emitAllPaths(IrInfo& info, EmitterConditionPairs const& pairs) const override;

    // The results of the last evaluation.
    EntryNode const* getRoot() const { return fRoot; }
    std::size_t getNumPaths() const { return fPaths.size(); }
    // The index is not checked and must be below getNumPaths(). The reference is valid only as
    // long as the group keeps that path.
    EquationPath const& getPath(std::size_t index) const { return *fPaths[index]; }
    std::size_t getNumModes() const { return fModes.size(); }
    // Unchecked as well: index must be below getNumModes().
    ScalarValue const& getModeCondition(std::size_t index) const { return fModes[index].condition; }
    pmu::vector<ScalarValue> const& getZeroCrossings() const { return fZeroCrossings; }
    unit_manager::UnitExpression const& getUnit() const { return fUnit; }

private:
    // Keeps a condition beside its mode, so that one index reaches both.
    struct ModeRecord {
        ScalarValue condition;
        Mode* mode;  // one reference held
    };

    void discardResults();
    // The path being traced, or null outside an evaluation.
    EquationPath* getTracedPath() const;
    bool hasPaths(char const* operation) const;

    pmu::vector<Parameter*> fParameters;  // owned
    pmu::vector<Input*> fInputs;          // owned
    // Starts as null, so a tree may be absent when getRoot() is called.
    EntryNode* fRoot = nullptr;           // owned
    pmu::vector<EquationPath*> fPaths;    // owned
    pmu::vector<ModeRecord> fModes;
    pmu::vector<ScalarValue> fZeroCrossings;
    // EquationPath stores a unit by pointer and reads it in evaluate(), so a unit handed to a path
    // must outlive it.
    unit_manager::UnitExpression fUnit;
    // getOutputDimension() returns a reference, so an empty 0 by 0 result needs storage that lives
    // as long as the group.
    pmu::Dimension fNoOutput{0, 0};
};

}  // namespace equation_language

#endif
