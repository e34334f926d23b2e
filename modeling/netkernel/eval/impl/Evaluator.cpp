/*
 * Builds the NeDynamicSystem record of an equation system and owns most of what the record points
 * to. The record is a member of the Evaluator and is followed by a pointer back to it, which is
 * how callbacks that receive only the record find their object. Construction creates the data
 * manager first, then the methods, then the equation and variable tables, because each step reads
 * the ones before. Later, a call through the record picks the method by id, refreshes the data
 * manager and evaluates. The record lives until the last reference is released.
 */
#include "netkernel/eval/Evaluator.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "coreutil/pmu.h"
#include "netkernel/eval/EquationDataManager.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"
#include "netkernel/eval/impl/DsIrBuilderImpl.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

static_assert(Evaluator::OWNER_OFFSET == 712, "the owner word follows the 712-byte record");

namespace {

// The record's callbacks: one function per id, which binds the id at compile time. A method
// callback refreshes the data manager from the input, then evaluates the method; its result is
// the method's (non-zero when the output record was refused).
template <int kId>
int evaluateMethod(NeDynamicSystem* ds, NeSystemInput const* input, NeDsMethodOutput* output) {
    // Bound methods keep pointers to equation inputs obtained from the data manager and are not
    // handed the system input themselves, so the refresh has to come before the evaluation.
    Evaluator& evaluator = *Evaluator::getOwner(ds);
    evaluator.getEquationDataManager().update(input);
    return evaluator.getMethod(kId).evaluate(output);
}

template <int kId>
NeDsMethodOutput* makeMethodOutput(NeDynamicSystem* ds, NeAllocator* allocator) {
    return static_cast<NeDsMethodOutput*>(
        Evaluator::getOwner(ds)->getMethod(kId).createOutput(allocator));
}

// Entries 0 to 36 are the functions of the ids; entry 37 is null.
using MethodTable = std::array<NeDsMethodFcn, NE_DS_NUM_METHODS + 1>;
using MakerTable = std::array<NeDsMakeOutputFcn, NE_DS_NUM_METHODS + 1>;

// The index sequence expands to one instantiation per id. For three ids the table would be
// evaluateMethod<0>, evaluateMethod<1>, evaluateMethod<2> and null, so a position in the table
// always equals the id its function serves.
template <std::size_t... kIds>
constexpr MethodTable methodTable(std::index_sequence<kIds...>) {
    return MethodTable{{&evaluateMethod<static_cast<int>(kIds)>..., nullptr}};
}
template <std::size_t... kIds>
constexpr MakerTable makerTable(std::index_sequence<kIds...>) {
    return MakerTable{{&makeMethodOutput<static_cast<int>(kIds)>..., nullptr}};
}

MethodTable const kMethodCallbacks = methodTable(std::make_index_sequence<NE_DS_NUM_METHODS>());
MakerTable const kOutputMakers = makerTable(std::make_index_sequence<NE_DS_NUM_METHODS>());

void dsReleaseReference(NeDynamicSystem* ds) {
    if (!ds) return;
    // A null record and a null owner word are both ignored, here and in the two callbacks below.
    if (Evaluator* evaluator = Evaluator::getOwner(ds)) evaluator->releaseReference();
}

void dsGetReference(NeDynamicSystem* ds) {
    if (!ds) return;
    if (Evaluator* evaluator = Evaluator::getOwner(ds)) evaluator->getReference();
}

void* dsCreateIrBuilder(NeDynamicSystem* ds) {
    Evaluator* evaluator = ds ? Evaluator::getOwner(ds) : nullptr;
    // The cast to DsIrBuilder comes before the conversion to void*, because a receiver may only
    // cast the pointer back to the exact type it was converted from.
    return evaluator ? static_cast<DsIrBuilder*>(new DsIrBuilderImpl(*evaluator)) : nullptr;
}

uint32_t count32(unsigned long n) {
    if (n > UINT32_MAX) pmu_assertion("dynamic-system sizes fit 32 bits", __FILE__, __LINE__);
    return static_cast<uint32_t>(n);
}

// The initializer runs during static initialization and hands EquationSystem a pointer to the
// creation function, so the system side needs no direct call into this class.
bool const gDynamicSystemFactoryRegistered =
    EquationSystem::registerDynamicSystemFactory(&Evaluator::createDynamicSystem);

}  // namespace

// Returns a record holding one reference, which belongs to the caller and is given back through
// mReleaseReference. The record is part of an Evaluator and must not be deleted on its own. A
// system of another implementation class gives null.
NeDynamicSystem* Evaluator::createDynamicSystem(EquationSystem const& system) {
    auto const* internal = dynamic_cast<EquationSystemInternal const*>(&system);
    if (!internal) {
        pmu_assertion("the equation system is the kernel's", __FILE__, __LINE__);
        return nullptr;
    }
    return (new Evaluator(*internal))->getRecord();
}

