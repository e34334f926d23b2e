/*
 * Keeps the argument records that the equation groups' methods run with, and refreshes the values
 * behind them for a new system input. The constructor gives a group's record its set-up data and
 * pointers into two shared vectors, one of input values and one of modes, then derives variable
 * scales, equation entries and row scales. update() overwrites the shared vectors in place, so
 * record pointers obtained earlier see the new values. It also computes the system outputs, which
 * copyOutputValues() returns until the next update. The IR functions express modes and outputs as
 * generated code instead.
 */
#include "netkernel/eval/EquationDataManager.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

namespace {

// The member numbers of NeSystemInput.
int const kModeField = 1;

// The values of member m of the input (the members that carry terms are real vectors).
NeRealVector const* realMember(NeSystemInput const& input, int member) {
    // Members without a case, the integer modes among them, give null, which
    // ElementMapper::evaluate reports and skips.
    switch (member) {
    case 2: return &input.mT;
    case 3: return &input.mU;
    case 4: return &input.mV;
    case 5: return &input.mX;
    case 6: return &input.mD;
    default: return nullptr;
    }
}

}  // namespace

InputColumn::InputColumn(VariableElement const& element)
    : kind(element.getSolverVariableId()), column(NO_COLUMN), ratio(element.getRatio()) {
    // An index that reaches NO_COLUMN leaves the marker in place instead of being narrowed to a
    // wrong column.
    unsigned long const index = element.getSpaceIndex(kind);
    if (index < NO_COLUMN) column = static_cast<uint32_t>(index);
}

ElementMapper::ElementMapper() : fNeeded{} {}

ElementMapper::~ElementMapper() = default;

void ElementMapper::addElement(VariableElement const* element) { fElements.push_back(element); }

// Sorts the elements into linear terms, grouped by the input member they read, and nonlinear ones
// evaluated through the element itself. An element at row 4 with the entry field 5, index 2,
// coefficient 3 becomes a term in fTerms[5], and evaluate() then adds 3 * mX[2] of that member to
// out[4]. Call it once, after the last addElement(): a second call would append the terms again
// and double the values.
void ElementMapper::build(pmu::vector<InputColumn>* columns, pmu::vector<double>* scales) {
    pmu::vector<LinearMapEntry> map;
    if (columns) columns->reserve(columns->size() + fElements.size());
    if (scales) scales->reserve(scales->size() + fElements.size());
    for (unsigned long row = 0; row < fElements.size(); ++row) {
        // Each element, then its state, read from memory ahead of its turn.
        if (row + 16 < fElements.size()) __builtin_prefetch(fElements[row + 16]);
        if (row + 8 < fElements.size()) fElements[row + 8]->prefetchState();
        map.clear();
        fElements[row]->appendLinearMap(map);
        // Columns and scales are appended before the nonlinear case leaves the loop, so both get
        // one item per element and can be indexed by row.
        if (columns) columns->emplace_back(*fElements[row]);
        if (scales) scales->push_back(fElements[row]->getScale());
        if (map.empty()) {
            fNonlinear.push_back(NonlinearTerm{row, fElements[row]});
            continue;
        }
        for (LinearMapEntry const& entry : map) {
            if (entry.field < 0 || entry.field >= NUM_MEMBERS) continue;
            if (row > UINT32_MAX || entry.index > UINT32_MAX) {
                pmu_assertion("element rows and indices fit 32 bits", __FILE__, __LINE__);
                continue;
            }
            fTerms[entry.field].push_back(LinearTerm{
                static_cast<uint32_t>(row), static_cast<uint32_t>(entry.index), entry.coefficient});
            // The shortest vector that covers the terms: a highest index of 2 needs 3 values.
            // evaluate() checks this once per member instead of once per term.
            fNeeded[entry.field] = std::max(fNeeded[entry.field], entry.index + 1);
        }
    }
    // Kept for the system's life: without the room that growing them left.
    for (pmu::vector<LinearTerm>& terms : fTerms) terms.shrink_to_fit();
    fElements.shrink_to_fit();
    fNonlinear.shrink_to_fit();
}

