// Hashing of host arrays: a fixed byte order per host class, so that equal host values give
// equal hashes whatever their memory layout; and a hasher whose work a host function does.
#ifndef PMC_CXHASHER_HPP
#define PMC_CXHASHER_HPP

#include "coreutil/Hasher.hpp"
#include "corvex/cx.h"
#include "hostctx/HostCtxExport.hpp"

namespace pmc {

// Feeds whole host arrays into a hasher (not owned). Every array adds its class name, then
// what its class adds: the shape part (full: false, the dimension count and the dimensions;
// sparse: true, the row count, the column count + 1 column starts and as many row indices as
// there are stored values), then
// - cell: each element (recursively); struct: the field names in sorted order, then each
//   element's field values in that order; logical: each element as a bool;
// - char: each 16-bit character code, without a shape part;
// - numeric: the real elements in their C type (the stored values of a sparse array), a
//   bool for "complex", and the imaginary elements of a complex array;
// - function handle: its text form; object: the value host "saveobj" gives for it; opaque:
//   the plain array it converts itself to.
// A null array counts as an empty 0 x 0 double; a class without a function only adds its name.
class HOSTCTX_EXPORT CxHasher {
public:
    explicit CxHasher(pmu::Hasher& hasher) : fHasher(hasher) {}
    pmu::Hasher& getHasher() const { return fHasher; }
    void addValue(cxArray const* a);
    // The hasher's words as a new uint32 n x 1 column (the caller owns it).
    cxArray* hashValue();

    // The function that hashes what follows the class name for one host class.
    using ClassHashFcn = void (*)(CxHasher&, pmu::Hasher&, cxArray const*);
    // Adds a class hash function; a later one for the same class wins.
    static void registerClassHash(int classId, ClassHashFcn fn);

private:
    pmu::Hasher& fHasher;
};

// A hasher whose chunks (up to 1024 bytes, as the base hasher flushes them) are passed to a
// host function handle as uint8 columns, each a new array of its own; its result, asked for
// with no input, gives the words (numeric converted to uint32, logical 0/1, char one word per
// character code).
class HOSTCTX_EXPORT FunctionHandleHasher : public pmu::Hasher {
public:
    // Keeps a duplicate of the handle.
    explicit FunctionHandleHasher(cxArray const* handle);
    ~FunctionHandleHasher() override;
    // "pmc:hash:InvalidTypeReturned" (the handle's text) for any other result.
    void hashValue(pmu::vector<unsigned int>& words) override;

protected:
    void hashBytes(unsigned char const* begin, unsigned char const* end) override;

private:
    cxArray* fHandle;
};

}  // namespace pmc

#endif
