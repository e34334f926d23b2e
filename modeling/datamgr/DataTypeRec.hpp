// A data type: element type, dimension (or variable size) and unit.
#ifndef DATA_MANAGER_DATATYPEREC_HPP
#define DATA_MANAGER_DATATYPEREC_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/Types.hpp"
#include "datamgr/Base.hpp"
#include "datamgr/DataMgrExport.hpp"
#include "units/UnitExpression.hpp"

namespace pmu {
class Hasher;
}

namespace data_manager {

class DATAMGR_EXPORT DataTypeRec : public Base {
public:
    // Variable size: any dimension; getDimension() answers 0 x 0.
    DataTypeRec(Context const& context, pmu::DataTypeId::Type type,
                unit_manager::UnitExpression const& unit);
    // Fixed size, dimensionless unless a unit is given.
    DataTypeRec(Context const& context, pmu::DataTypeId::Type type,
                pmu::Dimension const& dimension);
    DataTypeRec(Context const& context, pmu::DataTypeId::Type type,
                pmu::Dimension const& dimension, unit_manager::UnitExpression const& unit);
    DataTypeRec(DataTypeRec const& other);
    DataTypeRec& operator=(DataTypeRec const& other);
    ~DataTypeRec() override;

    pmu::DataTypeId::Type getDataType() const { return fType; }
    pmu::Dimension const& getDimension() const { return fDimension; }
    unit_manager::UnitExpression const& getUnit() const { return fUnit; }
    bool isVariable() const { return fVariable; }

    // Element type, variable flag, dimension and unit (UnitExpression::operator==) all equal.
    bool operator==(DataTypeRec const& other) const;
    bool operator!=(DataTypeRec const& other) const { return !(*this == other); }

    // Adds, in order: the element type id (int), the variable flag, rows and columns
    // (unsigned long) and the unit's text (UnitExpression::convertToString).
    void hash(pmu::Hasher& hasher) const;

private:
    pmu::DataTypeId::Type fType;
    bool fVariable;
    pmu::Dimension fDimension;
    unit_manager::UnitExpression fUnit;
};

}  // namespace data_manager

#endif
