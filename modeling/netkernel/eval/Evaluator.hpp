// The kernel's dynamic-system object: it embeds the NeDynamicSystem record through which the
// solver libraries and the code generator drive a built equation system, owns one runtime
// method per method id, the equation data manager and the description tables the record points
// to, and is reference counted through the record's two reference callbacks.
#ifndef NETWORK_ENGINE_EVALUATOR_HPP
#define NETWORK_ENGINE_EVALUATOR_HPP

#include <cstddef>

#include "coreutil/StringTable.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"

namespace network_engine {

class EquationDataManager;
class EquationSystem;
class EquationSystemInternal;
class ObjectDescriptor;
class RuntimeMethod;

class NETKERNEL_EXPORT Evaluator : public Base {
public:
    // Byte offset of the owner word from the record's first byte: the record's size.
    static constexpr std::size_t OWNER_OFFSET = sizeof(NeDynamicSystem);

    // The dynamic-system factory the kernel registers when it loads: a new Evaluator over the
    // system (which must be one the kernel built), handed out as its record with one
    // reference, the caller's; dropped with the record's mReleaseReference.
    static NeDynamicSystem* createDynamicSystem(EquationSystem const& system);
    // The Evaluator that owns a record the kernel made: the owner word after the record (null
    // when the word is null).
    static Evaluator* getOwner(NeDynamicSystem const* record);

    // Takes a reference on the system and builds everything (methods, data manager, tables,
    // record). Errors of the parts pass through, after everything acquired is released; an
    // initial value required of a continuous variable that is not differential:
    // "network_engine:eval:AlgebraicVariableIC" (the variable's path). One reference.
    explicit Evaluator(EquationSystemInternal const& system);
    // Deletes the methods in id order and the data manager, drops the system reference, then
    // frees the strings and tables: everything the record points to becomes invalid.
    ~Evaluator() override;

    NeDynamicSystem* getRecord() { return &fRecord.mRecord; }
    NeDynamicSystem const* getRecord() const { return &fRecord.mRecord; }
    EquationSystemInternal const& getEquationSystem() const { return *fSystem; }
    EquationDataManager& getEquationDataManager() const { return *fDataManager; }
    // The method of an id 0 to 36 (not range-checked).
    RuntimeMethod& getMethod(int id) const { return *fMethods[id]; }

    void getReference() { ++fReferenceCount; }
    // Drops one reference and deletes the Evaluator at zero.
    void releaseReference();
    unsigned long getReferenceCount() const { return fReferenceCount; }

    // A copy of text kept for the Evaluator's life (no sharing of equal texts).
    char const* intern(pmu::string const& text);
    // Null for null, else intern of the object's descriptor text.
    char const* internName(ObjectDescriptor const* object);

private:
    // The record and the word after it, through which the callbacks find this Evaluator.
    struct OwnedRecord {
        NeDynamicSystem mRecord;
        Evaluator* mOwner;
    };

    void build();
    void fillSizes();
    void createMethods();
    void fillEquationTable();
    void fillVariableTable(int kind, pmu::vector<NeVariableData>& table);
    void release();

    EquationSystemInternal const* fSystem;  // one reference held
    unsigned long fReferenceCount;
    OwnedRecord fRecord;
    pmu::vector<RuntimeMethod*> fMethods;  // owned, NE_DS_NUM_METHODS entries
    EquationDataManager* fDataManager;     // owned
    pmu::vector<NeEquationData> fEquationTable;
    pmu::vector<NeVariableData> fVariableTable;
    pmu::vector<NeVariableData> fDiscreteTable;
    pmu::StringTable* fStrings;  // owned
};

}  // namespace network_engine

#endif
