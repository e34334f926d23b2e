// The compressed-column machinery of the Jacobian-like methods: a builder collects, per row,
// the variable elements the row depends on; a manager made from it for one solver-variable
// kind turns them into candidate entries (one per element of that kind, ordered by column, row
// and position in the row), compresses the entries a mask selects into the pattern (aliases of
// one variable in one row sharing one non-zero), and then serves the method that owns it:
// accumulating and scaling values in pattern order, writing pattern and values into output
// records, declaring their fields and size fields, and emitting both as IR.
#ifndef NETWORK_ENGINE_SPARSITYPATTERN_HPP
#define NETWORK_ENGINE_SPARSITYPATTERN_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "ir/Expression.hpp"
#include "netkernel/eval/EquationDataManager.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

namespace pmir {
class Variable;
}

namespace network_engine {

class EquationSystemInternal;
class SparsityPatternManager;
class SystemInputIrInfo;
class VariableElement;

// A run of one list's elements: count resolved elements one after another in memory.
struct PatternRun {
    InputColumn const* elements;
    uint32_t count;
    uint32_t list;
};

class SparsityPatternBuilder : public Base {
public:
    // No lists and no current list.
    explicit SparsityPatternBuilder(EquationSystemInternal const& system);
    ~SparsityPatternBuilder() override;

    // Room for count calls of add, so that the runs do not grow by copies.
    void reserve(unsigned long count);
    // Makes list index current, first adding empty lists up to it.
    void setColumn(unsigned long index);
    // Appends the element to the current list (callers call setColumn first; without a
    // current list the element is reported and dropped).
    void add(VariableElement const* element);
    // Appends count elements already resolved, in order, to the current list. They are not
    // copied: they must stay where they are until the last createManager.
    void add(InputColumn const* elements, unsigned long count);
    unsigned long getNumLists() const { return fNumLists; }
    // A new manager for the kind over the lists, owned by the caller; the lists are read now.
    SparsityPatternManager* createManager(SolverVariableId::Type kind) const;

private:
    bool admits(unsigned long count) const;

    EquationSystemInternal const& fSystem;
    unsigned long fCurrent;
    unsigned long fNumLists;
    unsigned long fNumItems;
    // The runs in the order they were added; a run of elements added one by one has no
    // elements until createManager, which points it into fOwn at the first it has there.
    struct OwnRun {
        unsigned long run;
        unsigned long first;
    };
    pmu::vector<PatternRun> fRuns;
    pmu::vector<OwnRun> fOwnRuns;
    pmu::vector<InputColumn> fOwn;  // the elements added one by one, resolved
};

class SparsityPatternManager : public Base {
public:
    // One per pair of a list element and the column of its solver variable. Dynamic systems
    // count in 32 bits, and so do their patterns' entries.
    struct PatternEntry {
        uint32_t row;
        uint32_t column;
        uint32_t item;
        uint32_t position;
        double gain;
        bool active;
    };

    // Over numLists lists made of the runs: the runs of one list, in order, make that list.
    SparsityPatternManager(EquationSystemInternal const& system, SolverVariableId::Type kind,
                           unsigned long numLists, pmu::vector<PatternRun> const& runs);
    ~SparsityPatternManager() override;

    SolverVariableId::Type getKind() const { return fKind; }
    unsigned long getNumColumns() const;
    unsigned long getNumRows() const { return fRowStarts.size() - 1; }
    unsigned long getNumItems() const { return fNumItems; }
    unsigned long getNumNonZeros() const { return fColumnStarts.back(); }
    // The flat item number of the first element of the row's list.
    unsigned long getRowStart(unsigned long row) const { return fRowStarts[row]; }
    pmu::vector<PatternEntry> const& getEntries() const { return fEntries; }

    // Builds the pattern from a mask of getNumItems() + 1 bytes, non-zero selecting an item;
    // called once. Only the active entries are kept afterwards: nothing reads the others.
    void computePattern(unsigned char const* mask);
    // Frees the entries once the values are made for good (constant matrices): afterwards the
    // manager serves the pattern only, and accumulateValues writes zeros.
    void releaseEntries();
    // Writes the non-zeros' values in pattern order from one double per item: each the sum of
    // item times gain over its active entries. Returns the number of non-zeros.
    unsigned long accumulateValues(double const* items, double* values) const;
    // Multiplies each value by the scale of its column and of its row.
    void scaleValues(pmu::vector<double> const& rowScales, pmu::vector<double> const& columnScales,
                     double* values) const;
    void copyColumnStarts(int32_t* out) const;
    void copyRowIndices(int32_t* out) const;

    NeSparsityPattern* createPatternRecord(NeAllocator* allocator) const;
    NeRealVector* createValueRecord(NeAllocator* allocator) const;
    // "mJc", then "mIr" when there are non-zeros.
    void visitPatternOutputs(MethodOutputVisitor& visitor) const;
    // "mX".
    void visitValueOutputs(MethodOutputVisitor& visitor) const;
    void appendPatternSizeFields(SizeFieldList& sizes) const;
    void appendValueSizeFields(SizeFieldList& sizes) const;
    // The column starts and row indices as integer constants.
    void emitPatternIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const;
    // The values computed from itemVariable, a local of the generated function holding one
    // derivative per item: accumulated through the gains into a local of its own, then scaled,
    // the scales as double constants.
    void emitValueIr(SystemInputIrInfo& target, pmu::vector<double> const& rowScales,
                     pmu::vector<double> const& columnScales, pmir::Variable const& itemVariable,
                     MethodOutputIrInfo& info) const;

private:
    EquationSystemInternal const& fSystem;
    SolverVariableId::Type fKind;
    pmu::vector<uint32_t> fRowStarts;
    unsigned long fNumItems;
    pmu::vector<PatternEntry> fEntries;
    pmu::vector<uint32_t> fRowIndices;  // the first nnz are the pattern's
    pmu::vector<uint32_t> fColumnStarts;
};

}  // namespace network_engine

#endif
