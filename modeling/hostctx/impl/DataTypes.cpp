/*
 * Describes C++ value types to the host's type repository: dimension, boolean, string, string
 * vector and the enumeration of element types. The first four also act as their own converters. A
 * conversion enters through convertFromCorvexArray or convertToCorvexArray, which calls the type's
 * arrayToValue or valueToArray and passes any exception to rethrow_as_host_error. The get
 * functions for these types create and register them on first use. A value must be released by
 * freeValue of the type that made it, because the types do not share one kind of storage.
 */
#include "hostctx/DataTypes.hpp"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "hostctx/impl/HostCtxInternal.hpp"

namespace pmc {

// ---- the conversion base

CorvexConversion::~CorvexConversion() = default;

void* CorvexConversion::convertFromCorvexArray(cxArray const* array) {
    try {
        return arrayToValue(array);
    } catch (...) {
        // Control must not come back from this call, since no value is returned after it.
        rethrow_as_host_error();
    }
}

cxArray* CorvexConversion::convertToCorvexArray(void const* value) {
    try {
        return valueToArray(value);
    } catch (...) {
        rethrow_as_host_error();
    }
}

cxArray* CorvexConversion::getCellArrayOfPossibleValues() {
    // The leading :: names the host's base class. Without it the name would mean this class, and
    // the function would call itself without end.
    return ::CorvexConversion::getCellArrayOfPossibleValues();
}

namespace {

// Values live in family-allocator storage.
template <class T, class... Args>
T* familyNew(Args&&... args) {
    void* block = pmu::Allocate::allocate(1, sizeof(T));
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        // The constructor threw, so there is no object to destroy, only the block to give back.
        pmu::Allocate::deallocate(block);
        throw;
    }
}

template <class T>
void familyDelete(T* value) {
    if (!value) return;
    // The object was built by placement new in allocator storage, so its destructor is called by
    // hand; a plain delete would hand the block to the wrong allocator.
    value->~T();
    pmu::Allocate::deallocate(value);
}

// What the family's types answer alike: the name, kind 7, "Fundamental", 8 bytes, one value,
// compare 0 or 2, and their own conversion.
template <class T>
class FamilyType : public OBDataType, public pmc::CorvexConversion {
public:
    explicit FamilyType(char const* name) : fName(name) {}

    char const* getName() const override { return fName; }
    bool isEqual(void const* a, void const* b) const override {
        // Two nulls are equal, while a null and a value are not.
        if (!a || !b) return a == b;
        return *static_cast<T const*>(a) == *static_cast<T const*>(b);
    }
    void* copyValue(void const* v) const override {
        return v ? familyNew<T>(*static_cast<T const*>(v)) : nullptr;
    }
    void freeValue(void* v) const override { familyDelete(static_cast<T*>(v)); }
    ::CorvexConversion* getCorvexConversion() const override {
        // The type object is its own conversion. The cast is needed because this function is const
        // and the returned pointer is not.
        return const_cast<FamilyType*>(this);
    }

private:
    char const* fName;
};

// ---- "PmDimension"

pmu::string numberText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

class DimensionType : public FamilyType<pmu::Dimension> {
public:
    DimensionType() : FamilyType("PmDimension") {}

