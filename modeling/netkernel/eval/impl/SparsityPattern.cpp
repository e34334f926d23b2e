/*
 * Turns per-row lists of variable elements into a compressed-column pattern and sums item values
 * into its non-zeros. The flat item number ties the steps together: the constructor numbers the
 * list elements, the mask of computePattern and the items of accumulateValues are indexed by that
 * number, and each entry maps it to a position. The order is setColumn and add, createManager,
 * computePattern, then values or IR; until computePattern has run, the manager counts no
 * non-zeros. Scaling follows accumulation as a step of its own, while emitValueIr generates both.
 */
#include "netkernel/eval/impl/SparsityPattern.hpp"

#include <algorithm>

#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"
#include "netkernel/eval/impl/MethodSupport.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

namespace {

// Stands for no current list in the builder and for no previous row in computePattern. No admitted
// list index can equal it, because kMost32 is smaller.
unsigned long const kNone = ~0ul;
// The largest item count and list index admitted; one below the 32-bit maximum, so that adding one
// to either still fits.
unsigned long const kMost32 = 0xffffffffu - 1;

pmir::Expression index(pmir::Context const& ir, unsigned long i) {
    return pmir::Expression(ir, static_cast<int>(i));
}

}  // namespace

SparsityPatternBuilder::SparsityPatternBuilder(EquationSystemInternal const& system)
    : Base(system.getContext()), fSystem(system), fCurrent(kNone), fNumLists(0), fNumItems(0) {}

SparsityPatternBuilder::~SparsityPatternBuilder() = default;

void SparsityPatternBuilder::reserve(unsigned long count) {
    if (count > kMost32) return;  // add refuses that many anyway
    fRuns.reserve(count);
}

// The number of lists only grows: setColumn(4) on a new builder gives five lists, and going back
// to list 1 keeps all five. Lists that receive no element become empty rows.
void SparsityPatternBuilder::setColumn(unsigned long index) {
    fNumLists = std::max(fNumLists, index + 1);
    fCurrent = index;
}

// False, reported, when count more elements cannot go to the current list.
bool SparsityPatternBuilder::admits(unsigned long count) const {
    if (fCurrent == kNone) {
        pmu_assertion("a pattern list is current", __FILE__, __LINE__);
        return false;
    }
    // Both limits are tested before add narrows the count and the list index to the 32-bit fields
    // of a run.
    if (fNumItems + count > kMost32 || fCurrent > kMost32) {
        pmu_assertion("pattern items fit 32 bits", __FILE__, __LINE__);
        return false;
    }
    return true;
}

void SparsityPatternBuilder::add(VariableElement const* element) {
    if (!admits(1)) return;
    fOwn.emplace_back(*element);
    ++fNumItems;
    // Elements added one after another to one list make one run.
    if (!fOwnRuns.empty() && fOwnRuns.back().run + 1 == fRuns.size() &&
        fRuns.back().list == fCurrent) {
        ++fRuns.back().count;
        return;
    }
    // An index into fOwn is kept instead of a pointer, since later additions may move its
    // elements. Adding a and b singly, then a resolved block of 3, then c, all to one list, gives
    // runs with counts 2, 3 and 1 and the own runs {0, 0} and {2, 2}.
    fOwnRuns.push_back(OwnRun{fRuns.size(), fOwn.size() - 1});
    fRuns.push_back(PatternRun{nullptr, 1, static_cast<uint32_t>(fCurrent)});
}

void SparsityPatternBuilder::add(InputColumn const* elements, unsigned long count) {
    // An empty block makes no run and is accepted even when no list is current.
    if (count == 0 || !admits(count)) return;
    fNumItems += count;
    fRuns.push_back(
        PatternRun{elements, static_cast<uint32_t>(count), static_cast<uint32_t>(fCurrent)});
}