// Sums the terms into out, which must have room for one value per element. An element whose linear
// map spans several members collects its parts over several passes of the loop, hence the zero
// fill first.
void ElementMapper::evaluate(double* out, NeSystemInput const* input) const {
    std::fill(out, out + fElements.size(), 0.0);
    for (int member = 0; member < NUM_MEMBERS; ++member) {
        pmu::vector<LinearTerm> const& terms = fTerms[member];
        // A member that no term reads is not looked at, so its vector may be absent or short.
        if (terms.empty()) continue;
        NeRealVector const* values = realMember(*input, member);
        // A record shorter than the terms need would be read past its end.
        if (!values || values->mN < fNeeded[member] || !values->mX) {
            pmu_assertion("system input holds the element", __FILE__, __LINE__);
            // Skipping the member leaves its contributions at zero, while the other members still
            // count.
            continue;
        }
        double const* x = values->mX;
        for (LinearTerm const& term : terms) out[term.row] += term.coefficient * x[term.index];
    }
    for (NonlinearTerm const& term : fNonlinear) out[term.row] += term.element->getValue(*input);
}

// Asks each element for its own IR, linear or not, so the terms made by build() play no part here.
void ElementMapper::emitIr(pmir::Expression const& out, SystemInputIrInfo& info) const {
    for (unsigned long i = 0; i < fElements.size(); ++i) {
        pmir::Expression value = fElements[i]->getIr(info);
        *out(pmir::Expression(out.getContext(), static_cast<int>(i))) = value;
    }
}

EquationDataManager::EquationDataManager(EquationSystemInternal const& system)
    : Base(system.getContext()), fSystem(system), fSystemModes(0), fSystemZcs(0) {
    unsigned long numGroups = system.getNumEquationGroups();
    // Sized once, before the loop takes addresses: fGroupInputs, and later the equation entries,
    // keep pointers to the input inside these records, so the vector must not be resized
    // afterwards.
    fGroupRecords.assign(numGroups, EquationGroupRecord{nullptr, {nullptr, nullptr, nullptr}, 0, NO_MODES});
    fGroupInputs.assign(numGroups, nullptr);
    try {
        // Groups come numbered in their order; each is read once, for its record, its
        // set-up data, its inputs and its modes.
        for (unsigned long i = 0; i < numGroups; ++i) {
            EquationGroup const& group = *system.getEquationGroup(i);
            for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id)
                if (group.getMethod(static_cast<NeEqGroupMethodIdTag>(id)))
                    fGroupsWithMethod[id].push_back(i);
            // Modes and zero crossings are counted before the numbering check, so a group that
            // fails the check still adds to the totals.
            fSystemModes += group.getNumModes();
            fSystemZcs += group.getNumZcs();
            std::size_t position = group.getIndex();
            if (position >= numGroups || fGroupRecords[position].group) {
                pmu_assertion("equation groups are numbered in order", __FILE__, __LINE__);
                continue;
            }
            EquationGroupRecord* record = &fGroupRecords[position];
            record->group = &group;
            // The group's first input is the next free element. With groups of 2 and 3 inputs the
            // offsets are 0 and 2, and the values lie at 0 to 1 and 2 to 4.
            record->variableOffset = fVariableMapper.getNumElements();
            fGroupInputs[position] = &record->input;
            record->input.setupData = group.createSetupData();
            for (std::size_t u = 0; u < group.getNumInputs(); ++u)
                fVariableMapper.addElement(group.getInput(u));
            if (std::size_t n = group.getNumModes()) {
                record->modeOffset = fModes.size();
                fModes.resize(fModes.size() + n, 0);
            }
        }
        for (pmu::vector<unsigned long>& groups : fGroupsWithMethod) groups.shrink_to_fit();
        fVariableValues.assign(fVariableMapper.getNumElements(), 0.0);
        fVariableMapper.build(&fInputColumns, &fInputScales);
        // The value and mode pointers are set in a second pass because fModes grows during the
        // first, and a resize can move its storage. Neither vector may change size from here on.
        for (EquationGroupRecord& r : fGroupRecords) {
            if (!r.group) continue;
            EquationGroupRecord* record = &r;
            record->input.values =
                fVariableValues.empty() ? nullptr : &fVariableValues[record->variableOffset];
            record->input.modes = record->modeOffset == NO_MODES || fModes.empty()
                                      ? nullptr
                                      : &fModes[record->modeOffset];
        }

        fOutputValues.assign(system.getNumOutputElements(), 0.0);
        for (unsigned long i = 0; i < system.getNumOutputElements(); ++i)
            fOutputMapper.addElement(system.getOutputElement(i));
        fOutputMapper.build();

        for (int k = 0; k < SolverVariableId::NUM_TYPES; ++k) {
            auto kind = static_cast<SolverVariableId::Type>(k);
            fVariableScales[k].resize(system.getNumSolverElements(kind));
            CreationOrder const order(system.getSolverElementsInOrderOfCreation(kind),
                                      fVariableScales[k].size());
            for (std::size_t at = 0; at < order.size(); ++at) {
                unsigned long const j = order[at];
                if (at + 16 < order.size())
                    __builtin_prefetch(system.getSolverElement(kind, order[at + 16]));
                if (at + 8 < order.size())
                    system.getSolverElement(kind, order[at + 8])->prefetchState();
                fVariableScales[k][j] = system.getSolverElement(kind, j)->getScale();
            }
        }

        // Comes after the mapper's build and the groups' set-up data, since the entries read the
        // input columns, the input scales and that data.
        makeEquationEntries();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the set-up data
        // made so far is released here.
        for (EquationGroupRecord const& record : fGroupRecords)
            if (record.group) record.group->releaseSetupData(record.input.setupData);
        throw;
    }
}

