// The storage behind the argument records of a built system's compiled equation functions,
// refreshed from the system input before every dynamic-system method call: the values of the
// groups' variables and of the system outputs (computed by element mappers), the groups'
// modes, their set-up data, and the solver variables' and equations' scales.
#ifndef NETWORK_ENGINE_EQUATIONDATAMANAGER_HPP
#define NETWORK_ENGINE_EQUATIONDATAMANAGER_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "ir/Expression.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netkernel/foundation/NeEquationMethods.h"
#include "netsolver/netutil/NeSystemInput.h"

namespace network_engine {

class Equation;
class EquationGroup;
class EquationSystemInternal;
class MethodOutputIrInfo;
class SystemInputIrInfo;
class VariableElement;

// A variable element as the methods read it, resolved once through its aliases: the kind of
// the element that carries its value, its space index among the solver's values of that kind
// (NO_COLUMN for none) and its ratio to that element.
struct NETKERNEL_EXPORT InputColumn {
    static constexpr uint32_t NO_COLUMN = ~uint32_t(0);
    explicit InputColumn(VariableElement const& element);
    // getSpaceIndex(kind) of the element, as it reads.
    unsigned long getSpaceIndex(SolverVariableId::Type of) const {
        return of == kind && column != NO_COLUMN ? column : ~0ul;
    }
    SolverVariableId::Type kind;
    uint32_t column;
    double ratio;
};

// Computes one value per variable element (its row) from a system input. The affine forms of
// the elements are collected once, by input member, so that an evaluation is a flat
// multiply-add loop; an element without one is asked for its value itself.
class NETKERNEL_EXPORT ElementMapper : public pmu::AllocatorBase {
public:
    ElementMapper();
    virtual ~ElementMapper();
    ElementMapper(ElementMapper const&) = delete;
    ElementMapper& operator=(ElementMapper const&) = delete;

    // Appends a row for the element (not owned; no check for duplicates).
    void addElement(VariableElement const* element);
    unsigned long getNumElements() const { return fElements.size(); }
    // Sorts the rows' terms by input member; once, after the last addElement. With columns,
    // also appends every row's element resolved there, in row order, and with scales, its
    // scale.
    void build(pmu::vector<InputColumn>* columns = nullptr, pmu::vector<double>* scales = nullptr);
    // No row needs its element at evaluation.
    bool isAffine() const { return fNonlinear.empty(); }
    // Writes getNumElements values. An input member too short for the terms that read it is
    // reported as an assertion and its terms count as 0.
    void evaluate(double* out, NeSystemInput const* input) const;
    // Appends out(i) = the IR of element i, for every row in order.
    void emitIr(pmir::Expression const& out, SystemInputIrInfo& info) const;

private:
    // Rows and indices count in 32 bits, as the dynamic system does.
    struct LinearTerm {
        uint32_t row;
        uint32_t index;
        double coefficient;
    };
    struct NonlinearTerm {
        unsigned long row;
        VariableElement const* element;
    };
    static constexpr int NUM_MEMBERS = 7;

    pmu::vector<VariableElement const*> fElements;
    pmu::vector<LinearTerm> fTerms[NUM_MEMBERS];
    // Per member, the length its terms need (the largest index plus one).
    unsigned long fNeeded[NUM_MEMBERS];
    pmu::vector<NonlinearTerm> fNonlinear;
};

// The positions 0 to n - 1 in the order a system's list of the order of creation gives them, or
// in their own order when the list does not cover them (a system not built).
class CreationOrder {
public:
    CreationOrder(pmu::vector<uint32_t> const& order, std::size_t n)
        : fOrder(order.size() == n ? order.data() : nullptr), fN(n) {}
    unsigned long operator[](std::size_t at) const { return fOrder ? fOrder[at] : at; }
    std::size_t size() const { return fN; }

private:
    uint32_t const* fOrder;
    std::size_t fN;
};

// Asks the processor to bring the first lines of an object into the cache, for a pass over
// many objects that would otherwise wait for each.
inline void prefetchLines(void const* object, int lines) {
    for (int k = 0; k < lines; ++k) __builtin_prefetch(static_cast<char const*>(object) + 64 * k);
}

// An equation as the methods read it, one per equation in equation order, so that the
// methods walk one array instead of the equation objects and their groups' inputs. Its methods
// are one of the few distinct sets the equations of a system have (EquationDataManager::
// getMethod), which a pass over the equations reads from the cache. Dynamic systems count in 32
// bits, and so do the entries.
struct EquationEntry {
    static constexpr uint32_t NO_STATE = ~uint32_t(0);
    Equation const* equation;
    EquationGroup const* group;
    NeEqMethodInput const* input;  // its group's argument record
    uint32_t index;                // getIndex of the equation
    uint32_t groupIndex;           // getIndex of its group
    uint32_t firstInput;           // its group's first input among the input columns
    uint32_t numInputs;
    uint32_t firstCoefficient;  // its first constant coefficient
    uint32_t stateColumn;       // the state its differential input is, else NO_STATE
    uint32_t methodSet;         // its methods among the distinct sets
    bool differential;  // it has a differential input
};

class NETKERNEL_EXPORT EquationDataManager : public Base {
public:
    // A group without modes.
    static constexpr unsigned long NO_MODES = ~0ul;

    // Builds everything once: the group records (with their set-up data), the mappers, the
    // scales. The system's group and equation indices must run from 0 without gaps.
    explicit EquationDataManager(EquationSystemInternal const& system);
    // Hands every set-up datum back to its group, then frees the rest.
    ~EquationDataManager() override;

