// The host-array conversion base of the family's data types, the host-context library's own
// data types ("PmDimension", "PmBoolean", "PmString", "PmStringVector"), the enumeration
// "PmDataType" of element types, and the object library's data type of an element type.
#ifndef PMC_DATATYPES_HPP
#define PMC_DATATYPES_HPP

#include "coreutil/Types.hpp"
#include "corvex/obd.hpp"
#include "hostctx/HostCtxExport.hpp"

namespace pmc {

// A family data type derives from OBDataType first and from this second. The object library's
// conversions call arrayToValue and valueToArray; a family exception inside becomes a host
// error.
class HOSTCTX_EXPORT CorvexConversion : public ::CorvexConversion {
public:
    ~CorvexConversion() override;
    void* convertFromCorvexArray(cxArray const* array) override;
    cxArray* convertToCorvexArray(void const* value) override;
    cxArray* getCellArrayOfPossibleValues() override;
    // A new value of the data type made from the array.
    virtual void* arrayToValue(cxArray const* array) = 0;
    // A new host array made from the value.
    virtual cxArray* valueToArray(void const* value) = 0;
};

// Singletons, made and registered with the type repository on first use ("PmBoolean" at load).
// Values: pmu::Dimension ([rows columns] as a 1 x 2 double; only non-negative integral
// values are taken), one byte 0/1, pmu::string, pmu::vector<pmu::string> (an n x 1 cell).
HOSTCTX_EXPORT OBDataType* get_dimension_type();
HOSTCTX_EXPORT OBDataType* get_pmboolean_type();
HOSTCTX_EXPORT OBDataType* get_string_type();
HOSTCTX_EXPORT OBDataType* get_string_vector_type();
// The lower-case element type names with their element types as values.
HOSTCTX_EXPORT EnumStringType* get_data_type_type();
// LOGICAL "PmBoolean", REAL "double", INTEGER and UINTEGER "int32", STRING "string".
HOSTCTX_EXPORT OBDataType* get_obd_data_type(pmu::DataTypeId::Type type);

}  // namespace pmc

#endif