EquationDataManager::~EquationDataManager() {
    for (EquationGroupRecord const& record : fGroupRecords)
        if (record.group) record.group->releaseSetupData(record.input.setupData);
}

// One pass over the equations, each read once while its object is at hand: its entry, its
// argument record, its constant coefficients and its row scale.
void EquationDataManager::makeEquationEntries() {
    unsigned long const n = fSystem.getNumEquations();
    unsigned long const numGroups = fGroupInputs.size();
    fEquationInputs.assign(n, nullptr);
    fEquationEntries.assign(n, EquationEntry{});
    fRowScales.assign(n, 1.0);
    // The reservation is only an estimate. Entries store a position in fCoefficients rather than a
    // pointer, so growth beyond it does no harm.
    fCoefficients.reserve(n * 3 + 1);
    pmu::vector<double> row;
    // Any order gives the same entries: the order the equations lie in memory, each equation
    // and then its group read from memory ahead of its turn.
    CreationOrder const order(fSystem.getEquationsInOrderOfCreation(), n);
    for (std::size_t at = 0; at < n; ++at) {
        unsigned long const i = order[at];
        if (at + 12 < n) prefetchLines(fSystem.getEquation(order[at + 12]), 4);
        if (at + 6 < n) prefetchLines(&fSystem.getEquation(order[at + 6])->getEquationGroup(), 3);
        // The set-up data the coefficients below read, made long before by the pass over the
        // groups.
        if (at + 3 < n) {
            std::size_t const g = fSystem.getEquation(order[at + 3])->getEquationGroup().getIndex();
            if (g < fGroupRecords.size()) __builtin_prefetch(fGroupRecords[g].input.setupData);
        }
        Equation const& equation = *fSystem.getEquation(i);
        EquationGroup const& group = equation.getEquationGroup();
        EquationEntry& entry = fEquationEntries[i];
        entry.equation = &equation;
        std::size_t const index = equation.getIndex();
        std::size_t const g = group.getIndex();
        entry.group = &group;
        if (index >= n || g >= numGroups) {
            pmu_assertion("equations are numbered in order", __FILE__, __LINE__);
        } else {
            entry.index = static_cast<uint32_t>(index);
            entry.groupIndex = static_cast<uint32_t>(g);
            fEquationInputs[index] = fGroupInputs[g];
            entry.input = fGroupInputs[g];
        }
        // Equations with identical method tables share one stored set, and the entry keeps just
        // its position.
        entry.methodSet = methodSetOf(equation);
        EquationGroupRecord const* record =
            g < fGroupRecords.size() && fGroupRecords[g].group ? &fGroupRecords[g] : nullptr;
        // A group without a record has no inputs among the columns.
        std::size_t const numInputs = group.getNumInputs();
        if (fCoefficients.size() + numInputs > UINT32_MAX ||
            (record && record->variableOffset > UINT32_MAX)) {
            pmu_assertion("equation inputs fit 32 bits", __FILE__, __LINE__);
            record = nullptr;
        }
        // Without a record the entry has no inputs, so it gets no coefficients and its row scale
        // comes out as 1.
        entry.numInputs = record ? static_cast<uint32_t>(numInputs) : 0;
        entry.firstInput = record ? static_cast<uint32_t>(record->variableOffset) : 0;
        std::size_t const differential = equation.getDifferentialInput();
        entry.differential = differential != ~std::size_t(0);
        // The differential input counts from the group's first input: with firstInput 10 and
        // differential 2, column 12 is read. The bound check keeps the lookup within this group's
        // inputs.
        unsigned long const state =
            entry.differential && differential < entry.numInputs
                ? fInputColumns[entry.firstInput + differential].getSpaceIndex(SolverVariableId::X)
                : ~0ul;
        entry.stateColumn = state < EquationEntry::NO_STATE ? static_cast<uint32_t>(state)
                                                            : EquationEntry::NO_STATE;
        entry.firstCoefficient = static_cast<uint32_t>(fCoefficients.size());
        // Zeros stand for the coefficients of an equation that has no C1 method.
        fCoefficients.resize(fCoefficients.size() + entry.numInputs, 0.0);
        // The constant coefficients with the set-up data the group's methods run with (as
        // for the row scale below): a new one would read the element's parameters again.
        if (record)
            if (NeEqParamMethod c1 = equation.getParameterMethod(NE_EQ_PARAM_C1))
                c1(record->input.setupData, fCoefficients.data() + entry.firstCoefficient);
        // Must follow the coefficients, which the row scale starts from. The vector row is scratch
        // space reused from one equation to the next.
        fRowScales[i] = rowScale(entry, row);
    }
    // With this extra element, firstCoefficient is a valid index even for a last equation without
    // inputs.
    fCoefficients.push_back(0.0);
}

