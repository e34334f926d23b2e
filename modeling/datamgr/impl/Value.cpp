/*
 * Implements values as handles on shared, reference-counted records. The constructors validate
 * type and size and then fill a record; later queries go through root(), which follows the links
 * that share() makes between records. Conversions read the source elements as doubles, scale them
 * and build a new value, so existing elements stay untouched. Attributes hang on the handle itself
 * and are made only when needed. Failures are reported through the context's error, and the code
 * after such a call relies on it not returning.
 */
#include "datamgr/Value.hpp"

#include <cstring>
#include <string>

#include "Elements.hpp"
#include "ValueRecord.hpp"
#include "coreutil/Hasher.hpp"
#include "coreutil/pmu.h"
#include "datamgr/Context.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "units/Context.hpp"

namespace data_manager {

namespace {

// Returns a record with one reference, which passes to the calling constructor.
ValueRecord* makeRecord(Context const& context, ValueTraitId::Type trait,
                        pmu::DataTypeId::Type type, pmu::Dimension const& dimension,
                        unit_manager::UnitExpression const& unit, void const* data) {
    // The type is checked before the count, because the memory limit depends on the element size.
    if (!elements::isValidType(type))
        context.error("data_manager:value:InvalidElementType",
                      std::to_string(static_cast<int>(type)), "", "", "");
    bool resolved = trait == ValueTraitId::RESOLVED;
    if (!resolved && trait != ValueTraitId::UNRESOLVED)
        pmu_assertion("a value trait is RESOLVED or UNRESOLVED", __FILE__, __LINE__);
    unsigned long count = elements::checkedCount(context, type, dimension);
    ValueRecord* record = new ValueRecord(type, dimension, unit, nullptr);
    if (resolved) {
        // No Value owns the record yet, so a failed allocation has to release it here.
        try {
            record->fData = elements::allocate(count, type);
        } catch (...) {
            ValueRecord::release(record);
            throw;
        }
        // The block starts zero-filled, so skipping the copy for null data leaves zeros. The
        // record gets its own bytes, and the caller may free data afterwards.
        if (data && count != 0) std::memcpy(record->fData, data, count * pmu::get_type_size(type));
    }
    return record;
}

// A new resolved value of source's dimension holding x * factor + offset for every element x
// of data (of sourceType), in type and unit.
Value* makeScaled(Context const& context, pmu::DataTypeId::Type sourceType,
                  pmu::Dimension const& dimension, void const* data, pmu::DataTypeId::Type type,
                  unit_manager::UnitExpression const& unit, double factor, double offset) {
    // Checked for the target type, whose elements can be larger than the source's: characters
    // turned into REAL need eight times the bytes.
    unsigned long count = elements::checkedCount(context, type, dimension);
    pmu::vector<unsigned char> converted(count * pmu::get_type_size(type));
    if (count != 0) {
        pmu::vector<double> numbers(count);
        elements::toDoubles(count, sourceType, data, numbers.data());
        // With factor 1 and offset 273.15, 25 becomes 298.15. The arithmetic is done in double
        // before fromDoubles rounds, so an integer target is rounded once, at the end.
        if (factor != 1.0 || offset != 0.0)
            for (double& x : numbers) x = x * factor + offset;
        elements::fromDoubles(count, numbers.data(), type, converted.data());
    }
    // The constructor copies the bytes, so the local buffer may go when the function returns.
    return new Value(context, ValueTraitId::RESOLVED, type, dimension, unit, converted.data());
}

// A new REAL value of record's elements (data) in the fundamental expression of its unit,
// scaled, and shifted too when withOffset.
Value* makeFundamental(Context const& context, ValueRecord const& record, void const* data,
                       bool withOffset) {
    // The target is REAL whatever the source type, so an integer value keeps the fraction that
    // scaling may produce.
    unit_manager::UnitConversion c = record.fUnit.getFundamentalConversion();
    return makeScaled(context, record.fType, record.fDimension, data, pmu::DataTypeId::REAL,
                      record.fUnit.getFundamentalExpression(), c.factor,
                      withOffset ? c.offset : 0.0);
}

}  // namespace

Value::Value(Context const& context, ValueTraitId::Type trait, pmu::DataTypeId::Type type,
             pmu::Dimension const& dimension, unit_manager::UnitExpression const& unit,
             void const* data)
    : Base(context),
      fRecord(makeRecord(context, trait, type, dimension, unit, data)),
      fAttributes(nullptr) {}

Value::Value(Context const& context, ValueTraitId::Type trait, pmu::DataTypeId::Type type,
             pmu::Dimension const& dimension)
    : Value(context, trait, type, dimension, context.getUnitContext().getOne(), nullptr) {}

Value::Value(Value const& other)
    : Base(other), fRecord(other.fRecord), fAttributes(nullptr) {
    // The reference is taken before the attributes are copied. If that copy throws, the destructor
    // does not run for this half-built object, so the handler has to give the reference back.
    fRecord->acquire();
    if (other.fAttributes) {
        try {
            fAttributes = new ValueAttributes(*other.fAttributes);
        } catch (...) {
            ValueRecord::release(fRecord);
            throw;
        }
    }
}

Value::Value(Value const& source, pmu::SubsRef const& subscript)
    : Base(source), fRecord(nullptr), fAttributes(nullptr) {
    Context const& context = getContext();
    // Fetched first, so an unresolved source fails here with its own name in the message, before
    // the subscript is looked at.
    unsigned char const* data = static_cast<unsigned char const*>(source.getGenericValue());
    ValueRecord& from = source.root();
    pmu::Dimension const& dimension = subscript.dimension();
    pmu::vector<unsigned long> const& index = subscript.index();
    unsigned long count = elements::checkedCount(context, from.fType, dimension);
    // The subscript must supply exactly one position per result element, as the copy loop reads
    // index[k] for k up to count.
    if (index.size() != count)
        context.error("data_manager:value:InvalidSubscript", std::to_string(index.size()),
                      std::to_string(count), "", "");
    unsigned long available = from.fDimension.getNumElements();
    // Positions are zero-based and column-major: a 2 x 3 source has 6 elements, so 5 is the last
    // valid position and 6 is an error. They are checked before any byte is copied.
    for (unsigned long position : index) {
        if (position >= available)
            context.error("data_manager:value:IndexOutOfRange", std::to_string(position),
                          std::to_string(available), "", "");
    }
    std::size_t size = pmu::get_type_size(from.fType);
    pmu::vector<unsigned char> selected(count * size);
    // Whole elements are copied as raw bytes, without conversion. Index {4, 0} puts source element
    // 4 first and element 0 second, and a position may occur more than once.
    for (unsigned long k = 0; k < count; ++k)
        std::memcpy(selected.data() + k * size, data + index[k] * size, size);
    // fRecord stays null until this point, so an error thrown earlier leaves no reference to
    // release.
    fRecord = makeRecord(context, ValueTraitId::RESOLVED, from.fType, dimension, from.fUnit,
                         selected.data());
}

Value& Value::operator=(Value const& other) {
    // Acquire comes before release: in a self-assignment with a single reference, releasing first
    // would destroy the record about to be kept.
    other.fRecord->acquire();
    ValueRecord::release(fRecord);
    fRecord = other.fRecord;
    // The context follows the record, so later errors are reported through other's context.
    // fAttributes is deliberately left alone.
    Base::operator=(other);
    return *this;
}

Value::~Value() {
    delete fAttributes;
    // Gives up only this value's reference; copies that share the record keep their data.
    ValueRecord::release(fRecord);
}

// The record held here may have been forwarded to another by share(), so its own fields can be out
// of date. Read type, dimension, unit and data through this, not through fRecord.
ValueRecord& Value::root() const { return fRecord->root(); }

pmu::string Value::nameForErrors() const {
    // Reads the pointer directly instead of calling getAttributes(), so that reporting an error
    // does not create attributes. A value without them is reported with an empty name.
    return fAttributes ? fAttributes->getName() : pmu::string();
}

bool Value::isResolved() const { return root().isResolved(); }
pmu::DataTypeId::Type Value::getDataType() const { return root().fType; }
pmu::Dimension const& Value::getDimension() const { return root().fDimension; }
unit_manager::UnitExpression const& Value::getUnit() const { return root().fUnit; }

void const* Value::getGenericValue() const {
    ValueRecord& record = root();
    if (!record.isResolved())
        getContext().error("data_manager:value:QueryUnresolvedValue", nameForErrors(), "", "",
                           "");
    return record.fData;
}

ValueAttributes& Value::getAttributes() {
    // Creation has to wait for the first request: ValueAttributes contains a Value, so making
    // attributes in the Value constructors would recurse without end.
    if (!fAttributes) fAttributes = new ValueAttributes(getContext());
    return *fAttributes;
}

ValueAttributes const& Value::getAttributes() const {
    // A const call may write the mutable pointer, so the first call counts as a write when threads
    // share the value.
    if (!fAttributes) fAttributes = new ValueAttributes(getContext());
    return *fAttributes;
}

void Value::share(Value& other) {
    ValueRecord& mine = root();
    ValueRecord& theirs = other.root();
    // Values already joined have one root. This test keeps a record from being forwarded to
    // itself, and lets two resolved values that share a record pass without an error.
    if (&mine == &theirs) return;
    if (mine.isResolved() && theirs.isResolved())
        getContext().error("data_manager:value:OverresolvingValue", nameForErrors(),
                           other.nameForErrors(), "", "");
    // An unresolved record is the one that forwards, so data is not hidden. If this value is
    // unresolved and other holds 5, both then read 5; with the roles swapped, the second branch
    // gives the same result. Type, dimension and unit are not compared: the forwarding side takes
    // those of the other record.
    if (!mine.isResolved())
        mine.forwardTo(theirs);
    else
        theirs.forwardTo(mine);
}

Value* Value::createConvertedValue(DataTypeRec const& rec, bool affine) const {
    // Fails for an unresolved value before the types or units are examined.
    void const* data = getGenericValue();
    ValueRecord& record = root();
    unit_manager::UnitExpression const& from = record.fUnit;
    unit_manager::UnitExpression const& to = rec.getUnit();
    // Text and numbers do not convert into each other: character codes are no values.
    if ((record.fType == pmu::DataTypeId::STRING) != (rec.getDataType() == pmu::DataTypeId::STRING))
        getContext().error("data_manager:value:InvalidTypeConversion", pmu::get_type_name_lower(record.fType),
                           pmu::get_type_name_lower(rec.getDataType()), "", "");
    // A dimensionless side skips the commensurability test, so a plain 3 can be converted to
    // metres.
    if (!from.isOne() && !to.isOne() && !from.commensurate(to))
        getContext().error("data_manager:value:InvalidUnitConversion", from.convertToString(),
                           to.convertToString(), "", "");
    // From km to m the factor is 1000, so 5 becomes 5000. Without affine the offset is dropped,
    // which suits temperature differences: a difference of 20 degC is one of 20 K.
    unit_manager::UnitConversion c = from.getConversion(to);
    Value* result = makeScaled(getContext(), record.fType, record.fDimension, data,
                               rec.getDataType(), to, c.factor, affine ? c.offset : 0.0);
    // Copied only when present, so that converting a plain value does not allocate attributes. The
    // copied default value shares its data with the original.
    if (fAttributes) result->getAttributes() = *fAttributes;
    return result;
}

Value* Value::linear() const {
    // getGenericValue() also serves as the check here: it raises the error for an unresolved value
    // before any scaling starts.
    Value* result = makeFundamental(getContext(), root(), getGenericValue(), false);
    if (fAttributes) result->getAttributes() = *fAttributes;
    return result;
}

Value* Value::affine() const {
    Value* result = makeFundamental(getContext(), root(), getGenericValue(), true);
    if (fAttributes) result->getAttributes() = *fAttributes;
    return result;
}

void Value::assertSameType(pmu::DataTypeId::Type) const {}

// Needs no data, so it also answers for an unresolved value.
bool Value::isAffineUnitInValue() const { return root().fUnit.isAffineUnitInExpression(); }

void Value::hash(pmu::Hasher& hasher) const {
    ValueRecord& record = root();
    // The flag goes in first, so a placeholder and a resolved value of the same type, dimension
    // and unit feed the hasher different sequences.
    hasher.addValue(record.isResolved());
    hasher.addValue(static_cast<int>(record.fType));
    hasher.addValue(record.fDimension.m());
    hasher.addValue(record.fDimension.n());
    hasher.addValue(record.fUnit.convertToString());
    if (!record.isResolved()) return;
    unsigned long count = record.fDimension.getNumElements();
    void const* data = record.fData;
    for (unsigned long k = 0; k < count; ++k) {
        // The block is untyped, so the record's type selects how element k is read; the wrong
        // pointer type would step by the wrong size.
        switch (record.fType) {
            case pmu::DataTypeId::LOGICAL:
                hasher.addValue(static_cast<unsigned char const*>(data)[k]);
                break;
            case pmu::DataTypeId::REAL:
                hasher.addValue(static_cast<double const*>(data)[k]);
                break;
            case pmu::DataTypeId::INTEGER:
                hasher.addValue(static_cast<int const*>(data)[k]);
                break;
            case pmu::DataTypeId::UINTEGER:
                hasher.addValue(static_cast<unsigned int const*>(data)[k]);
                break;
            case pmu::DataTypeId::STRING:
                hasher.addValue(static_cast<char const*>(data)[k]);
                break;
        }
    }
}

// The default is resolved although it has no elements, so reading its data gives a non-null
// pointer instead of an error.
ValueAttributes::ValueAttributes(Context const& context)
    : fName(), fDescription(),
      fDefault(context, ValueTraitId::RESOLVED, pmu::DataTypeId::REAL, pmu::Dimension(0, 0)) {}

ValueAttributes::~ValueAttributes() = default;

}  // namespace data_manager
