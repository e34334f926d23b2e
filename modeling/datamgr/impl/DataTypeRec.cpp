/*
 * Builds, compares and hashes descriptions of element type, size and unit. The constructors send
 * the element type through one check that reports a bad id through the context's error, so a
 * finished object holds a valid type. Comparison and hashing use the same four fields.
 */
#include "datamgr/DataTypeRec.hpp"

#include <string>

#include "Elements.hpp"
#include "coreutil/Hasher.hpp"
#include "datamgr/Context.hpp"
#include "units/Context.hpp"

namespace data_manager {

namespace {

// Returns the type so that the check can sit in the initializer lists. fType is the first member,
// so a bad id is reported before the dimension or unit is stored.
pmu::DataTypeId::Type checkedType(Context const& context, pmu::DataTypeId::Type type) {
    if (!elements::isValidType(type))
        context.error("data_manager:data_type_rec:InvalidElementType",
                      std::to_string(static_cast<int>(type)), "", "", "");
    return type;
}

}  // namespace

DataTypeRec::DataTypeRec(Context const& context, pmu::DataTypeId::Type type,
                         unit_manager::UnitExpression const& unit)
    : Base(context),
      fType(checkedType(context, type)),
      fVariable(true),
      fDimension(0, 0),
      fUnit(unit) {}

DataTypeRec::DataTypeRec(Context const& context, pmu::DataTypeId::Type type,
                         pmu::Dimension const& dimension)
    : DataTypeRec(context, type, dimension, context.getUnitContext().getOne()) {}

DataTypeRec::DataTypeRec(Context const& context, pmu::DataTypeId::Type type,
                         pmu::Dimension const& dimension, unit_manager::UnitExpression const& unit)
    : Base(context),
      fType(checkedType(context, type)),
      fVariable(false),
      fDimension(dimension),
      fUnit(unit) {}

DataTypeRec::DataTypeRec(DataTypeRec const& other) = default;
DataTypeRec& DataTypeRec::operator=(DataTypeRec const& other) = default;
DataTypeRec::~DataTypeRec() = default;

bool DataTypeRec::operator==(DataTypeRec const& other) const {
    // A variable-size type also stores 0 x 0, so only the flag tells it from a fixed empty type.
    return fType == other.fType && fVariable == other.fVariable &&
           fDimension == other.fDimension && fUnit == other.fUnit;
}

void DataTypeRec::hash(pmu::Hasher& hasher) const {
    hasher.addValue(static_cast<int>(fType));
    hasher.addValue(fVariable);
    hasher.addValue(fDimension.m());
    hasher.addValue(fDimension.n());
    hasher.addValue(fUnit.convertToString());
}

}  // namespace data_manager