// Orders sets by their first differing method. std::less gives a total order on pointers, which
// the built-in comparison does not promise for unrelated functions.
bool EquationDataManager::MethodSetLess::operator()(MethodSet const& a, MethodSet const& b) const {
    return std::lexicographical_compare(std::begin(a.methods), std::end(a.methods),
                                        std::begin(b.methods), std::end(b.methods),
                                        std::less<NeEqMethod>());
}

// Returns the position of the equation's method set, storing the set when it is first met:
// equations with sets A, B, A get 0, 1, 0.
uint32_t EquationDataManager::methodSetOf(Equation const& equation) {
    MethodSet set;
    for (int id = 0; id < NE_EQ_NUM_METHODS; ++id)
        set.methods[id] = equation.getMethod(static_cast<NeEqMethodIdTag>(id));
    auto const found = fMethodSetPositions.find(set);
    if (found != fMethodSetPositions.end()) return found->second;
    auto const position = static_cast<uint32_t>(fMethodSets.size());
    fMethodSets.push_back(set);
    fMethodSetPositions.emplace(set, position);
    return position;
}

// Swapping with an empty vector gives the memory back, which clear() would not. The group records,
// modes, mappers and row scales stay, so update() still works, but the entries and their
// coefficients are gone.
void EquationDataManager::releaseEquationEntries() {
    pmu::vector<EquationEntry>().swap(fEquationEntries);
    pmu::vector<MethodSet>().swap(fMethodSets);
    fMethodSetPositions.clear();
    pmu::vector<InputColumn>().swap(fInputColumns);
    pmu::vector<double>().swap(fInputScales);
    pmu::vector<double>().swap(fCoefficients);
}

