#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "corvex/cxd.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxd.hpp"
#include "corvex_standin/ut.hpp"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the data-file format is little-endian and is copied to memory as it stands");

using corvex_standin::cxd::ReadState;

struct CXDFile {
    gzFile gz = nullptr;
    bool writing = false;
    bool broken = false;  // a write failed: later writes would follow a partial record
    ReadState state = ReadState::Reading;
    std::string damage;
    std::string name;     // of the variable last read
    long records = 0;     // top-level records read so far
};

namespace {

const char kMagic[8] = {'C', 'X', 'D', 'S', 'T', 'D', '0', '1'};

// zlib counts in unsigned int, so large blocks go through in chunks.
const size_t kChunk = size_t(1) << 20;

struct Control {
    long putCalls = 0;
    long failPutAt = 0;  // absolute call number that fails; 0 for none
};

Control& control() {
    static Control* c = new Control;  // never destroyed: tests may reset at exit
    return *c;
}

struct Registration {
    Registration() { corvex_standin::addResetFunction(corvex_standin::cxd::reset); }
} registration;

// ---- Writing --------------------------------------------------------------------------

void putU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void putU64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

// Serialises one record into out; false when the array cannot be stored.
bool encode(std::string& out, const char* name, const cxArray* a, int depth) {
    const size_t nameLength = std::strlen(name);
    if (nameLength > CXD_MAX_NAME_LENGTH) return false;
    putU32(out, static_cast<uint32_t>(nameLength));
    out.append(name, nameLength);
    if (!a) {  // an unset cell element
        putU32(out, cxUNKNOWN_CLASS);
        putU32(out, 0);
        return true;
    }
    const cxClassID cls = cxGetClassID(a);
    const size_t ndims = cxGetNumberOfDimensions(a);
    if (ndims < 2 || ndims > CXD_MAX_DIMENSIONS) return false;
    const size_t count = cxGetNumberOfElements(a);
    const size_t* dims = cxGetDimensions(a);
    putU32(out, static_cast<uint32_t>(cls));
    putU32(out, static_cast<uint32_t>(ndims));
    for (size_t k = 0; k < ndims; ++k) putU64(out, dims[k]);

    if (cls == cxCELL_CLASS) {
        if (depth >= CXD_MAX_NESTING) return false;
        for (size_t i = 0; i < count; ++i)
            if (!encode(out, "", cxGetCell(a, i), depth + 1)) return false;
        return true;
    }
    const size_t size = corvex_standin::cx::dataElementSize(cls);
    if (size == 0 || cxIsSparse(a) || cxIsComplex(a)) return false;
    if (count == 0) return true;
    const void* data = cxGetData(a);
    if (!data) return false;
    out.append(static_cast<const char*>(data), count * size);
    return true;
}

bool writeAll(gzFile gz, const char* data, size_t n) {
    while (n > 0) {
        const size_t len = n < kChunk ? n : kChunk;
        if (gzwrite(gz, data, static_cast<unsigned>(len)) != static_cast<int>(len))
            return false;
        data += len;
        n -= len;
    }
    return true;
}

// ---- Reading --------------------------------------------------------------------------

// The class ids a record may carry, tested as integers: a value outside the enumeration must
// not become a cxClassID.
bool isStoredClass(uint32_t cls) {
    return cls == cxCELL_CLASS || (cls >= cxLOGICAL_CLASS && cls <= cxUINT64_CLASS);
}

class Reader {
public:
    explicit Reader(CXDFile* f) : f_(f) {}

