// The data record that copies of a value share.
#ifndef DATA_MANAGER_IMPL_VALUERECORD_HPP
#define DATA_MANAGER_IMPL_VALUERECORD_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/Types.hpp"
#include "units/UnitExpression.hpp"

namespace data_manager {

// Reference counted. A record that share() has joined to another holds a reference to it in
// fForward and from then on stands for it; the chain of forwards ends at the root, which
// answers every query. Only roots are ever forwarded, so chains have no cycles.
class ValueRecord : public pmu::AllocatorBase {
public:
    // data: an owned block from pmu::Allocate, null for an unresolved record.
    ValueRecord(pmu::DataTypeId::Type type, pmu::Dimension const& dimension,
                unit_manager::UnitExpression const& unit, unsigned char* data);
    ~ValueRecord();
    ValueRecord(ValueRecord const&) = delete;
    ValueRecord& operator=(ValueRecord const&) = delete;

    void acquire() { ++fReferences; }
    // Drops one reference of record (null ignored), deleting what is no longer referred to
    // along the forward chain without recursion.
    static void release(ValueRecord* record);

    ValueRecord& root();
    // this must be a root other than target's; takes a reference on target.
    void forwardTo(ValueRecord& target);

    bool isResolved() const { return fData != nullptr; }

    pmu::DataTypeId::Type fType;
    pmu::Dimension fDimension;
    unit_manager::UnitExpression fUnit;
    unsigned char* fData;

private:
    ValueRecord* fForward;
    unsigned long fReferences;
};

}  // namespace data_manager

#endif
