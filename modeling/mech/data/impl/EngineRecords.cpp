#include <climits>
#include <cstdint>

#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

void* allocateZeroed(std::size_t count, std::size_t size) {
    if (count == 0 || size == 0) return nullptr;
    return utCalloc(count, size);
}

void release(void* block) { utFree(block); }

// Read by every machine's destruction (getEngineFlag); false when the library loads.
uint8_t destroyEngineWithMachine = 0;

// The lookup is installed by the compiler exports while the library loads.
MechanismServices services = {allocateZeroed, release, {nullptr, mechExportSetDestroyEngine, zfWarning}};

// Zeroed host memory for count objects of size bytes; out of memory throws PMMallocError.
void* hostCalloc(std::size_t count, std::size_t size) {
    void* block = utCalloc(count, size);
    if (!block) throwMallocError();
    return block;
}

// The two {count, values} records: Values names the value array.
template <class Record, int32_t* Record::*Values>
Record* createCountRecord(int32_t count) {
    if (count < 0) throw new ErrExcept(CC_MallocError);
    auto* record = static_cast<Record*>(hostCalloc(1, sizeof(Record)));
    record->n = count;
    if (count == 0) return record;
    auto* values = static_cast<int32_t*>(utCalloc(static_cast<std::size_t>(count), sizeof(int32_t)));
    if (!values) {
        utFree(record);
        throwMallocError();
    }
    record->*Values = values;
    return record;
}

template <class Record, int32_t* Record::*Values>
void freeCountRecord(Record* record) {
    if (!record) return;
    utFree(record->*Values);
    utFree(record);
}

}  // namespace

extern "C" {

const MechanismServices* getMechanismServices(void) { return &services; }

int setMechanismLookup(Mechanism* (*lookup)(uint32_t, uint32_t)) {
    if (!lookup || services.exports.lookup) return 0;
    services.exports.lookup = lookup;
    return 1;
}

uint8_t* mechExportSetDestroyEngine(uint8_t on) {
    destroyEngineWithMachine = on;
    return &destroyEngineWithMachine;
}

uint8_t getEngineFlag(void) { return destroyEngineWithMachine; }

pmArrayRead* pmCreateArrayRead(uint64_t rows, uint64_t cols, uint8_t iszero, int32_t type) {
    auto* record = static_cast<pmArrayRead*>(hostCalloc(1, sizeof(pmArrayRead)));
    record->iszero = iszero;
    record->type = type;
    // The engine reads n as a signed 32-bit count of the values behind real: a product that
    // does not fit (or overflows 64 bits) is refused rather than truncated.
    const bool fits = rows == 0 || cols == 0 ||
                      (cols <= static_cast<uint64_t>(INT32_MAX) / rows);
    if (!fits) {
        utFree(record);
        throw new ErrExcept(CC_MallocError);
    }
    const uint64_t n = rows * cols;
    record->n = static_cast<int32_t>(n);
    if (n == 0) return record;
    record->real = static_cast<double*>(utCalloc(static_cast<std::size_t>(n), sizeof(double)));
    if (!record->real) {
        utFree(record);
        throwMallocError();
    }
    return record;
}

void pmFreeArrayRead(pmArrayRead* record) {
    if (!record) return;
    utFree(record->real);
    utFree(record);
}

NameArrayRead* pmCreateIntArray(int32_t count) {
    return createCountRecord<NameArrayRead, &NameArrayRead::type>(count);
}
IndexArrayRead* pmCreateFlagArray(int32_t count) {
    return createCountRecord<IndexArrayRead, &IndexArrayRead::index>(count);
}
void pmFreeIntArray(NameArrayRead* record) {
    freeCountRecord<NameArrayRead, &NameArrayRead::type>(record);
}
void pmFreeFlagArray(IndexArrayRead* record) {
    freeCountRecord<IndexArrayRead, &IndexArrayRead::index>(record);
}

void pmFreeAxisRead(AxisRead* list) {
    if (!list) return;
    for (int32_t k = 0; list->subaxis && k < list->n; ++k) pmFreeArrayRead(list->subaxis[k]);
    utFree(list->subaxis);
    utFree(list);
}

}  // extern "C"

void cxArrayToString(const cxArray* array, pmu::string& out) {
    char* text = ::cxArrayToString(array);
    if (text && *text) out.append(text);
    cxFree(text);
}

cxArray* createPersistentString(const char* text) {
    cxArray* a = cxCreateString(text);
    if (!a) throwMallocError();
    cxSetArrayScope(a, 0);
    return a;
}
