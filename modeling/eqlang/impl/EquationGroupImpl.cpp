/*
 * Turns an equation function into symbolic expressions by running it once per path, then answers
 * queries and emits IR from the outcome. evaluate() hands the function matrices of input
 * references and repeats until the tree of nodes under fRoot offers no further path. Meanwhile
 * createMode() and branch() record on the path being traced, the last one in fPaths. Modes and
 * zero crossings are collected for the whole group, and each path's lists are aligned with them at
 * the end. The result queries need a finished evaluation; they walk the tree from fRoot or look at
 * a single path.
 */
#include "EquationGroupImpl.hpp"

#include <algorithm>

#include "Errors.hpp"
#include "References.hpp"
#include "coreutil/pmu.h"
#include "eqlang/ConditionQuery.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationNode.hpp"
#include "eqlang/EquationPath.hpp"
#include "eqlang/ValueQuery.hpp"

namespace equation_language {

namespace {

EquationGroup* makeGroup(Context const& context, unit_manager::UnitExpression const& unit) {
    return new EquationGroupImpl(context, unit);
}

bool const sGroupFactoryRegistered = Context::attachEquationFactory(&makeGroup);

bool both(bool a, bool b) { return a && b; }
bool either(bool a, bool b) { return a || b; }

// Guards the places that use a kind as an index or pass it on to the paths.
bool isValidKind(PathValueId::Type kind) { return kind >= 0 && kind < PathValueId::NUM_IDS; }

// A matrix of owner's (an Input's or a Parameter's) type, unit and dimension whose element
// (i, j) refers to owner's element i + m*j.
template <class Owner>
Matrix makeReferenceMatrix(EquationGroup& group, Owner& owner) {
    pmu::Dimension const& dimension = owner.getDimension();
    Matrix matrix(group, owner.getDataType(), owner.getUnit(), dimension);
    for (unsigned long j = 0; j < dimension.n(); ++j) {
        for (unsigned long i = 0; i < dimension.m(); ++i) matrix(i, j) = owner.makeReference(i, j);
    }
    return matrix;
}

}  // namespace

pmu::DataTypeId::Type path_value_id_to_type_id(PathValueId::Type kind) {
    // Indexed by the value of PathValueId, so the entries must stay in the order of that
    // enumeration.
    static pmu::DataTypeId::Type const types[PathValueId::NUM_IDS] = {
        pmu::DataTypeId::REAL, pmu::DataTypeId::INTEGER, pmu::DataTypeId::REAL};
    if (!isValidKind(kind)) {
        pmu_assertion("invalid path value kind", __FILE__, __LINE__);
        return pmu::DataTypeId::REAL;
    }
    return types[kind];
}

EquationGroup::~EquationGroup() = default;

EquationGroupImpl::EquationGroupImpl(Context const& context, unit_manager::UnitExpression const& unit)
    : EquationGroup(context), fUnit(unit) {}

EquationGroupImpl::~EquationGroupImpl() {
    // Results go first, because their expressions refer to the inputs and parameters deleted
    // below.
    discardResults();
    for (Input* input : fInputs) delete input;
    for (Parameter* parameter : fParameters) delete parameter;
}

void EquationGroupImpl::discardResults() {
    // The last entry can be null when constructing a path threw; deleting null does nothing.
    for (EquationPath* path : fPaths) delete path;
    fPaths.clear();
    delete fRoot;
    // Both evaluate() and the destructor come through here, so the pointer is cleared to keep the
    // root from being deleted twice.
    fRoot = nullptr;
    // A record holds its mode as a raw pointer with one counted reference, which clearing the
    // vector would not give back. The condition is a ScalarValue and releases itself.
    for (ModeRecord& record : fModes) record.mode->releaseReference();
    fModes.clear();
    fZeroCrossings.clear();
}

// ---- Inputs, parameters and constants

Matrix EquationGroupImpl::addParameter(ParameterInfo const& info) {
    // The group owns the parameter; the caller gets only a matrix of references to its elements.
    Parameter* parameter = new Parameter(*this, info);
    fParameters.push_back(parameter);
    return makeReferenceMatrix(*this, *parameter);
}

void EquationGroupImpl::addInput(InputInfo const& info) {
    // The element count before this input is its offset, so it has to be taken before the
    // push_back. Inputs of 2 and 3 elements get offsets 0 and 2, and the next one gets 5.
    Input* input = new Input(*this, info, getNumInputElements());
    fInputs.push_back(input);
}

InputInfo const& EquationGroupImpl::getInputInfo(std::size_t index) const {
    if (index >= fInputs.size()) {
        raise_error(getContext(), "equation_language:equation:InvalidInputIndex");
    }
    return fInputs[index]->getInfo();
}

std::size_t EquationGroupImpl::getNumInputElements() const {
    if (fInputs.empty()) return 0;
    // Offsets accumulate, so the last input alone gives the total: offset 2 plus 3 elements makes
    // 5.
    Input const& last = *fInputs.back();
    return last.getOffset() + last.getDimension().getNumElements();
}

ScalarValue EquationGroupImpl::makeConstant(double value) {
    return ScalarValue(create_constant(*this, value));
}

ScalarValue EquationGroupImpl::makeConstant(bool value) {
    // The cast to unsigned char selects the LOGICAL constant.
    return ScalarValue(create_constant(*this, static_cast<unsigned char>(value ? 1 : 0)));
}

ScalarValue EquationGroupImpl::makeConstant(pmu::DataTypeId::Type type, void const* data) {
    // data must point to a value of the C++ type that belongs to type. The cast in each case also
    // picks the create_constant overload, and with it the constant's type.
    switch (type) {
        case pmu::DataTypeId::LOGICAL:
            return ScalarValue(create_constant(*this, *static_cast<unsigned char const*>(data)));
        case pmu::DataTypeId::REAL:
            return ScalarValue(create_constant(*this, *static_cast<double const*>(data)));
        case pmu::DataTypeId::INTEGER:
            return ScalarValue(create_constant(*this, *static_cast<int const*>(data)));
        case pmu::DataTypeId::UINTEGER:
            return ScalarValue(create_constant(*this, *static_cast<unsigned int const*>(data)));
        case pmu::DataTypeId::STRING:
            return ScalarValue(create_constant(*this, *static_cast<char const*>(data)));
    }
    // Reached only for a value outside the enumeration; the fallback is a REAL zero.
    pmu_assertion("invalid type to create constant", "elk_eq/elk_equationgroupimpl", 192);
    return makeConstant(0.0);
}

ScalarValue EquationGroupImpl::makeZero(pmu::DataTypeId::Type type) {
    switch (type) {
        case pmu::DataTypeId::LOGICAL:
            return ScalarValue(create_constant(*this, static_cast<unsigned char>(0)));
        case pmu::DataTypeId::REAL:
            return ScalarValue(create_constant(*this, 0.0));
        case pmu::DataTypeId::INTEGER:
            return ScalarValue(create_constant(*this, 0));
        case pmu::DataTypeId::UINTEGER:
            return ScalarValue(create_constant(*this, 0u));
        case pmu::DataTypeId::STRING:
            // Strings have no zero; the character 0 keeps a string matrix's elements strings.
            pmu_assertion("invalid type to create constant", "elk_eq/elk_equationgroupimpl", 192);
            return ScalarValue(create_constant(*this, static_cast<char>(0)));
    }
    pmu_assertion("invalid type to create constant", "elk_eq/elk_equationgroupimpl", 192);
    return ScalarValue(create_constant(*this, 0.0));
}

// ---- Evaluation

void EquationGroupImpl::evaluate(EquationFunction const& f) {
    pmu::vector<Matrix> inputs;
    inputs.reserve(fInputs.size());
    for (Input* input : fInputs) inputs.push_back(makeReferenceMatrix(*this, *input));

    discardResults();
    fRoot = new EntryNode(*this);
    try {
        for (;;) {
            // The slot is reserved before the path exists, so a failing push_back cannot leak a
            // path. The path is also in the list before its tracing starts, where getTracedPath()
            // looks for it.
            fPaths.push_back(nullptr);
            EquationPath* path = new EquationPath(*this, &fUnit);
            fPaths.back() = path;
            TerminalNode* terminal = path->evaluate(*fRoot, f, inputs);
            // Comparing with the previous path is enough: each path was checked against its
            // predecessor, so all dimensions agree when the loop ends.
            if (fPaths.size() > 1 &&
                fPaths[fPaths.size() - 2]->getOutputDimension() != path->getOutputDimension()) {
                raise_error(getContext(), "equation_language:equation:InconsistentOutputDimensions");
            }
            if (terminal == nullptr || !terminal->next(false)) break;
        }
    } catch (...) {
        // A failed evaluation leaves no partial tree or paths behind.
        discardResults();
        throw;
    }

    // Alignment has to wait for the last path, because any path may still add modes or zero
    // crossings that the earlier ones did not meet.
    pmu::vector<ScalarValue> conditions;
    conditions.reserve(fModes.size());
    for (ModeRecord const& record : fModes) conditions.push_back(record.condition);
    for (EquationPath* path : fPaths) {
        path->alignValues(PathValueId::MODES, conditions, pmu::DataTypeId::INTEGER);
        path->alignValues(PathValueId::ZERO_CROSSINGS, fZeroCrossings, pmu::DataTypeId::REAL);
    }
}

EquationPath* EquationGroupImpl::getTracedPath() const {
    // Three cases give null: no path yet, a reserved slot whose path is still being constructed,
    // and a path whose tracing is over.
    if (fPaths.empty() || fPaths.back() == nullptr || !fPaths.back()->isTracing()) return nullptr;
    return fPaths.back();
}

ScalarValue EquationGroupImpl::createMode(ScalarValue const& condition, ScalarValue const& left,
                                          ScalarValue const& right) {
    EquationPath* path = getTracedPath();
    if (path == nullptr) {
        // A comparison outside an evaluation has no path to record its mode on.
        pmu_assertion("mode created outside an evaluation", __FILE__, __LINE__);
        return condition;
    }
    // The difference passes through zero where the two sides meet: comparing x with 3 gives x - 3.
    ScalarValue const zeroCrossing = left.applyOperator(ScalarOpId::MINUS, right);

    // Equivalent conditions share one mode over all paths, so a comparison met again on the second
    // path gets the mode of the first.
    auto record = std::find_if(fModes.begin(), fModes.end(), [&](ModeRecord const& r) {
        return r.condition.isEquivalent(condition);
    });
    if (record == fModes.end()) {
        // The mode's index is its position in fModes, which getModeIr() relies on.
        Mode* mode = new Mode(*this, fModes.size());
        fModes.push_back(ModeRecord{condition, mode});
        // push_back may have moved the records, so the iterator is taken anew.
        record = fModes.end() - 1;
    }
    // The ScalarValue adopts one reference, so one is added for it; the record keeps its own.
    ScalarValue result(record->mode->getReference());

    // Crossings are matched apart from modes, so the two lists can differ in length. Comparing x
    // with 0 by > and by < gives two conditions, but x - 0 folds to x both times and is stored
    // once.
    bool const known = std::any_of(fZeroCrossings.begin(), fZeroCrossings.end(),
                                   [&](ScalarValue const& z) { return z.isEquivalent(zeroCrossing); });
    if (!known) fZeroCrossings.push_back(zeroCrossing);

    // The path is told even when the group already knew both, since its own lists say what this
    // run met.
    path->addMode(condition);
    path->addZeroCrossing(zeroCrossing);
    return result;
}

bool EquationGroupImpl::branch(ScalarValue const& condition) {
    EquationPath* path = getTracedPath();
    if (path == nullptr) {
        pmu_assertion("branch outside an evaluation", __FILE__, __LINE__);
        return false;
    }
    return path->branch(condition);
}

// ---- Results

bool EquationGroupImpl::hasPaths(char const* operation) const {
    // Shared precondition of the result queries; operation serves as the assertion's message when
    // nothing has been evaluated.
    if (!fPaths.empty() && fRoot != nullptr) return true;
    pmu_assertion(operation, __FILE__, __LINE__);
    return false;
}

pmu::Dimension const& EquationGroupImpl::getOutputDimension() const {
    // The function returns a reference, so the fallback has to be a member and not a local.
    if (!hasPaths("output dimension asked before evaluation")) return fNoOutput;
    // One path may speak for all, since evaluate() rejects differing output dimensions.
    return fPaths.back()->getOutputDimension();
}

std::size_t EquationGroupImpl::getMaxNumPathValues(PathValueId::Type kind) const {
    if (!isValidKind(kind)) return 0;
    std::size_t result = 0;
    for (EquationPath const* path : fPaths) result = std::max(result, path->getNumValues(kind));
    return result;
}

bool EquationGroupImpl::hasSameNumPathValues(PathValueId::Type kind) const {
    if (!isValidKind(kind)) return true;
    for (EquationPath const* path : fPaths) {
        // Each path is compared with the first; without paths the loop does not run and the answer
        // is true.
        if (path->getNumValues(kind) != fPaths.front()->getNumValues(kind)) return false;
    }
    return true;
}

bool EquationGroupImpl::isTrueOnAllPaths(ConditionQuery const& condition) const {
    if (!hasPaths("condition over all paths asked before evaluation")) return false;
    // The tree combines its partial answers with the function passed in: both asks for true
    // everywhere, either for true at least once.
    return fRoot->isTrue(condition, &both);
}

bool EquationGroupImpl::isTrueOnAnyPath(ConditionQuery const& condition) const {
    if (!hasPaths("condition over any path asked before evaluation")) return false;
    return fRoot->isTrue(condition, &either);
}

pmir::Expression EquationGroupImpl::getModeIr(IrInfo const& info, unsigned long index) const {
    // IR supplied by info wins and is looked up before the range check; otherwise the mode is
    // replaced by the IR of its condition.
    if (info.isModeSupplied(index)) return info.getModeIr(index);
    if (index >= fModes.size()) {
        pmu_assertion("mode index out of range", __FILE__, __LINE__);
        return pmir::Expression(info.getIrContext(), static_cast<unsigned char>(0));
    }
    return fModes[index].condition.getIr(info);
}

void EquationGroupImpl::emit(IrInfo& info, EmitterQueryPairs const& pairs) const {
    if (!hasPaths("emission asked before evaluation")) return;
    fRoot->emit(info, pairs);
}

void EquationGroupImpl::emitFirstPath(IrInfo& info, EmitterQueryPairs const& pairs) const {
    if (!hasPaths("emission asked before evaluation")) return;
    // Emits from the first path alone, without going through the tree.
    fPaths.front()->emit(info, pairs);
}

ScalarValue EquationGroupImpl::getFirstPathValue(ValueQuery const& query) const {
    if (!hasPaths("path value asked before evaluation")) {
        // The fallback constant is a new node of this group, and making one is not a const
        // operation.
        return const_cast<EquationGroupImpl*>(this)->makeConstant(0.0);
    }
    return fPaths.front()->getValue(query);
}

bool EquationGroupImpl::isTrueOnFirstPath(ConditionQuery const& condition) const {
    if (!hasPaths("condition asked before evaluation")) return false;
    return fPaths.front()->isTrue(condition);
}

void EquationGroupImpl::emitAnyPath(IrInfo& info, EmitterConditionPairs const& pairs) const {
    for (auto const& pair : pairs) {
        // The question is settled now, over all paths, and only its answer goes into the IR as the
        // constant 1 or 0.
        unsigned char const value = isTrueOnAnyPath(*pair.second) ? 1 : 0;
        pair.first->emit(info, pmir::Expression(info.getIrContext(), value));
    }
}

void EquationGroupImpl::emitAllPaths(IrInfo& info, EmitterConditionPairs const& pairs) const {
    for (auto const& pair : pairs) {
        unsigned char const value = isTrueOnAllPaths(*pair.second) ? 1 : 0;
        pair.first->emit(info, pmir::Expression(info.getIrContext(), value));
    }
}

}  // namespace equation_language
