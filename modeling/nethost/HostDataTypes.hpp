// The host data types of the network engine's plain C records: integer, real, boolean and
// character vectors, compressed-column sparsity patterns, 128-bit checksums and the places of
// ports on a component's icon.
//
// Each type derives from OBDataType first and from the host conversion pmc::CorvexConversion
// second, holds no data of its own and handles its values through pointers to the records (an
// absent value is null). Conversions of vectors and patterns fail with a
// CorvexConversionException (GenericException for an absent pattern) thrown by pointer, which
// the object library shows as a host error; those of checksums and port locators with message
// exceptions, which the host conversion raises as host errors.
#ifndef NETWORK_ENGINE_HOSTDATATYPES_HPP
#define NETWORK_ENGINE_HOSTDATATYPES_HPP

#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// "NeBoolVector" (NeBoolVector, logical arrays out), "NeCharVector" (NeCharVector, char),
// "NeIntVector" (NeIntVector, int32) and "NeRealVector" (NeRealVector, double). From a host
// array: a numeric 1 x n or n x 1 array (an empty one too), elements converted; out: an n x 1
// array. A value's size in bytes is 4 + count x element bytes.
NETHOST_EXPORT OBDataType* get_bool_vector_type();
NETHOST_EXPORT OBDataType* get_char_vector_type();
NETHOST_EXPORT OBDataType* get_int_vector_type();
NETHOST_EXPORT OBDataType* get_real_vector_type();
// "NeSparsityPattern" (NeSparsityPattern): from a sparse host array (its values ignored), out
// as a sparse logical array of trues. Patterns equal by columns and entries, not by rows.
NETHOST_EXPORT OBDataType* get_sparsity_pattern_type();
// The five types above are in the type repository from the library's load on.

// "ChecksumType": four 32-bit words, to and from a host array of four numbers (4 x 1 uint32
// out). "network_engine:checksum:InvalidChecksumSize" for another count.
NETHOST_EXPORT OBDataType* get_checksum_type();
// "PortLocatorType": a network_engine::PortLocator, from a side name ("left") or a cell
// {side name} or {side name, coordinate in 0 .. 1}; out as a 1 x 2 cell {side name, coordinate}.
NETHOST_EXPORT OBDataType* get_port_locator_type();

// The address of a vector's first element; null for an empty vector.
template <class T>
T* vector_data(pmu::vector<T>& v) {
    return v.empty() ? nullptr : &v[0];
}
template <class T>
T const* vector_data(pmu::vector<T> const& v) {
    return v.empty() ? nullptr : &v[0];
}

}  // namespace network_engine

#endif