Evaluator* Evaluator::getOwner(NeDynamicSystem const* record) {
    Evaluator* owner;
    // Works only for a record embedded in an OwnedRecord, because it reads the bytes behind it; a
    // plain copy of the NeDynamicSystem has no owner word there. Copying the bytes avoids reading
    // them through a pointer of an unrelated type.
    std::memcpy(&owner, reinterpret_cast<unsigned char const*>(record) + OWNER_OFFSET,
                sizeof owner);
    return owner;
}

Evaluator::Evaluator(EquationSystemInternal const& system)
    : Base(system.getContext()), fSystem(&system), fReferenceCount(1), fRecord(),
      fMethods(NE_DS_NUM_METHODS, nullptr), fDataManager(nullptr), fStrings(new pmu::StringTable) {
    static_assert(offsetof(OwnedRecord, mOwner) == OWNER_OFFSET, "owner word layout");
    // Taken before build can throw, because release gives the system back on the failure path as
    // well as in the destructor.
    system.getReference();
    try {
        build();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever build
        // had made by then is released here. Methods not yet created are still null in fMethods.
        release();
        throw;
    }
}

Evaluator::~Evaluator() { release(); }

void Evaluator::release() {
    // Methods go first, since they refer to row scales and inputs held by the data manager; the
    // manager goes before the system it was built from.
    for (RuntimeMethod*& method : fMethods) {
        Base::destroy(method);
        method = nullptr;
    }
    Base::destroy(fDataManager);
    fDataManager = nullptr;
    EquationSystem::destroy(const_cast<EquationSystemInternal*>(fSystem));
    fSystem = nullptr;
    delete fStrings;
    fStrings = nullptr;
}

void Evaluator::releaseReference() {
    // The count starts at 1, so one getReference needs two releases before the object is deleted.
    // The record goes with it, so a caller may not touch the record after giving up its reference.
    if (--fReferenceCount == 0) delete this;
}

// The tables store bare character pointers, while callers pass temporaries or a buffer they reuse.
// The pointer stored is therefore the one from the string table, which lives as long as the
// Evaluator.
char const* Evaluator::intern(pmu::string const& text) { return fStrings->addString(text); }

char const* Evaluator::internName(ObjectDescriptor const* object) {
    return object ? intern(object->getDescriptorText()) : nullptr;
}

void Evaluator::build() {
    NeDynamicSystem& record = fRecord.mRecord;
    // Must come first: fillSizes reads mode and zero-crossing counts from it, and method
    // constructors read its equation entries.
    fDataManager = new EquationDataManager(*fSystem);
    fillSizes();
    createMethods();
    // Starts only when each id has its method, which is why creation and initialization are
    // separate loops.
    for (RuntimeMethod* method : fMethods) method->initialize();
    fillEquationTable();
    fillVariableTable(SolverVariableId::X, fVariableTable);
    fillVariableTable(SolverVariableId::D, fDiscreteTable);
    // The record keeps raw pointers into the vectors, so they are taken after filling and the
    // tables must not be resized later. An empty table is reported as null.
    record.mVariableData = fVariableTable.empty() ? nullptr : fVariableTable.data();
    record.mDiscreteData = fDiscreteTable.empty() ? nullptr : fDiscreteTable.data();
    record.mReleaseReference = &dsReleaseReference;
    record.mGetReference = &dsGetReference;
    record.mCreateIrBuilder = &dsCreateIrBuilder;
    fRecord.mOwner = this;
    for (int type = 0; type < NE_NUM_IO_TYPES; ++type) {
        pmu::vector<NeDsIoInfo> const& io = fSystem->getIoRecords(type);
        record.mNumIo[type] = count32(io.size());
        // Points straight into storage of the equation system, one reason the Evaluator holds a
        // reference to it.
        record.mIo[type] = io.empty() ? nullptr : io.data();
    }
    // The length comes from the record's field, so the digest must supply at least that many
    // bytes.
    std::memcpy(record.mChecksum, fSystem->getDigest(), sizeof record.mChecksum);
    for (RuntimeMethod* method : fMethods) method->finalize();
    // Must stay last: method constructors and fillEquationTable read the entries. Equation method
    // vectors copied the input and function pointers they need, so they do not go back to the
    // entries.
    fDataManager->releaseEquationEntries();
}

void Evaluator::fillSizes() {
    NeDynamicSystem& record = fRecord.mRecord;
    EquationSystemInternal const& s = *fSystem;
    record.mNumVariables = count32(s.getNumSolverElements(SolverVariableId::X));
    record.mNumDiscreteRealVariables = count32(s.getNumSolverElements(SolverVariableId::D));
    record.mNumDifferentialVariables = count32(s.getNumDifferentialStates());
    record.mNumEquations = count32(s.getNumEquations());
    // Summed by the data manager while it read each group.
    record.mNumModes = count32(fDataManager->getNumSystemModes());
    record.mNumMajorModes = 0;
    record.mNumZcs = count32(fDataManager->getNumSystemZcs());
    record.mIsOutputLinear = fDataManager->isOutputAffine();
}

