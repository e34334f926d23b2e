// "EquationData", "VariableData" and "DiscreteData".
#include "nethost/SystemDataPi.hpp"

#include "corvex/cx.h"
#include "hostctx/CxConversions.hpp"

namespace network_engine {

namespace {

// Exposes the equation, variable and discrete tables of dynamic systems, DAEs and solver systems
// to the host as struct arrays. On a read, getPropValue calls the subclass's getTable, where
// table_of picks a count and an entry pointer from the record, and a converter then builds an
// n-by-1 struct with one element per entry. The array is made anew for that read, and release
// destroys it. Setting is switched off in set_up, and the setPropValue methods do nothing.
char const* const kEquationFields[] = {"path",    "index",  "object", "scale",  "nodal",
                                       "branch",  "general", "across", "through"};
char const* const kVariableFields[] = {"path", "index", "object", "scale", "enabled", "ic", "reinit"};
// Entry k is the mFlags bit shown in field 4 + k of kEquationFields, so the two lists must stay in
// step. Flags of 9 (1 + 8) give nodal = 1 and general = 1, with branch, across and through 0.
const uint32_t kFlagMasks[] = {1, 4, 8, 16, 32};

// A null string is shown as empty text, so cxCreateString is not handed a null pointer.
cxArray* text(char const* s) { return cxCreateString(s ? s : ""); }
cxArray* number(double x) { return cxCreateDoubleScalar(x); }

// Stores value as field k of element i; a value the host did not make becomes [].
void put(cxArray* s, uint64_t i, unsigned long k, cxArray* value) {
    pmc::cxarray_set_field_by_number(s, static_cast<unsigned long>(i), k,
                                     value ? value : cxCreateDoubleMatrix(0, 0, cxREAL));
}

template <class Record>
Record* record_of(OBInterface* object) {
    // The cast from the untyped pointer is unchecked, so Record must be the type that the object
    // really holds.
    return object ? static_cast<Record*>(object->getObject()) : nullptr;
}

// The count and entries of one table of the object's record.
template <class Record, class Entry, uint32_t Record::*Count, Entry const* Record::*Entries>
SystemTable<Entry> table_of(OBInterface* object) {
    // Count must name the field that holds the length of Entries, because the pair is passed on
    // without a further check. A missing object or record yields a count of 0 and a null pointer,
    // which the converters show as an empty table.
    Record const* r = record_of<Record>(object);
    return r ? SystemTable<Entry>{r->*Count, r->*Entries} : SystemTable<Entry>{0, nullptr};
}

OBDataType* host_array_type() { return OBTypeRepository::getType("Corvex array", true); }

void set_up(pmc::PropInfo& p, char const* name) {
    p.setName(name, true);
    p.setDataType(host_array_type());
    // With both kinds of set access off the property is read-only, which is why an empty
    // setPropValue is enough.
    p.setAccess("PublicSet", false);
    p.setAccess("PrivateSet", false);
}

}  // namespace

cxArray* equation_data_to_cxarray(NeEquationData const* e, uint64_t n) {
    // A null table counts as empty whatever n says, so the loop does not read through it and the
    // host still gets a 0-by-1 struct with the usual fields.
    if (!e) n = 0;
    // The 9 is the length of kEquationFields, and the field numbers used below are positions in
    // that list. Adding or moving a name means changing them together.
    cxArray* s = pmc::create_cxarray_struct(static_cast<unsigned long>(n), 1, 9, kEquationFields);
    for (uint64_t i = 0; i < n; ++i) {
        put(s, i, 0, text(e[i].mFullPath));
        // The stored index counts from 0 and the host's from 1, so 0 is shown as 1. Adding 1.0
        // does the sum in double, where a large integer index cannot wrap.
        put(s, i, 1, number(e[i].mIndex + 1.0));
        put(s, i, 2, text(e[i].mObject));
        put(s, i, 3, number(e[i].mScale));
        for (unsigned long k = 0; k < 5; ++k)
            put(s, i, 4 + k, number((e[i].mFlags & kFlagMasks[k]) ? 1.0 : 0.0));
    }
    return s;
}

cxArray* variable_data_to_cxarray(NeVariableData const* v, uint64_t n) {
    if (!v) n = 0;
    cxArray* s = pmc::create_cxarray_struct(static_cast<unsigned long>(n), 1, 7, kVariableFields);
    for (uint64_t i = 0; i < n; ++i) {
        put(s, i, 0, text(v[i].mFullPath));
        put(s, i, 1, number(v[i].mIndex + 1.0));
        put(s, i, 2, text(v[i].mObject));
        put(s, i, 3, number(v[i].mScale));
        put(s, i, 4, number(v[i].mICEnabled ? 1.0 : 0.0));
        // The value is written even when "enabled" is 0, so a reader has to look at both fields.
        put(s, i, 5, number(v[i].mICValue));
        put(s, i, 6, number(v[i].mIsReinitializable ? 1.0 : 0.0));
    }
    return s;
}

EquationDataPi::EquationDataPi() { set_up(*this, "EquationData"); }
EquationDataPi::~EquationDataPi() = default;
// The result is a new array that belongs to the caller until it comes back through release.
void* EquationDataPi::getPropValue(OBDatabaseClient*, OBInterface* object) {
    const SystemTable<NeEquationData> t = getTable(object);
    return equation_data_to_cxarray(t.entries, t.count);
}
void EquationDataPi::setPropValue(OBDatabaseClient*, OBInterface*, void*) {}
void EquationDataPi::release(OBDatabaseClient*, OBInterface*, void* value) {
    if (value) cxDestroyArray(static_cast<cxArray*>(value));
}

VariableDataPi::VariableDataPi(char const* name) { set_up(*this, name); }
VariableDataPi::~VariableDataPi() = default;
void* VariableDataPi::getPropValue(OBDatabaseClient*, OBInterface* object) {
    const SystemTable<NeVariableData> t = getTable(object);
    return variable_data_to_cxarray(t.entries, t.count);
}
void VariableDataPi::setPropValue(OBDatabaseClient*, OBInterface*, void*) {}
void VariableDataPi::release(OBDatabaseClient*, OBInterface*, void* value) {
    if (value) cxDestroyArray(static_cast<cxArray*>(value));
}

SystemTable<NeVariableData> NeDsVariableDataPi::getTable(OBInterface* o) {
    return table_of<NeDynamicSystem, NeVariableData, &NeDynamicSystem::mNumVariables, &NeDynamicSystem::mVariableData>(o);
}

// Discrete variables use the same entry type as the continuous ones but have their own count and
// table.
SystemTable<NeVariableData> NeDsDiscreteDataPi::getTable(OBInterface* o) {
    return table_of<NeDynamicSystem, NeVariableData, &NeDynamicSystem::mNumDiscreteRealVariables, &NeDynamicSystem::mDiscreteData>(o);
}

SystemTable<NeEquationData> NeDsEquationDataPi::getTable(OBInterface* o) {
    return table_of<NeDynamicSystem, NeEquationData, &NeDynamicSystem::mNumEquations, &NeDynamicSystem::mEquationData>(o);
}

SystemTable<NeVariableData> NeDaeVariableDataPi::getTable(OBInterface* o) {
    return table_of<NeDae, NeVariableData, &NeDae::NumStates, &NeDae::mVariableData>(o);
}

SystemTable<NeVariableData> NeDaeDiscreteDataPi::getTable(OBInterface* o) {
    return table_of<NeDae, NeVariableData, &NeDae::NumDiscreteStates, &NeDae::mDiscreteData>(o);
}

// NumStates sizes this table as well as the variable table, so a DAE must hold one equation entry
// per state. A dynamic system keeps a separate mNumEquations instead.
SystemTable<NeEquationData> NeDaeEquationDataPi::getTable(OBInterface* o) {
    return table_of<NeDae, NeEquationData, &NeDae::NumStates, &NeDae::mEquationData>(o);
}

SystemTable<NeVariableData> NeSsVariableDataPi::getTable(OBInterface* o) {
    return table_of<NeSolverSystem, NeVariableData, &NeSolverSystem::NumStates, &NeSolverSystem::mVariableData>(o);
}

SystemTable<NeVariableData> NeSsDiscreteDataPi::getTable(OBInterface* o) {
    return table_of<NeSolverSystem, NeVariableData, &NeSolverSystem::NumDiscStates, &NeSolverSystem::mDiscreteData>(o);
}

SystemTable<NeEquationData> NeSsEquationDataPi::getTable(OBInterface* o) {
    return table_of<NeSolverSystem, NeEquationData, &NeSolverSystem::NumStates, &NeSolverSystem::mEquationData>(o);
}

}  // namespace network_engine