// Returns one over the largest scaled coefficient among the X inputs. With scales 2 and 0.5 and
// coefficients -3 and 4, the products have sizes 6 and 2, so the result is 1/6.
double EquationDataManager::rowScale(EquationEntry const& entry, pmu::vector<double>& row) const {
    // The equation's linearized coefficients, with the set-up data the group's methods run
    // with rather than a new one: making one would read the element's parameters again, long
    // after the pass over the groups read them.
    double const* coefficients = getCoefficients(entry);
    // A copy, because the Jacobian is added on top and the stored constant coefficients must stay
    // as they are.
    row.assign(coefficients, coefficients + entry.numInputs);
    // An entry counts its group's inputs only with the group's record, all of them.
    if (entry.input && entry.numInputs != 0)
        addJacobianAtZero(*entry.equation, entry.input->setupData, row.data());
    InputColumn const* inputs = getInputColumns(entry);
    double const* scales = fInputScales.data() + entry.firstInput;
    double m = 0.0;
    for (std::size_t u = 0; u < entry.numInputs; ++u) {
        if (inputs[u].kind != SolverVariableId::X) continue;
        double v = std::fabs(scales[u] * row[u]);
        if (v > m) m = v;  // a NaN never replaces m
    }
    // A row with no nonzero X coefficient keeps the scale 1 instead of dividing by zero.
    return m != 0.0 ? 1.0 / m : 1.0;
}

void EquationDataManager::update(NeSystemInput const* input) {
    setModes(input->mM);
    fVariableMapper.evaluate(fVariableValues.data(), input);
    fOutputMapper.evaluate(fOutputValues.data(), input);
}

// Takes as many modes as both sides hold and zeroes the rest: 3 given for 5 stored leaves the last
// two at 0. A null vector resets them all.
void EquationDataManager::setModes(NeIntVector const& modes) {
    std::size_t n = modes.mX ? std::min<std::size_t>(modes.mN, fModes.size()) : 0;
    std::copy(modes.mX, modes.mX + n, fModes.begin());
    std::fill(fModes.begin() + n, fModes.end(), 0);
}

// Fills the caller's vector to its full length mN, with zeros past the stored modes. The length
// itself is not changed.
void EquationDataManager::getModes(NeIntVector& modes) const {
    if (!modes.mX) return;
    std::size_t n = std::min<std::size_t>(modes.mN, fModes.size());
    std::copy(fModes.begin(), fModes.begin() + n, modes.mX);
    std::fill(modes.mX + n, modes.mX + modes.mN, 0);
}

// The result points into the group's record and lives as long as the manager. It is null for an
// index out of range or a group that got no record.
NeEqMethodInput const* EquationDataManager::getGroupInput(EquationGroup const& group) const {
    std::size_t i = group.getIndex();
    return i < fGroupInputs.size() ? fGroupInputs[i] : nullptr;
}

NeEqMethodInput const* EquationDataManager::getEquationInput(Equation const& equation) const {
    std::size_t i = equation.getIndex();
    return i < fEquationInputs.size() ? fEquationInputs[i] : nullptr;
}

// NO_MODES covers both a group without modes and one without a record.
unsigned long EquationDataManager::getModeOffset(EquationGroup const& group) const {
    std::size_t i = group.getIndex();
    return i < fGroupRecords.size() && fGroupRecords[i].group ? fGroupRecords[i].modeOffset
                                                              : NO_MODES;
}

pmir::Expression EquationDataManager::getModesIr(EquationGroup const& group,
                                                 SystemInputIrInfo& info) const {
    unsigned long offset = getModeOffset(group);
    // Keeps the marker out of the range arithmetic: a group without modes gets the range from 0 to
    // 0.
    if (offset == NO_MODES) offset = 0;
    return info.getInputFieldExpression(kModeField)(
        pmir::Colon(offset, offset + group.getNumModes()));
}

void EquationDataManager::emitOutputs(pmu::string const& field, SystemInputIrInfo& target,
                                      MethodOutputIrInfo& info) const {
    fOutputMapper.emitIr(info.getFieldExpression(field), target);
}

// Needs room for every system output. Before the first update() the values are zeros.
void EquationDataManager::copyOutputValues(double* out) const {
    std::copy(fOutputValues.begin(), fOutputValues.end(), out);
}

}  // namespace network_engine