void Evaluator::createMethods() {
    NeDynamicSystem& record = fRecord.mRecord;
    RuntimeMethodFactory const& factory = *RuntimeMethodFactory::get();
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
        record.mMethods[id] = kMethodCallbacks[id];
        record.mMakeOutput[id] = kOutputMakers[id];
        // The loops in build call each method without a null test, so the factory has to deliver
        // one for each id.
        fMethods[id] = factory.create(id, *this);
    }
}

void Evaluator::fillEquationTable() {
    pmu::vector<double> const& rowScales = fDataManager->getRowScales();
    pmu::vector<EquationEntry> const& equations = fDataManager->getEquationEntries();
    fEquationTable.assign(equations.size(), NeEquationData{});
    // The equations of a group share its path, flags and object: each group is asked once.
    struct GroupData {
        char const* path;
        char const* object;
        uint32_t flags;
        bool made;
    };
    pmu::vector<GroupData> groups(fSystem->getNumEquationGroups(), GroupData{});
    GroupData other{};
    // Only the visiting order follows creation; results are stored by equation index. If order[0]
    // is 5, row 5 of the table is filled first.
    CreationOrder const order(fSystem->getEquationsInOrderOfCreation(), fEquationTable.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
        unsigned long const i = order[at];
        // Each entry, then its group, read from memory ahead of its turn.
        if (at + 16 < order.size()) __builtin_prefetch(&equations[order[at + 16]]);
        // The shorter distance relies on the longer one: reading the group pointer needs the entry
        // itself. The entry at position 16 is requested on turn 0 and its group pointer is read on
        // turn 8. The bounds tests keep both from running past the end.
        if (at + 8 < order.size()) prefetchLines(equations[order[at + 8]].group, 3);
        EquationEntry const& entry = equations[i];
        // A group index outside the table falls back to the shared slot, which is refilled each
        // time because successive entries using it may belong to different groups.
        GroupData& g = entry.groupIndex < groups.size() ? groups[entry.groupIndex] : other;
        if (!g.made || &g == &other) {
            g = GroupData{intern(entry.group->getPath()), internName(entry.group->getObject()),
                          entry.group->getFlags(), true};
        }
        NeEquationData& data = fEquationTable[i];
        data.mFullPath = g.path;
        data.mIndex = 0;
        data.mFlags = g.flags;
        data.mObject = g.object;
        data.mScale = rowScales[i];
    }
    fRecord.mRecord.mEquationData = fEquationTable.empty() ? nullptr : fEquationTable.data();
}

void Evaluator::fillVariableTable(int kind, pmu::vector<NeVariableData>& table) {
    EquationSystemInternal const& s = *fSystem;
    auto k = static_cast<SolverVariableId::Type>(kind);
    table.assign(s.getNumSolverElements(k), NeVariableData{});
    // Filled in the order the elements lie in memory; an algebraic variable with an initial
    // value is reported as the first of the table.
    unsigned long misplaced = table.size();
    // The elements of a variable, and the variables of a scope, come one after another: the
    // path of the scope is built once for them.
    Scope const* scope = nullptr;
    pmu::string scopePath;
    pmu::string path;
    CreationOrder const order(s.getSolverElementsInOrderOfCreation(k), table.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
        unsigned long const j = order[at];
        // Each element and its variable are read from memory ahead of their turn.
        if (at + 16 < order.size()) __builtin_prefetch(s.getSolverElement(k, order[at + 16]));
        if (at + 8 < order.size()) {
            VariableElement const* ahead = s.getSolverElement(k, order[at + 8]);
            ahead->prefetchState();
            prefetchLines(&ahead->getSolverVariable(), 4);
        }
        VariableElement const& element = *s.getSolverElement(k, j);
        SolverVariable const& variable = element.getSolverVariable();
        NeVariableData& data = table[j];
        path.clear();
        // A root variable is named by its name alone, and its parent is not asked for. Otherwise
        // scope path "a.b" and name "x" give "a.b.x".
        if (variable.isRoot()) {
            path.append(variable.getName());
        } else {
            Scope const& parent = variable.getParent();
            // The scope is compared by address, so the path is rebuilt only when the parent
            // differs from that of the previous non-root variable.
            if (&parent != scope) {
                scopePath.clear();
                parent.buildPath(scopePath);
                scope = &parent;
            }
            path.append(scopePath).append(".").append(variable.getName());
        }
        data.mFullPath = intern(path);
        data.mIndex = count32(element.getIndex());
        data.mObject = internName(variable.getObject());
        data.mScale = element.getScale();
        // The entry is filled in and its initial value enabled even for an algebraic element; the
        // error waits until the loop has finished.
        if (element.isInitialValueRequired()) {
            if (k == SolverVariableId::X && !element.isDifferential())
                misplaced = std::min(misplaced, j);
            data.mICEnabled = true;
        }
        data.mICValue = element.getInitialValue();
        data.mIsReinitializable = element.isReinitializable();
    }
    // At most one error is raised per table, for the lowest index, however many elements qualify.
    // If it throws, the constructor's handler releases what was built.
    if (misplaced < table.size())
        getContext().error("network_engine:eval:AlgebraicVariableIC", table[misplaced].mFullPath,
                           "", "", "");
}

}  // namespace network_engine