SparsityPatternManager* SparsityPatternBuilder::createManager(SolverVariableId::Type kind) const {
    if (fOwnRuns.empty()) return new SparsityPatternManager(fSystem, kind, fNumLists, fRuns);
    // The pointers go into a copy, so the builder stays unchanged and can take more elements or
    // make a manager for another kind. The constructor reads the runs without keeping them.
    pmu::vector<PatternRun> runs(fRuns);
    for (OwnRun const& own : fOwnRuns) runs[own.run].elements = fOwn.data() + own.first;
    return new SparsityPatternManager(fSystem, kind, fNumLists, runs);
}

SparsityPatternManager::SparsityPatternManager(EquationSystemInternal const& system,
                                               SolverVariableId::Type kind, unsigned long numLists,
                                               pmu::vector<PatternRun> const& runs)
    : Base(system.getContext()), fSystem(system), fKind(kind), fNumItems(0) {
    // The flat item numbers: the lists one after another, each in its order.
    fRowStarts.assign(numLists + 1, 0);
    bool inOrder = true;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        // Counted one place further on, so that the running sum below yields starts: three lists
        // with 2, 0 and 3 elements give 0, 2, 2, 5.
        fRowStarts[runs[k].list + 1] += runs[k].count;
        fNumItems += runs[k].count;
        if (k > 0 && runs[k].list < runs[k - 1].list) inOrder = false;
    }
    for (unsigned long r = 0; r < numLists; ++r) fRowStarts[r + 1] += fRowStarts[r];
    // Callers fill the lists one after another, so the runs are mostly in item order already;
    // otherwise they are put in it, a stable counting sort by list.
    pmu::vector<uint32_t> order;
    if (!inOrder) {
        pmu::vector<uint32_t> next(numLists + 1, 0);
        for (PatternRun const& run : runs) ++next[run.list + 1];
        for (unsigned long r = 0; r < numLists; ++r) next[r + 1] += next[r];
        // Runs of lists 1, 0, 1 have the starts 0, 1, 3 here, and order becomes 1, 0, 2: list 0
        // comes first and the two runs of list 1 keep their sequence.
        order.resize(runs.size());
        for (std::size_t k = 0; k < runs.size(); ++k)
            order[next[runs[k].list]++] = static_cast<uint32_t>(k);
    }

    // The entries in (column, row, position) order, bucketed by column in two passes over the
    // elements: the first counts each column's entries, the second places every entry at the
    // next free slot of its column. Within a column the entries are placed in item order, so
    // that rows and positions keep their order.
    unsigned long const numColumns = getNumColumns();
    pmu::vector<uint32_t> next(numColumns + 1, 0);
    for (PatternRun const& run : runs)
        for (uint32_t k = 0; k < run.count; ++k) {
            unsigned long const column = run.elements[k].getSpaceIndex(kind);
            if (column < numColumns) ++next[column + 1];
        }
    // Column counts 2, 0, 1 become the starts 0, 2, 2, 3, the last being the number of entries.
    for (unsigned long c = 0; c < numColumns; ++c) next[c + 1] += next[c];
    fEntries.resize(next[numColumns]);
    uint32_t item = 0;
    // Lists without an element of the kind, as those of the inputs or the time often are, are
    // read once.
    for (std::size_t at = 0; at < runs.size() && !fEntries.empty(); ++at) {
        PatternRun const& run = runs[order.empty() ? at : order[at]];
        for (uint32_t k = 0; k < run.count; ++k, ++item) {
            InputColumn const& element = run.elements[k];
            unsigned long const column = element.getSpaceIndex(kind);
            // An element without a column of this kind still uses up its item number, because the
            // loop header advances item; the numbers therefore agree with fRowStarts and are the
            // same for each kind.
            if (column >= numColumns) continue;
            fEntries[next[column]++] = PatternEntry{
                run.list, static_cast<uint32_t>(column), item, 0, element.ratio, false};
        }
    }

    // A non-zero per entry at most.
    fRowIndices.assign(fEntries.size() + 1, 0);
    fColumnStarts.assign(numColumns + 1, 0);
}

