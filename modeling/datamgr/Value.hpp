// Typed values (element type, dimension, unit) that are resolved (hold data) or unresolved
// (placeholders of a known type), with their attributes.
#ifndef DATA_MANAGER_VALUE_HPP
#define DATA_MANAGER_VALUE_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/SubsRef.hpp"
#include "coreutil/Types.hpp"
#include "datamgr/Base.hpp"
#include "datamgr/DataMgrExport.hpp"
#include "units/UnitExpression.hpp"

namespace pmu {
class Hasher;
}
namespace pmir {
class Expression;
}

namespace data_manager {

class DataIrInfo;
class DataTypeRec;
class ValueAttributes;
class ValueRecord;

struct DATAMGR_EXPORT ValueTraitId {
    enum Type { RESOLVED = 0, UNRESOLVED = 1 };
};

// Sharing. A value refers to a data record that holds the element type, dimension, unit and,
// once resolved, the elements (column-major, in the element type's C form). Copies and
// assignment share the record, so resolving through one copy is seen by all. share() makes
// the records of two values one: an unresolved record comes to refer to the other one and from
// then on answers every query with what the other holds, so sharing two unresolved values and
// later resolving either resolves both. A record's elements are never written once made.
//
// Attributes belong to each value object, not to the record: a copy gets a copy of them and
// assignment keeps the target's own.
//
// Errors go through the context's error operation, which does not return.
class DATAMGR_EXPORT Value : public Base {
public:
    // A new record. RESOLVED: data holds the element count times the type size bytes and is
    // copied in; null gives zeros. UNRESOLVED: data is ignored. Errors:
    // "data_manager:value:InvalidElementType" (the type id), "data_manager:value:InvalidDimension"
    // (rows, columns) when the element count does not fit in memory. A trait other than 0 or 1
    // is asserted and taken as UNRESOLVED.
    Value(Context const& context, ValueTraitId::Type trait, pmu::DataTypeId::Type type,
          pmu::Dimension const& dimension, unit_manager::UnitExpression const& unit,
          void const* data);
    // The same, dimensionless and without data.
    Value(Context const& context, ValueTraitId::Type trait, pmu::DataTypeId::Type type,
          pmu::Dimension const& dimension);
    Value(Value const& other);
    // A new resolved value of the subscript's dimension, source's element type and unit, whose
    // element k is source element index()[k]; no attributes. Errors: the source's
    // QueryUnresolvedValue; "data_manager:value:InvalidSubscript" (position count, element
    // count of the dimension) when they differ; "data_manager:value:IndexOutOfRange"
    // (position, source element count) for a position past the source's elements.
    Value(Value const& source, pmu::SubsRef const& subscript);
    // Drops its own record and shares other's; its own attributes stay.
    Value& operator=(Value const& other);
    ~Value() override;

    bool isResolved() const;
    pmu::DataTypeId::Type getDataType() const;
    pmu::Dimension const& getDimension() const;
    // A reference into the value's record; it stays valid while the value refers to it.
    unit_manager::UnitExpression const& getUnit() const;
    // The element data in column-major order; never null for a resolved value. Unresolved:
    // "data_manager:value:QueryUnresolvedValue" (the value's name, "", "", "").
    void const* getGenericValue() const;

    // Made on first use: empty name and description, an empty dimensionless REAL default.
    ValueAttributes& getAttributes();
    ValueAttributes const& getAttributes() const;

    // Makes the two values one. One unresolved side comes to refer to the other's record;
    // with both unresolved, this one refers to other's. Values that are one already are left
    // as they are. Two resolved values: "data_manager:value:OverresolvingValue" (this name,
    // other's name, "", "").
    void share(Value& other);

    // A new resolved heap value, owned by the caller, of rec's element type and unit and this
    // value's own dimension, with the attributes copied. Elements are multiplied by the
    // conversion factor from this unit to rec's, plus its offset when affine, in double; integer
    // and character results are rounded to nearest (halves away from zero) and saturated, NaN
    // giving 0, and LOGICAL ones are value != 0. A value in "1" is a plain number and takes
    // rec's unit unscaled; into "1", a value in percent or deg keeps its scale
    // (UnitExpression::getConversion). Units that are not commensurate (a dimensionless side
    // converts with anything, as getConversion has it):
    // "data_manager:value:InvalidUnitConversion" (this unit's text, rec's unit text, "", "").
    // Text into a number type or a number into text: "data_manager:value:InvalidTypeConversion"
    // (the lower-case names of both element types, "", "").
    Value* createConvertedValue(DataTypeRec const& rec, bool affine) const;
    // New heap REAL values in the fundamental expression of the unit, owned by the caller, with
    // the attributes copied: scaled only (linear) or scaled and offset (affine), so 20 degC is
    // 20 K linear and 293.15 K affine.
    Value* linear() const;
    Value* affine() const;

    // Deliberately checks nothing: callers read the data in the type the value has.
    void assertSameType(pmu::DataTypeId::Type type) const;
    // Some factor of the unit is an affine unit (a temperature scale with an offset).
    bool isAffineUnitInValue() const;

    // Adds, in order: the resolved flag, the element type id (int), rows and columns (unsigned
    // long), the unit's text, then for a resolved value every element in its own type's hash
    // image (LOGICAL unsigned char, REAL double, INTEGER int, UINTEGER unsigned int, STRING
    // char). Attributes are not hashed.
    void hash(pmu::Hasher& hasher) const;

    // The value as IR of the info's function, in the numbers of its own unit: a 1 x 1 value
    // gives a constant of its element type; any other shape a new local variable of the matrix
    // type of its element type and dimension (named after the value when that is a valid
    // identifier, else "value", made unique in the function), filled element by element with
    // assignments appended at the function's insertion point, and the expression refers to
    // that variable. Unresolved: QueryUnresolvedValue. A dimension above 2147483647 rows or
    // columns: "data_manager:ir:ValueTooLarge" (rows, columns, "", "").
    pmir::Expression getIr(DataIrInfo& info) const;

private:
    ValueRecord& root() const;
    pmu::string nameForErrors() const;

    ValueRecord* fRecord;                  // one reference owned
    mutable ValueAttributes* fAttributes;  // owned, null until first asked for
};

// The name, description and default value of a value.
class DATAMGR_EXPORT ValueAttributes : public pmu::AllocatorBase {
public:
    // Empty name and description; the default is a resolved REAL 0 x 0 dimensionless value.
    explicit ValueAttributes(Context const& context);
    ValueAttributes(ValueAttributes const& other) = default;
    // Copies all three.
    ValueAttributes& operator=(ValueAttributes const& other) = default;
    ~ValueAttributes();

    void setName(pmu::string const& name) { fName = name; }
    void setDescription(pmu::string const& description) { fDescription = description; }
    // Keeps a copy, which shares value's data.
    void setDefaultValue(Value const& value) { fDefault = value; }

    pmu::string const& getName() const { return fName; }
    pmu::string const& getDescription() const { return fDescription; }
    Value const& getDefaultValue() const { return fDefault; }

private:
    pmu::string fName;
    pmu::string fDescription;
    Value fDefault;
};

}  // namespace data_manager

#endif
