/*
 * Counts references to shared records, links joined records to a root, and frees each data block
 * with its record.
 */
#include "ValueRecord.hpp"

#include "Elements.hpp"

namespace data_manager {

ValueRecord::ValueRecord(pmu::DataTypeId::Type type, pmu::Dimension const& dimension,
                         unit_manager::UnitExpression const& unit, unsigned char* data)
    : fType(type), fDimension(dimension), fUnit(unit), fData(data), fForward(nullptr),
      fReferences(1) {}

ValueRecord::~ValueRecord() {
    if (fData) elements::deallocate(fData);
}

void ValueRecord::release(ValueRecord* record) {
    // A deleted record gives up its reference on the record it forwarded to, so the loop drops
    // that one next and stops at the first still in use.
    while (record && --record->fReferences == 0) {
        ValueRecord* next = record->fForward;
        record->fForward = nullptr;
        delete record;
        record = next;
    }
}

ValueRecord& ValueRecord::root() {
    ValueRecord* record = this;
    while (record->fForward) record = record->fForward;
    return *record;
}

void ValueRecord::forwardTo(ValueRecord& target) {
    target.acquire();
    fForward = &target;
}

}  // namespace data_manager
