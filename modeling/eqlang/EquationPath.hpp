// One evaluation path: the zero-crossings, mode conditions and equations met in one run of the
// equation function.
#ifndef EQUATION_LANGUAGE_EQUATIONPATH_HPP
#define EQUATION_LANGUAGE_EQUATIONPATH_HPP

#include <cstddef>

#include "coreutil/Dimension.hpp"
#include "eqlang/Base.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/ScalarValue.hpp"
#include "units/UnitExpression.hpp"

namespace equation_language {

class ConditionQuery;
class EntryNode;
class EquationNode;
class TerminalNode;
class ValueQuery;

class EQLANG_EXPORT EquationPath : public Base {
public:
    // unit (the group's) is not owned and must outlive the path.
    EquationPath(EquationGroup& group, unit_manager::UnitExpression const* unit);
    ~EquationPath() override;

    // Runs f once from root, storing its output in the path's unit; returns the terminal node
    // the run ended at (null when the tree refused to end there, which only a function that
    // does not branch the same way each run can cause).
    TerminalNode* evaluate(EntryNode& root, EquationFunction const& f,
                           pmu::vector<Matrix> const& inputs);
    // Moves the path one level down the tree; the branch taken.
    bool branch(ScalarValue const& condition);
    // Whether the path is being traced (between the start and end of evaluate).
    bool isTracing() const { return fCurrent != nullptr; }

    void addMode(ScalarValue const& condition);
    void addZeroCrossing(ScalarValue const& zeroCrossing);
    std::size_t getNumValues(PathValueId::Type kind) const { return fValues[kind].size(); }
    // The three lists, indexed by PathValueId.
    pmu::vector<ScalarValue> const* getValues() const { return fValues; }
    pmu::Dimension const& getOutputDimension() const { return fOutputDimension; }

    bool isTrue(ConditionQuery const& condition) const;
    ScalarValue getValue(ValueQuery const& query) const;
    // For each pair in order, the record receives the IR of the query's value on this path.
    void emit(IrInfo& info, EmitterQueryPairs const& pairs) const;
    // Replaces the list of kind by one entry per master entry: the first equivalent entry of
    // the old list, else the group's zero of zeroType.
    void alignValues(PathValueId::Type kind, pmu::vector<ScalarValue> const& master,
                     pmu::DataTypeId::Type zeroType);

    EquationGroup& getEquationGroup() const { return *fGroup; }

private:
    EquationPath(EquationPath const&) = delete;
    EquationPath& operator=(EquationPath const&) = delete;

    EquationGroup* fGroup;
    EquationNode* fCurrent = nullptr;
    pmu::vector<ScalarValue> fValues[PathValueId::NUM_IDS];
    pmu::Dimension fOutputDimension;
    unit_manager::UnitExpression const* fUnit;
};

}  // namespace equation_language

#endif
