// Declarations shared by the modules of libdatahost.
#ifndef DATA_MANAGER_DATAHOSTINTERNAL_HPP
#define DATA_MANAGER_DATAHOSTINTERNAL_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "datamgr/Value.hpp"
#include "datamgr/ValueOperator.hpp"
#include "hostctx/CxCleaner.hpp"
#include "units/UnitExpression.hpp"

namespace data_manager {

class ValueObc;

// Throws the family error id with its four arguments.
[[noreturn]] void fail(char const* id, pmu::string const& a1 = pmu::string(),
                       pmu::string const& a2 = pmu::string(), pmu::string const& a3 = pmu::string(),
                       pmu::string const& a4 = pmu::string());

// ---- element data across the host boundary. Host characters are 16-bit code units and the
// family's STRING elements bytes: characters travel one by one (Latin-1; a code above 255
// becomes '?'), every other element type as its bytes.

// Whether a is a plain 2-D array of one of the five element classes, full and real-valued
// in its element count (so that its elements are exactly those of get_cxarray_dimension).
bool is_plain_value_array(cxArray const* a);
// The elements of a plain array of element type type, count of them, as family elements.
pmu::vector<unsigned char> host_elements(cxArray const* a, pmu::DataTypeId::Type type,
                                         unsigned long count);
// Writes count family elements of type into the host array a (of that type's class).
void put_host_elements(cxArray* a, pmu::DataTypeId::Type type, void const* data,
                       unsigned long count);
// A new host array of the element type's class (char for STRING) and dimension d.
cxArray* new_host_matrix(pmu::DataTypeId::Type type, pmu::Dimension const& d);
// A resolved value in the context of the array's element type and dimension, unit and a copy
// of its elements. The array must be plain (is_plain_value_array).
Value value_of_plain_array(Context const& context, cxArray const* a,
                           unit_manager::UnitExpression const& unit);

// A host numeric matrix owned by the cleaner holding a copy of the value's elements.
cxArray* value_to_cxarray(pmc::CxCleaner& cleaner, Value const& v);

// ---- the class

// The value an object of the class holds; "data_manager:value:InvalidValueType" without one.
Value& value_of(void* object);
// The object-library data type of the class's objects.
OBDataType* value_interface_type();

OBMethodInfo* make_check_method(ValueObc* cls);
OBMethodInfo* make_subsasgn_method(ValueObc* cls);
OBMethodInfo* make_operator_method(ValueOpId::Type op, ValueObc* cls);

}  // namespace data_manager

#endif