    void* arrayToValue(cxArray const* a) override {
        // The count is tested before the class, so a null or a text of three characters gives 1 x
        // 1, while a text of two characters fails the numeric check.
        if (!a || cxGetNumberOfElements(a) != 2) return familyNew<pmu::Dimension>(1, 1);
        check_cxarray_is_numeric(a);
        pmu::vector<double> values;
        cxarray_to_double_vector(values, a);
        // Rows and columns are counts: a negative, fractional or NaN value is refused, and so
        // is a shape whose element count would wrap in the index type.
        bool counts = true;
        // NaN is caught because NaN >= 0.0 is false. The upper limit is 2 to the power 53, up to
        // which a double holds every whole number exactly.
        for (double v : values) counts = counts && v >= 0.0 && v == std::floor(v) && v <= 9007199254740992.0;
        // Converted only after the test, because turning a NaN or an out-of-range double into an
        // unsigned integer is undefined.
        unsigned long const m = counts ? static_cast<unsigned long>(values[0]) : 0;
        unsigned long const n = counts ? static_cast<unsigned long>(values[1]) : 0;
        unsigned long elements = 0;
        // With a 64-bit unsigned long, 4294967296 x 4294967296 is refused here: each extent is
        // valid, but the product is 2 to the power 64 and would wrap to 0.
        if (!counts || __builtin_mul_overflow(m, n, &elements))
            throw pmu::MessageException("pmc:cx:InvalidDimension",
                                        "[" + numberText(values[0]) + " " + numberText(values[1]) + "]", "", "",
                                        "");
        return familyNew<pmu::Dimension>(m, n);
    }
    cxArray* valueToArray(void const* v) override {
        pmu::vector<double> values{0.0, 0.0};
        if (v) {
            auto const* d = static_cast<pmu::Dimension const*>(v);
            // An extent above INT_MAX is reported instead of being written to the array.
            values[0] = checked_int32(d->m());
            values[1] = checked_int32(d->n());
        }
        // Two values in two columns make a 1 x 2 row, which arrayToValue reads back in the same
        // order. A null value gives [0 0].
        return double_vector_to_cxarray(values, 2);
    }
};

// ---- "PmBoolean": one byte in pmu_calloc storage

class PmBooleanType : public OBDataType, public pmc::CorvexConversion {
public:
    char const* getName() const override { return "PmBoolean"; }
    bool isEqual(void const* a, void const* b) const override {
        if (!a || !b) return a == b;
        // Comparing raw bytes works because make stores nothing but 0 and 1.
        return *static_cast<unsigned char const*>(a) == *static_cast<unsigned char const*>(b);
    }
    void* copyValue(void const* v) const override {
        return v ? make(*static_cast<unsigned char const*>(v) != 0) : nullptr;
    }
    // Has to stay paired with the pmu_calloc in make; familyDelete belongs to the other types.
    void freeValue(void* v) const override { pmu_free(v); }
    ::CorvexConversion* getCorvexConversion() const override {
        return const_cast<PmBooleanType*>(this);
    }
    void* arrayToValue(cxArray const* a) override { return make(cxarray_to_scalar_logical(a)); }
    cxArray* valueToArray(void const* v) override {
        return cxCreateLogicalScalar(v && *static_cast<unsigned char const*>(v) != 0);
    }

private:
    static void* make(bool b) {
        auto* byte = static_cast<unsigned char*>(pmu_calloc(1, 1));
        *byte = b ? 1 : 0;
        return byte;
    }
};

// ---- "PmString" and "PmStringVector"

class PmStringType : public FamilyType<pmu::string> {
public:
    PmStringType() : FamilyType("PmString") {}
    void* arrayToValue(cxArray const* a) override {
        return familyNew<pmu::string>(cxarray_to_string(a));
    }
    cxArray* valueToArray(void const* v) override {
        return string_to_cxarray(v ? *static_cast<pmu::string const*>(v) : pmu::string());
    }
};

class StringVectorType : public FamilyType<pmu::vector<pmu::string>> {
public:
    StringVectorType() : FamilyType("PmStringVector") {}
    void* arrayToValue(cxArray const* a) override {
        pmu::vector<pmu::string> texts;
        // Read into a local first, so that a cell which is not text throws before storage for the
        // value is allocated.
        cxarray_to_string_vector(a, texts);
        return familyNew<pmu::vector<pmu::string>>(std::move(texts));
    }
    cxArray* valueToArray(void const* v) override {
        // A null gives a 0 x 0 cell array, whereas an empty vector gives 0 x 1 through the column
        // count of 1 below.
        if (!v) return cxCreateCellMatrix(0, 0);
        return string_vector_to_cxarray(*static_cast<pmu::vector<pmu::string> const*>(v), 1);
    }
};

template <class T>
OBDataType* singleton() {
    // Each T has its own static, so a type is registered once and later calls return the same
    // pointer. The object is never freed.
    static T* const type = [] {
        T* t = new T();
        OBTypeRepository::addType(t);
        return t;
    }();
    return type;
}

// "PmBoolean" is known to the repository before anyone looks it up by name.
OBDataType* const gPmBoolean = get_pmboolean_type();

}  // namespace

OBDataType* get_dimension_type() { return singleton<DimensionType>(); }
OBDataType* get_pmboolean_type() { return singleton<PmBooleanType>(); }
OBDataType* get_string_type() { return singleton<PmStringType>(); }
OBDataType* get_string_vector_type() { return singleton<StringVectorType>(); }

EnumStringType* get_data_type_type() {
    static EnumStringType* const type = [] {
        auto* t = new EnumStringType("PmDataType");
        for (int id = 0; id <= 4; ++id) {
            auto const type = static_cast<pmu::DataTypeId::Type>(id);
            // The enumeration value is the element type id itself, so the two convert by a plain
            // cast.
            t->addEnumValue(pmu::get_type_name_lower(type).c_str(), id);
        }
        OBTypeRepository::addType(t);
        return t;
    }();
    return type;
}

OBDataType* get_obd_data_type(pmu::DataTypeId::Type type) {
    // Indexed by element type id. Ids 2 and 3 share "int32", so an id cannot be recovered from the
    // name. The lookup of "PmBoolean" relies on gPmBoolean having registered it.
    static char const* const names[] = {"PmBoolean", "double", "int32", "int32", "string"};
    if (type < 0 || type > 4) {
        pmu_assertion("element type out of range", __FILE__, __LINE__);
        return nullptr;
    }
    return OBTypeRepository::getType(names[type], true);
}

}  // namespace pmc