SparsityPatternManager::~SparsityPatternManager() = default;

unsigned long SparsityPatternManager::getNumColumns() const {
    return fSystem.getNumSolverElements(fKind);
}

// While entries are read, col is one past the column being filled and fColumnStarts[col] is that
// column's running end. With three columns and selected entries (column, row) of (0, 1), (0, 1),
// (2, 0), the first two share position 0, the third gets position 1, the starts end as 0, 1, 1, 2
// and the row indices begin 1, 0. This relies on the constructor's ordering, as only neighbouring
// entries are compared.
void SparsityPatternManager::computePattern(unsigned char const* mask) {
    unsigned long const numColumns = fColumnStarts.size() - 1;
    fColumnStarts[0] = 0;
    unsigned long col = 0;
    unsigned long lastRow = kNone;
    unsigned long kept = 0;
    for (PatternEntry const& candidate : fEntries) {
        // Copied because the selected entries are packed to the front of the same vector; kept
        // never passes the entry being read.
        PatternEntry entry = candidate;
        if (entry.column >= col) {
            while (entry.column >= col) {
                fColumnStarts[col + 1] = fColumnStarts[col];
                ++col;
            }
            // The same row in a new column needs a non-zero of its own.
            lastRow = kNone;
        }
        if (!mask[entry.item]) continue;
        if (entry.row != lastRow) {
            fRowIndices[fColumnStarts[col]] = entry.row;
            ++fColumnStarts[col];
        }
        lastRow = entry.row;
        entry.active = true;
        entry.position = fColumnStarts[col] - 1;
        fEntries[kept++] = entry;
    }
    // Columns after the last entry are empty and begin where the pattern ends.
    while (col < numColumns) {
        fColumnStarts[col + 1] = fColumnStarts[col];
        ++col;
    }
    fEntries.resize(kept);
    fEntries.shrink_to_fit();
    fRowIndices.resize(fColumnStarts.back() + 1);
    fRowIndices.shrink_to_fit();
}

// Swapping with an empty vector gives the memory back, which clear would not.
void SparsityPatternManager::releaseEntries() { pmu::vector<PatternEntry>().swap(fEntries); }

// The output needs room for getNumNonZeros() doubles and is overwritten. Items 2 and 3 with gains
// 1 and -1 at one position give -1.
unsigned long SparsityPatternManager::accumulateValues(double const* items, double* values) const {
    unsigned long const nnz = getNumNonZeros();
    std::fill(values, values + nnz, 0.0);
    for (PatternEntry const& entry : fEntries)
        if (entry.active)
            values[entry.position] = items[entry.item] * entry.gain + values[entry.position];
    return nnz;
}

// Works in place, so calling it twice on the same values scales them twice. Each vector needs an
// element per column or row of the pattern.
void SparsityPatternManager::scaleValues(pmu::vector<double> const& rowScales,
                                         pmu::vector<double> const& columnScales,
                                         double* values) const {
    for (unsigned long col = 0; col + 1 < fColumnStarts.size(); ++col)
        for (unsigned long p = fColumnStarts[col]; p < fColumnStarts[col + 1]; ++p)
            values[p] = (values[p] * columnScales[col]) * rowScales[fRowIndices[p]];
}

void SparsityPatternManager::copyColumnStarts(int32_t* out) const {
    for (unsigned long i = 0; i < fColumnStarts.size(); ++i)
        out[i] = static_cast<int32_t>(fColumnStarts[i]);
}

void SparsityPatternManager::copyRowIndices(int32_t* out) const {
    unsigned long const nnz = getNumNonZeros();
    for (unsigned long i = 0; i < nnz; ++i) out[i] = static_cast<int32_t>(fRowIndices[i]);
}

NeSparsityPattern* SparsityPatternManager::createPatternRecord(NeAllocator* allocator) const {
    // Qualified because the member of the same name hides the free function.
    return network_engine::createPatternRecord(allocator, getNumColumns(), getNumRows(),
                                               getNumNonZeros());
}

