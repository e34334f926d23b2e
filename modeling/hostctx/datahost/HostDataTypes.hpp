// The object-library data types that carry data-manager objects across the object library's
// property and method interface. Each is a singleton registered with the type repository when
// first asked for; its values are heap objects of the family allocator.
//
// "DataTypeRec": data_manager::DataTypeRec; host form a 1 x 1 struct with the fields "type"
//   (the element type's lower-case name), "dimension" ([rows columns], or the text "variable"
//   for a variable-size record) and "unit" (the unit's text). A struct (or object array) of
//   another element count, a missing field or another dimension text:
//   "data_manager:data_type_rec:InvalidDataTypeRec".
// "PmUnit": unit_manager::UnitExpression; host form the unit's text ("1" for a null unit),
//   parsed by a parser of the library's unit context kept for the process.
// "ValueType": data_manager::Value; host form an object of the class "DataManager.Value".
//   Accepted as well: a {data, unit} cell (data in any accepted form, its unit replaced, the
//   numbers not converted) and a plain 2-D logical, double, int32, uint32 or char array (a
//   dimensionless value); anything else "data_manager:value:InvalidValueType". Values compare
//   equal only when they are the same object.
#ifndef DATA_MANAGER_HOSTDATATYPES_HPP
#define DATA_MANAGER_HOSTDATATYPES_HPP

#include "corvex/obd.hpp"
#include "hostctx/datahost/DataHostExport.hpp"

namespace data_manager {

DATAHOST_EXPORT OBDataType* get_data_type_rec_type();
DATAHOST_EXPORT OBDataType* get_unit_type();
DATAHOST_EXPORT OBDataType* get_value_type();

}  // namespace data_manager

#endif