    // The refresh before a method call: the modes, then the variable and output values.
    void update(NeSystemInput const* input);
    // Copies min(modes.mN, number of modes) entries to the front of the modes and sets the
    // rest to 0.
    void setModes(NeIntVector const& modes);
    // Copies min(modes.mN, number of modes) modes to the front of modes.mX and zeroes the rest
    // of its mN entries.
    void getModes(NeIntVector& modes) const;
    unsigned long getNumModes() const { return fModes.size(); }
    // The system's getNumModes and getNumZcs: sums over all its groups, taken as each group
    // was read (getNumModes above counts only the groups with a record).
    unsigned long getNumSystemModes() const { return fSystemModes; }
    unsigned long getNumSystemZcs() const { return fSystemZcs; }

    // The positions in the system's list of groups of the groups that have the group method
    // (getMethod not null), in that order.
    pmu::vector<unsigned long> const& getGroupsWithMethod(NeEqGroupMethodIdTag id) const {
        return fGroupsWithMethod[id];
    }
    NeEqMethodInput const* getGroupInput(EquationGroup const& group) const;
    NeEqMethodInput const* getEquationInput(Equation const& equation) const;
    // The group's first mode in the modes, NO_MODES for a group without modes.
    unsigned long getModeOffset(EquationGroup const& group) const;
    // The group's modes: member M of the input indexed by the range of the group's modes
    // (from 0 to 0 for a group without modes).
    pmir::Expression getModesIr(EquationGroup const& group, SystemInputIrInfo& info) const;

    // The outputs of the system as IR assignments into the named field of the method output.
    void emitOutputs(pmu::string const& field, SystemInputIrInfo& target,
                     MethodOutputIrInfo& info) const;
    bool isOutputAffine() const { return fOutputMapper.isAffine(); }
    unsigned long getNumOutputs() const { return fOutputValues.size(); }
    // The output values of the last update, to the front of out.
    void copyOutputValues(double* out) const;
    pmu::vector<double> const& getOutputValues() const { return fOutputValues; }
    pmu::vector<double> const& getVariableValues() const { return fVariableValues; }

    // One scale per solver variable element of the kind, in the kind's order.
    pmu::vector<double> const& getVariableScales(SolverVariableId::Type kind) const {
        return fVariableScales[kind];
    }
    // One scale per equation, by equation index: 1 over the largest magnitude of scale times
    // coefficient among the state variables of the equation's group (1 when that is 0).
    pmu::vector<double> const& getRowScales() const { return fRowScales; }

    // The equations in equation order, while the methods are made (empty afterwards).
    pmu::vector<EquationEntry> const& getEquationEntries() const { return fEquationEntries; }
    // The equation's getMethod of the id, for an entry of getEquationEntries.
    NeEqMethod getMethod(EquationEntry const& entry, NeEqMethodIdTag id) const {
        std::size_t const n = fEquationEntries.size();
        std::size_t const i = static_cast<std::size_t>(&entry - fEquationEntries.data());
        return i < n && id >= 0 && id < NE_EQ_NUM_METHODS && entry.methodSet < fMethodSets.size()
                   ? fMethodSets[entry.methodSet].methods[id]
                   : nullptr;
    }
    // The inputs of every group, groups in index order.
    InputColumn const* getInputColumns(EquationEntry const& entry) const {
        return fInputColumns.data() + entry.firstInput;
    }
    // The equation's constant coefficients (getInputCoefficients), one per group input.
    double const* getCoefficients(EquationEntry const& entry) const {
        return fCoefficients.data() + entry.firstCoefficient;
    }
    // Frees the equation entries with their methods, the input columns and the coefficients
    // once every method is made: nothing reads them after that.
    void releaseEquationEntries();

private:
    struct EquationGroupRecord {
        EquationGroup const* group;
        NeEqMethodInput input;
        unsigned long variableOffset;
        unsigned long modeOffset;
    };

    void makeEquationEntries();
    // The position of the equation's methods among the distinct sets, the set added when new.
    uint32_t methodSetOf(Equation const& equation);
    // From the entry's constant coefficients, its Jacobian at zero added with the group's set-up
    // data; row is room for them.
    double rowScale(EquationEntry const& entry, pmu::vector<double>& row) const;

    EquationSystemInternal const& fSystem;
    // By group index, made once (the argument records must not move); a record without a
    // group stands for a group that was not numbered in order.
    pmu::vector<EquationGroupRecord> fGroupRecords;
    pmu::vector<NeEqMethodInput*> fGroupInputs;
    pmu::vector<NeEqMethodInput*> fEquationInputs;
    pmu::vector<unsigned long> fGroupsWithMethod[NE_EQ_GROUP_NUM_METHODS];
    ElementMapper fVariableMapper;
    ElementMapper fOutputMapper;
    pmu::vector<double> fVariableValues;
    pmu::vector<double> fOutputValues;
    pmu::vector<int32_t> fModes;
    pmu::vector<double> fVariableScales[SolverVariableId::NUM_TYPES];
    unsigned long fSystemModes;
    unsigned long fSystemZcs;
    pmu::vector<double> fRowScales;
    pmu::vector<InputColumn> fInputColumns;
    pmu::vector<double> fInputScales;  // the scale of each input column's element
    pmu::vector<EquationEntry> fEquationEntries;
    struct MethodSet {
        NeEqMethod methods[NE_EQ_NUM_METHODS];
    };
    // By their methods in turn, each pointer in the total order std::less gives.
    struct MethodSetLess {
        bool operator()(MethodSet const& a, MethodSet const& b) const;
    };
    pmu::vector<MethodSet> fMethodSets;
    pmu::map<MethodSet, uint32_t, MethodSetLess> fMethodSetPositions;
    pmu::vector<double> fCoefficients;
};

}  // namespace network_engine

#endif