    // Reads exactly n bytes; false on a short read or a stream error.
    bool read(void* buf, size_t n) {
        char* p = static_cast<char*>(buf);
        while (n > 0) {
            const size_t len = n < kChunk ? n : kChunk;
            const int got = gzread(f_->gz, p, static_cast<unsigned>(len));
            if (got <= 0) return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    bool u32(uint32_t& v) { return read(&v, 4); }
    bool u64(uint64_t& v) { return read(&v, 8); }

    // Reads n bytes into a buffer that grows only as data arrives, so a forged size in a
    // damaged file costs no more memory than the file really holds.
    bool block(std::vector<char>& buf, size_t n) {
        buf.clear();
        while (n > 0) {
            const size_t len = n < kChunk ? n : kChunk;
            const size_t old = buf.size();
            buf.resize(old + len);
            if (!read(buf.data() + old, len)) return false;
            n -= len;
        }
        return true;
    }

    std::string error;
    bool atEnd = false;  // set by a top-level record() that found the end of the file

    // One record. `top` is set for a variable (its name goes to the file), otherwise it is
    // a cell element. On success *out is the array (null for an unset cell element).
    bool record(int depth, bool top, cxArray** out) {
        *out = nullptr;
        const z_off_t start = gztell(f_->gz);
        uint32_t nameLength = 0;
        if (top) {
            // A clean end is a stream that stops exactly between two variables.
            const int got = gzread(f_->gz, &nameLength, 1);
            if (got == 0) {
                int err = Z_OK;
                gzerror(f_->gz, &err);
                if (err == Z_OK || err == Z_STREAM_END) {
                    atEnd = true;
                    return false;
                }
                return fail(start, "the compressed stream ends early or is corrupt");
            }
            if (got < 0 || !read(reinterpret_cast<char*>(&nameLength) + 1, 3))
                return fail(start, "truncated record header");
        } else if (!u32(nameLength)) {
            return fail(start, "truncated record header");
        }
        if (nameLength > CXD_MAX_NAME_LENGTH)
            return fail(start, "name length " + std::to_string(nameLength) + " exceeds " +
                                   std::to_string(CXD_MAX_NAME_LENGTH));
        std::string name(nameLength, '\0');
        if (nameLength > 0 && !read(&name[0], nameLength)) return fail(start, "truncated name");
        if (top) {
            f_->name = name;
        } else if (nameLength != 0) {
            return fail(start, "a cell element has a name");
        }
        uint32_t cls, ndims;
        if (!u32(cls) || !u32(ndims)) return fail(start, "truncated record header");
        if (cls == cxUNKNOWN_CLASS) {
            if (top) return fail(start, "class 0 outside a cell");
            if (ndims != 0) return fail(start, "unset cell element with dimensions");
            return true;
        }
        if (!isStoredClass(cls)) return fail(start, "unknown class id " + std::to_string(cls));
        const bool isCell = cls == cxCELL_CLASS;
        const size_t size = corvex_standin::cx::dataElementSize(static_cast<cxClassID>(cls));
        if (!isCell && size == 0) return fail(start, "unknown class id " + std::to_string(cls));
        if (ndims < 2 || ndims > CXD_MAX_DIMENSIONS)
            return fail(start, "dimension count " + std::to_string(ndims) + " outside 2.." +
                                   std::to_string(CXD_MAX_DIMENSIONS));
        std::vector<size_t> dims(ndims);
        for (uint32_t k = 0; k < ndims; ++k) {
            uint64_t d;
            if (!u64(d)) return fail(start, "truncated dimensions");
            dims[k] = static_cast<size_t>(d);
        }
        // The product of the non-zero dimensions must be representable even when another
        // dimension is zero, or the array's column count would overflow.
        size_t product = 1;
        bool empty = false;
        for (size_t d : dims) {
            if (d == 0) {
                empty = true;
                continue;
            }
            if (product > std::numeric_limits<size_t>::max() / d)
                return fail(start, "the product of the dimensions overflows");
            product *= d;
        }
        const size_t count = empty ? 0 : product;

        if (isCell) {
            if (depth >= CXD_MAX_NESTING)
                return fail(start, "cells nested deeper than " +
                                       std::to_string(CXD_MAX_NESTING));
            std::vector<cxArray*> elements;
            for (size_t i = 0; i < count; ++i) {
                cxArray* e = nullptr;
                if (!record(depth + 1, false, &e)) {
                    for (cxArray* done : elements) cxDestroyArray(done);
                    return false;
                }
                elements.push_back(e);
            }
            cxArray* cell = cxCreateCellArray(ndims, dims.data());
            for (size_t i = 0; i < count; ++i)
                if (elements[i]) cxSetCell(cell, i, elements[i]);
            *out = cell;
            return true;
        }

        if (count > std::numeric_limits<size_t>::max() / size)
            return fail(start, "payload size overflows");
        std::vector<char> payload;
        if (!block(payload, count * size)) return fail(start, "truncated payload");
        cxArray* a = cls == cxCHAR_CLASS
                         ? cxCreateCharArray(ndims, dims.data())
                         : cxCreateNumericArray(ndims, dims.data(), static_cast<cxClassID>(cls),
                                                cxREAL);
        if (count > 0) std::memcpy(cxGetData(a), payload.data(), payload.size());
        *out = a;
        return true;
    }

private:
    bool fail(z_off_t start, const std::string& what) {
        if (error.empty())
            error = "record " + std::to_string(f_->records + 1) + " at byte " +
                    std::to_string(static_cast<long long>(start)) + ": " + what;
        return false;
    }

    CXDFile* f_;
};

}  // namespace

extern "C" {

CXDFile* cxdOpen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    const std::string m(mode);
    const char* gzMode;
    if (m == "r")
        gzMode = "rb";
    else if (m == "w")
        gzMode = "wbT";  // transparent: a plain file through the same stream code
    else if (m == "wz")
        gzMode = "wb6";
    else
        return nullptr;
    gzFile gz = gzopen(path, gzMode);
    if (!gz) return nullptr;
    CXDFile* f = new CXDFile;
    f->gz = gz;
    f->writing = m != "r";
    if (f->writing) {
        if (gzwrite(gz, kMagic, sizeof kMagic) != static_cast<int>(sizeof kMagic)) {
            gzclose(gz);
            delete f;
            return nullptr;
        }
    } else {
        char magic[sizeof kMagic];
        Reader reader(f);
        if (!reader.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic)) {
            gzclose(gz);
            delete f;
            return nullptr;
        }
    }
    return f;
}

int cxdClose(CXDFile* f) {
    if (!f) return 1;
    const int status = gzclose(f->gz);
    // A reader has already reported damage through cxdGetNextVariable.
    const bool ok = !f->writing || (status == Z_OK && !f->broken);
    delete f;
    return ok ? 0 : 1;
}

cxArray* cxdGetNextVariable(CXDFile* f, const char** name) {
    if (!f) return nullptr;
    f->name.clear();
    cxArray* a = nullptr;
    if (!f->writing && f->state == ReadState::Reading) {
        Reader reader(f);
        if (reader.record(0, true, &a)) {
            ++f->records;
        } else {
            f->state = reader.atEnd ? ReadState::End : ReadState::Damaged;
            f->damage = reader.error;
            f->name.clear();
        }
    }
    if (!a && f->state == ReadState::Damaged) errno = EBADMSG;
    if (name) *name = f->name.c_str();
    return a;
}

int cxdPutVariable(CXDFile* f, const char* name, const cxArray* array) {
    Control& c = control();
    ++c.putCalls;
    if (c.failPutAt != 0 && c.putCalls == c.failPutAt) return 1;
    if (!f || !f->writing || f->broken || !name || !array) return 1;
    std::string record;
    if (!encode(record, name, array, 0)) return 1;
    if (!writeAll(f->gz, record.data(), record.size())) {
        f->broken = true;
        return 1;
    }
    return 0;
}

}  // extern "C"

namespace corvex_standin {
namespace cxd {

void reset() {
    control() = Control();
}

void failPutVariableAt(long k) {
    Control& c = control();
    c.failPutAt = k > 0 ? c.putCalls + k : 0;
}

long putVariableCalls() { return control().putCalls; }

ReadState readState(const CXDFile* file) { return file ? file->state : ReadState::Damaged; }

const std::string& damage(const CXDFile* file) {
    static const std::string none;
    return file ? file->damage : none;
}

}  // namespace cxd
}  // namespace corvex_standin
