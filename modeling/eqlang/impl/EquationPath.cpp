/*
 * Traces one route through an equation function and keeps the values found on it, grouped by kind.
 * evaluate() sets the current node to the root, runs the function, and ends the route with a
 * terminal node; branch() moves the current node down in the meantime. Queries and emission read
 * the stored values afterwards, and alignValues() can bring a list into the order of a master
 * list.
 */
#include "eqlang/EquationPath.hpp"

#include "eqlang/ConditionQuery.hpp"
#include "eqlang/EquationNode.hpp"
#include "eqlang/ValueQuery.hpp"

namespace equation_language {

EquationPath::EquationPath(EquationGroup& group, unit_manager::UnitExpression const* unit)
    : Base(group.getContext()), fGroup(&group), fUnit(unit) {}

EquationPath::~EquationPath() = default;

TerminalNode* EquationPath::evaluate(EntryNode& root, EquationFunction const& f,
                                     pmu::vector<Matrix> const& inputs) {
    // The current node marks the path as being traced, also when f raises an error.
    struct Tracing {
        EquationNode*& current;
        ~Tracing() { current = nullptr; }
    } tracing{fCurrent};
    fCurrent = &root;

    // Branching moves fCurrent while f runs, so the terminal must be attached after this call.
    Matrix const output = f.evaluate(inputs).convertUnit(*fUnit);
    fOutputDimension = output.getDimension();
    pmu::vector<ScalarValue>& equations = fValues[PathValueId::EQUATIONS];
    equations.clear();
    equations.reserve(output.getNumElements());
    for (unsigned long k = 0; k < output.getNumElements(); ++k) equations.push_back(output(k));

    // The cast holds because entry and branch nodes create a TerminalNode here. The guard clears
    // fCurrent only after this result is computed.
    EquationNode* terminal = fCurrent->terminate(this);
    return static_cast<TerminalNode*>(terminal);
}

// Requires a trace in progress, since fCurrent is null otherwise. A null node leaves the position
// unchanged and answers false.
bool EquationPath::branch(ScalarValue const& condition) {
    EquationNode* next = fCurrent->branch(condition);
    if (next == nullptr) return false;
    fCurrent = next;
    return next->getState();
}

void EquationPath::addMode(ScalarValue const& condition) {
    fValues[PathValueId::MODES].push_back(condition);
}

void EquationPath::addZeroCrossing(ScalarValue const& zeroCrossing) {
    fValues[PathValueId::ZERO_CROSSINGS].push_back(zeroCrossing);
}

bool EquationPath::isTrue(ConditionQuery const& condition) const { return condition.isTrue(fValues); }

ScalarValue EquationPath::getValue(ValueQuery const& query) const {
    return query.getScalarValue(fValues);
}

void EquationPath::emit(IrInfo& info, EmitterQueryPairs const& pairs) const {
    for (auto const& pair : pairs) {
        pmir::Expression const ir = pair.second->getScalarValue(fValues).getIr(info);
        pair.first->emit(info, ir);
    }
}

// Rebuilds the list with one value per master entry: the first equivalent value, or a zero. With
// master a, b, c and old values c, a the result is a, zero, c. Old values without a match in
// master are dropped.
void EquationPath::alignValues(PathValueId::Type kind, pmu::vector<ScalarValue> const& master,
                               pmu::DataTypeId::Type zeroType) {
    pmu::vector<ScalarValue>& old = fValues[kind];
    pmu::vector<ScalarValue> aligned;
    aligned.reserve(master.size());
    for (ScalarValue const& entry : master) {
        bool found = false;
        for (ScalarValue const& value : old) {
            if (value.isEquivalent(entry)) {
                aligned.push_back(value);
                found = true;
                break;
            }
        }
        if (!found) aligned.push_back(fGroup->makeZero(zeroType));
    }
    // Swapped in last because the search reads old for every entry.
    old.swap(aligned);
}

}  // namespace equation_language
