// An equation group: the host describes its inputs and parameters, has it trace an equation
// function into evaluation paths over modes, then asks questions per path and has the answers
// emitted as IR.
#ifndef EQUATION_LANGUAGE_EQUATIONGROUP_HPP
#define EQUATION_LANGUAGE_EQUATIONGROUP_HPP

#include <cstddef>
#include <utility>

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/Types.hpp"
#include "eqlang/Base.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/HostInterfaces.hpp"
#include "eqlang/Matrix.hpp"
#include "eqlang/ScalarValue.hpp"
#include "ir/Expression.hpp"

namespace equation_language {

class ConditionQuery;
class ValueQuery;

// The three lists of values every path records, in this order.
struct EQLANG_EXPORT PathValueId {
    enum Type {
        ZERO_CROSSINGS = 0,  // REAL
        MODES = 1,           // INTEGER
        EQUATIONS = 2        // REAL
    };
    static constexpr int NUM_IDS = 3;
};

// REAL, INTEGER, REAL for the three kinds.
EQLANG_EXPORT pmu::DataTypeId::Type path_value_id_to_type_id(PathValueId::Type kind);

// Emission lists: each record receives the IR of its query's (condition's) answer. The
// records and queries are not owned.
using EmitterQueryPairs = pmu::vector<std::pair<EmitterRec*, ValueQuery const*>>;
using EmitterConditionPairs = pmu::vector<std::pair<EmitterRec*, ConditionQuery const*>>;

// Typical use: addParameter and addInput for every parameter and input, evaluate, then the
// queries. The queries about paths are meaningful only after evaluate; the group owns its
// inputs, parameters, paths and modes, and every value made in it must not outlive it.
class EQLANG_EXPORT EquationGroup : public Base {
public:
    ~EquationGroup() override;

    // The parameter's matrix: element (i, j) refers to the parameter's element i + m*j.
    virtual Matrix addParameter(ParameterInfo const& info) = 0;
    // Inputs are numbered element-wise over all inputs in the order added; all must be added
    // before evaluate.
    virtual void addInput(InputInfo const& info) = 0;
    virtual std::size_t getNumInputs() const = 0;
    virtual InputInfo const& getInputInfo(std::size_t index) const = 0;

    virtual ScalarValue makeConstant(double value) = 0;
    virtual ScalarValue makeConstant(bool value) = 0;
    // Reads one element of type from data (LOGICAL an unsigned byte, REAL a double, INTEGER a
    // 32-bit int, UINTEGER a 32-bit unsigned, STRING a char).
    virtual ScalarValue makeConstant(pmu::DataTypeId::Type type, void const* data) = 0;
    // LOGICAL false, REAL 0.0, INTEGER 0, UINTEGER 0. Any other type is asserted; STRING
    // then gives the character 0 and an invalid id REAL 0.0.
    virtual ScalarValue makeZero(pmu::DataTypeId::Type type) = 0;

    // Traces every path of f, replacing the paths and modes of an earlier evaluation.
    virtual void evaluate(EquationFunction const& f) = 0;
    // Called by the relations while f runs: records the mode of condition with the
    // zero-crossing left - right on the path being traced and returns the mode's value.
    virtual ScalarValue createMode(ScalarValue const& condition, ScalarValue const& left,
                                   ScalarValue const& right) = 0;
    // Called by truth tests while f runs: the branch the path being traced takes.
    virtual bool branch(ScalarValue const& condition) = 0;

    virtual pmu::Dimension const& getOutputDimension() const = 0;
    virtual std::size_t getMaxNumPathValues(PathValueId::Type kind) const = 0;
    virtual bool hasSameNumPathValues(PathValueId::Type kind) const = 0;
    virtual std::size_t getNumInputElements() const = 0;
    virtual bool isTrueOnAllPaths(ConditionQuery const& condition) const = 0;
    virtual bool isTrueOnAnyPath(ConditionQuery const& condition) const = 0;
    // The IR that reads mode index: supplied by info, or computed from the mode's relation.
    virtual pmir::Expression getModeIr(IrInfo const& info, unsigned long index) const = 0;
    // Every path as one nested If/Else over the branch conditions.
    virtual void emit(IrInfo& info, EmitterQueryPairs const& pairs) const = 0;
    virtual void emitFirstPath(IrInfo& info, EmitterQueryPairs const& pairs) const = 0;
    virtual ScalarValue getFirstPathValue(ValueQuery const& query) const = 0;
    virtual bool isTrueOnFirstPath(ConditionQuery const& condition) const = 0;
    // Each record receives a LOGICAL constant: the condition on any (all) paths.
    virtual void emitAnyPath(IrInfo& info, EmitterConditionPairs const& pairs) const = 0;
    virtual void emitAllPaths(IrInfo& info, EmitterConditionPairs const& pairs) const = 0;

protected:
    explicit EquationGroup(Context const& context) : Base(context) {}
};

}  // namespace equation_language

#endif