NeRealVector* SparsityPatternManager::createValueRecord(NeAllocator* allocator) const {
    return createRealVector(allocator, getNumNonZeros());
}

void SparsityPatternManager::visitPatternOutputs(MethodOutputVisitor& visitor) const {
    visitor.visit("mJc", pmu::DataTypeId::INTEGER, getNumColumns() + 1);
    // Left out under the same condition in emitPatternIr, so that the declared fields and the
    // emitted ones agree.
    if (getNumNonZeros() != 0) visitor.visit("mIr", pmu::DataTypeId::INTEGER, getNumNonZeros());
}

void SparsityPatternManager::visitValueOutputs(MethodOutputVisitor& visitor) const {
    visitor.visit("mX", pmu::DataTypeId::REAL, getNumNonZeros());
}

void SparsityPatternManager::appendPatternSizeFields(SizeFieldList& sizes) const {
    sizes.emplace_back("mNumCol", getNumColumns());
    sizes.emplace_back("mNumRow", getNumRows());
}

void SparsityPatternManager::appendValueSizeFields(SizeFieldList& sizes) const {
    sizes.emplace_back("mN", getNumNonZeros());
}

void SparsityPatternManager::emitPatternIr(SystemInputIrInfo&, MethodOutputIrInfo& info) const {
    pmu::vector<int32_t> starts(fColumnStarts.size());
    copyColumnStarts(starts.data());
    emitConstantOutput(info, "mJc", pmu::DataTypeId::INTEGER, starts.size(), starts.data());
    unsigned long const nnz = getNumNonZeros();
    if (nnz == 0) return;
    pmu::vector<int32_t> rows(nnz);
    copyRowIndices(rows.data());
    emitConstantOutput(info, "mIr", pmu::DataTypeId::INTEGER, nnz, rows.data());
}

void SparsityPatternManager::emitValueIr(SystemInputIrInfo& target,
                                         pmu::vector<double> const& rowScales,
                                         pmu::vector<double> const& columnScales,
                                         pmir::Variable const& itemVariable,
                                         MethodOutputIrInfo& info) const {
    pmir::Context const& ir = target.getFunction().getContext();
    pmir::Variable& local = addLocalVariable(target, itemVariable.getName());
    local.setType(itemVariable.getType());
    pmir::Expression tmp(local);
    pmir::Expression items(itemVariable);
    // Enough for the non-zeros: an item makes at most one entry, so positions stay below
    // fNumItems.
    emitZeros(tmp, pmu::DataTypeId::REAL, fNumItems + 1);
    for (PatternEntry const& entry : fEntries) {
        // Each active entry emits one statement with its position, item and gain as constants, so
        // the generated code needs no tables or loops for the pattern.
        if (!entry.active) continue;
        pmir::Expression at = index(ir, entry.position);
        *tmp(at) =
            pmir::Expression(pmir::OpId::ADD, tmp(at),
                             pmir::Expression(pmir::OpId::MULTIPLY, items(index(ir, entry.item)),
                                              pmir::Expression(ir, entry.gain)));
    }
    pmir::Expression values = info.getFieldExpression("mX");
    for (unsigned long col = 0; col + 1 < fColumnStarts.size(); ++col)
        for (unsigned long p = fColumnStarts[col]; p < fColumnStarts[col + 1]; ++p) {
            // Multiplies by the column scale first and then by the row scale, the grouping
            // scaleValues uses; another grouping could round differently.
            pmir::Expression at = index(ir, p);
            *values(at) =
                pmir::Expression(pmir::OpId::MULTIPLY,
                                 pmir::Expression(pmir::OpId::MULTIPLY, tmp(at),
                                                  pmir::Expression(ir, columnScales[col])),
                                 pmir::Expression(ir, rowScales[fRowIndices[p]]));
        }
}

}  // namespace network_engine
