// Element data between data-manager values and host arrays.
#include <cstring>

#include "hostctx/CxConversions.hpp"
#include "hostctx/datahost/impl/DataHostInternal.hpp"

namespace data_manager {

// Copies element data between host arrays and Value objects, in both directions. A caller first
// checks an array with is_plain_value_array, which admits real, full, two-dimensional arrays of a
// known type; value_of_plain_array then copies the elements into a byte buffer and builds a
// resolved Value from it. The other way, put_host_elements fills an array that the caller or
// value_to_cxarray has already made with the same type and element count.
bool is_plain_value_array(cxArray const* a) {
    if (!a || pmc::get_cxarray_type_id(a) < 0 || cxIsSparse(a) || cxIsComplex(a)) return false;
    // An N-D array would lose every element past its first two dimensions.
    return cxGetNumberOfElements(a) == pmc::get_cxarray_dimension(a).getNumElements();
}

pmu::vector<unsigned char> host_elements(cxArray const* a, pmu::DataTypeId::Type type,
                                         unsigned long count) {
    pmu::vector<unsigned char> bytes(count * pmu::get_type_size(type));
    if (count == 0) return bytes;
    if (type == pmu::DataTypeId::STRING) {
        cxChar const* chars = cxGetChars(a);
        // Host characters are wider than a byte: code 65 is kept as it is, while code 8364 is
        // stored as '?'.
        for (unsigned long k = 0; k < count; ++k)
            bytes[k] = chars[k] > 255 ? static_cast<unsigned char>('?')
                                      : static_cast<unsigned char>(chars[k]);
    } else {
        std::memcpy(bytes.data(), cxGetData(a), bytes.size());
    }
    return bytes;
}

void put_host_elements(cxArray* a, pmu::DataTypeId::Type type, void const* data,
                       unsigned long count) {
    if (count == 0) return;
    if (type == pmu::DataTypeId::STRING) {
        auto const* bytes = static_cast<unsigned char const*>(data);
        cxChar* chars = cxGetChars(a);
        // Each byte widens to one host character, so a '?' put in by host_elements stays a '?'.
        for (unsigned long k = 0; k < count; ++k) chars[k] = bytes[k];
    } else {
        std::memcpy(cxGetData(a), data, count * pmu::get_type_size(type));
    }
}

cxArray* new_host_matrix(pmu::DataTypeId::Type type, pmu::Dimension const& d) {
    cxClassID const c = pmc::type_id_to_cxclassid(type);
    // Text takes the character constructor; the other classes share the numeric one.
    if (c == cxCHAR_CLASS) {
        size_t const dims[2] = {d.m(), d.n()};
        return cxCreateCharArray(2, dims);
    }
    return cxCreateNumericMatrix(d.m(), d.n(), c, cxREAL);
}

Value value_of_plain_array(Context const& context, cxArray const* a,
                           unit_manager::UnitExpression const& unit) {
    auto const type = static_cast<pmu::DataTypeId::Type>(pmc::get_cxarray_type_id(a));
    pmu::Dimension const d = pmc::get_cxarray_dimension(a);
    pmu::vector<unsigned char> const bytes = host_elements(a, type, d.getNumElements());
    // An empty array passes null data, with its dimension still telling the shape.
    return Value(context, ValueTraitId::RESOLVED, type, d, unit, bytes.empty() ? nullptr : bytes.data());
}

cxArray* value_to_cxarray(pmc::CxCleaner& cleaner, Value const& v) {
    // The cleaner owns the array, so the caller must not use it after the cleaner is gone.
    cxArray* a = cleaner.createNumericMatrix(v.getDataType(), v.getDimension());
    put_host_elements(a, v.getDataType(), v.getGenericValue(), v.getDimension().getNumElements());
    return a;
}

}  // namespace data_manager
