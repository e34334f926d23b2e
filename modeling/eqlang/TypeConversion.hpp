// Conversions between the element types, used to read constants, and the sizes and names
// of the element types.
#ifndef EQUATION_LANGUAGE_TYPECONVERSION_HPP
#define EQUATION_LANGUAGE_TYPECONVERSION_HPP

#include <cstddef>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "eqlang/EqLangExport.hpp"

namespace equation_language {

// Conversions of one element type T from and to each target type. In toX the value is a T
// and the result an X; in fromX the source is an X and the value a T written back. The
// conversions are the C ones: doubles truncate toward zero (into UINTEGER through a signed
// 64-bit integer), char is signed, and LOGICAL keeps the low byte of the integer conversion
// (2.0 gives 2, 0.5 gives 0). A double out of an integer's range saturates, NaN gives 0.
class EQLANG_EXPORT TypeConversion : public pmu::AllocatorBase {
public:
    virtual ~TypeConversion();
    virtual void toLogical(void const* value, void* result) const = 0;
    virtual void fromLogical(void* value, void const* source) const = 0;
    virtual void toReal(void const* value, void* result) const = 0;
    virtual void fromReal(void* value, void const* source) const = 0;
    virtual void toInteger(void const* value, void* result) const = 0;
    virtual void fromInteger(void* value, void const* source) const = 0;
    virtual void toUInteger(void const* value, void* result) const = 0;
    virtual void fromUInteger(void* value, void const* source) const = 0;
    virtual void toString(void const* value, void* result) const = 0;
    virtual void fromString(void* value, void const* source) const = 0;
};

// T is one of unsigned char, double, int, unsigned int, char.
template <class T>
class TypeConversionTempl : public TypeConversion {
public:
    void toLogical(void const* value, void* result) const override;
    void fromLogical(void* value, void const* source) const override;
    void toReal(void const* value, void* result) const override;
    void fromReal(void* value, void const* source) const override;
    void toInteger(void const* value, void* result) const override;
    void fromInteger(void* value, void const* source) const override;
    void toUInteger(void const* value, void* result) const override;
    void fromUInteger(void* value, void const* source) const override;
    void toString(void const* value, void* result) const override;
    void fromString(void* value, void const* source) const override;
};

// The process-wide conversion of an element type, made on first use and never freed. An id
// outside the enumeration is asserted and gives the REAL conversion.
EQLANG_EXPORT TypeConversion const& get_type_conversion(pmu::DataTypeId::Type type);

// LOGICAL 1, REAL 8, INTEGER 4, UINTEGER 4, STRING 1.
EQLANG_EXPORT std::size_t type_id_to_type_size(pmu::DataTypeId::Type type);
// "logical", "real", "integer", "uinteger", "string".
EQLANG_EXPORT pmu::string type_id_to_string(pmu::DataTypeId::Type type);

}  // namespace equation_language

#endif
