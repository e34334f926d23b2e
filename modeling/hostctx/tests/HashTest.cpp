// Hashing of host arrays (row 5): "crc" against zlib's crc32 over a byte image composed here
// by hand, the shape rules, and hashing through a host function handle.
#include <zlib.h>

#include <cstring>

#include "HostCtxTestSupport.hpp"
#include "corvex_standin/obd.hpp"
#include "hostctx/CxHasher.hpp"

using namespace hostctx_test;
namespace interp = corvex_standin::interp;

namespace {

// The byte image of pmu::Hasher: bool one byte; short two bytes, int four, most significant
// first; long and double as two 32-bit words, low word first, each most significant first;
// texts without terminator.
class Image {
public:
    Image& boolean(bool b) {
        bytes.push_back(b ? 1 : 0);
        return *this;
    }
    Image& u16(unsigned v) {
        bytes.push_back(static_cast<char>((v >> 8) & 0xff));
        bytes.push_back(static_cast<char>(v & 0xff));
        return *this;
    }
    Image& u32(uint32_t v) {
        // The shift runs 24, 16, 8, 0, so 0x01020304 is stored as the bytes 01 02 03 04 on any
        // machine.
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((v >> s) & 0xff));
        return *this;
    }
    // The low word comes first, so this is not plain big-endian order: the value 1 gives 00 00 00
    // 01 00 00 00 00.
    Image& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    Image& real(double d) {
        uint64_t bits;
        // Copies the bit pattern, since a cast would convert the number. For 1.0 the pattern is
        // 3ff0000000000000, stored as 00 00 00 00 3f f0 00 00.
        std::memcpy(&bits, &d, sizeof bits);
        return u64(bits);
    }
    // Adds neither a length nor an end mark, so "a" followed by "b" leaves the same bytes as "ab".
    Image& str(std::string const& s) {
        bytes += s;
        return *this;
    }
    // The shape part of a full array.
    Image& shape(std::vector<uint64_t> const& dims) {
        // The leading false marks a full array; a sparse one starts with true. Then come the
        // number of dimensions and each size in 8 bytes: {1, 3} takes 1 + 8 + 16 = 25 bytes.
        boolean(false).u64(dims.size());
        for (uint64_t d : dims) u64(d);
        return *this;
    }
    uint32_t crc() const {
        return static_cast<uint32_t>(
            crc32(0, reinterpret_cast<Bytef const*>(bytes.data()), static_cast<uInt>(bytes.size())));
    }
    // Public so that tests can join whole images and compare them with recorded chunks.
    std::string bytes;
};

class Hash : public HostCtxTest {
protected:
    // hash(spec, values...) through row 5; the words.
    std::vector<double> hash(char const* spec, std::vector<cxArray const*> values) {
        Owned s = own(text(spec));
        std::vector<cxArray const*> in{s.get()};
        in.insert(in.end(), values.begin(), values.end());
        corvex_standin::cxe::CallResult r = callRow(5, in);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().id + ": " + r.error().message);
        // EXPECT only records the failure, and ASSERT cannot be used in a function that returns a
        // value. This return keeps a failed result from being read.
        if (!r.ok()) return {};
        EXPECT_EQ(cxGetClassID(r.output(0)), cxUINT32_CLASS);
        EXPECT_EQ(cxGetN(r.output(0)), 1u);
        return valuesOf(r.output(0));
    }
    double crcOf(cxArray const* a) {
        std::vector<double> const w = hash("crc", {a});
        // -1 lies outside the range of a 32-bit checksum, so a failed hash cannot equal an
        // expected CRC.
        return w.empty() ? -1 : w[0];
    }
};

TEST_F(Hash, CrcIsZlibCrc32OfTheByteImage) {
    Owned a = own(row({1, 2, 3}));
    Image image;
    // The image of a numeric array is the class name, the shape, the values and a flag that tells
    // whether imaginary parts follow. Here it has 6 + 25 + 24 + 1 = 56 bytes.
    image.str("double").shape({1, 3}).real(1).real(2).real(3).boolean(false);
    EXPECT_EQ(crcOf(a.get()), image.crc());

    Owned t = own(text("ab"));
    Image chars;
    // A char array is the class name and two bytes for each character. It has no shape and no
    // closing flag.
    chars.str("char").u16('a').u16('b');
    EXPECT_EQ(crcOf(t.get()), chars.crc());

    // Two values: their images one after the other.
    Image both;
    // Nothing separates the two values, so hashing several values equals hashing their joined
    // bytes.
    both.str(image.bytes).str(chars.bytes);
    EXPECT_EQ(hash("crc", {a.get(), t.get()}), std::vector<double>{static_cast<double>(both.crc())});
}

TEST_F(Hash, Md5GivesFourWordsAndRepeats) {
    Owned a = own(row({1, 2, 3}));
    std::vector<double> const w = hash("md5", {a.get()});
    // An MD5 digest has 128 bits, which makes four 32-bit words. The repeated calls below show
    // that nothing is carried over from one hash to the next.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(hash("md5", {a.get()}), w);
    EXPECT_EQ(crcOf(a.get()), crcOf(a.get()));
}

TEST_F(Hash, ShapeAndClassRules) {
    Owned r = own(row({1, 2, 3}));
    Owned c = own(numeric(3, 1, {1, 2, 3}));
    // The values are the same three numbers, so only the sizes {1, 3} and {3, 1} can make the
    // difference.
    EXPECT_NE(crcOf(r.get()), crcOf(c.get()));
    // Char arrays carry no shape part.
    size_t const d12[2] = {1, 2}, d21[2] = {2, 1};
    Owned t12 = own(cxCreateCharArray(2, d12));
    Owned t21 = own(cxCreateCharArray(2, d21));
    for (cxArray* t : {t12.get(), t21.get()}) cxGetChars(t)[0] = 'x', cxGetChars(t)[1] = 'y';
    EXPECT_EQ(crcOf(t12.get()), crcOf(t21.get()));
    // Same bytes, other classes.
    Owned i8 = own(numeric(1, 2, {1, 2}, cxINT8_CLASS));
    Owned u8 = own(numeric(1, 2, {1, 2}, cxUINT8_CLASS));
    // Both arrays store the bytes 1 and 2, and the class name in front tells them apart. Without
    // it, a change of type alone would go unnoticed.
    EXPECT_NE(crcOf(i8.get()), crcOf(u8.get()));
    // Field order does not matter.
    char const* ba[] = {"b", "a"};
    char const* ab[] = {"a", "b"};
    Owned s1 = own(cxCreateStructMatrix(1, 1, 2, ba));
    Owned s2 = own(cxCreateStructMatrix(1, 1, 2, ab));
    cxSetField(s1.get(), 0, "a", row({1}));
    cxSetField(s1.get(), 0, "b", text("t"));
    cxSetField(s2.get(), 0, "a", row({1}));
    cxSetField(s2.get(), 0, "b", text("t"));
    EXPECT_EQ(crcOf(s1.get()), crcOf(s2.get()));
    Image st;
    // All field names come first in sorted order, then the values in that same order. That is why
    // the structs made as b, a and as a, b hash alike.
    st.str("struct").shape({1, 1}).str("a").str("b");
    st.str("double").shape({1, 1}).real(1).boolean(false);
    st.str("char").u16('t');
    EXPECT_EQ(crcOf(s1.get()), st.crc());
    // An empty cell element is the shared empty double.
    Owned cell = own(cxCreateCellMatrix(1, 1));
    Image ci;
    // An element that was never set is hashed as a 0 x 0 double. Storing such a double explicitly
    // must therefore give the same CRC, which is checked next.
    ci.str("cell").shape({1, 1}).str("double").shape({0, 0}).boolean(false);
    EXPECT_EQ(crcOf(cell.get()), ci.crc());
    Owned empty = own(cxCreateCellMatrix(1, 1));
    cxSetCell(empty.get(), 0, cxCreateDoubleMatrix(0, 0, cxREAL));
    EXPECT_EQ(crcOf(empty.get()), crcOf(cell.get()));
    // Logical elements one byte each, complex parts after a flag.
    Owned l = own(numeric(1, 2, {1, 0}, cxLOGICAL_CLASS));
    Image li;
    // Logical arrays have a shape but, unlike doubles, no closing flag for imaginary parts.
    li.str("logical").shape({1, 2}).boolean(true).boolean(false);
    EXPECT_EQ(crcOf(l.get()), li.crc());
    Owned z = own(cxCreateNumericMatrix(1, 1, cxDOUBLE_CLASS, cxCOMPLEX));
    cxGetPr(z.get())[0] = 1, cxGetPi(z.get())[0] = -1;
    Image zi;
    // For complex data the flag is true and stands between the two parts: all real values, the
    // flag, then the imaginary values.
    zi.str("double").shape({1, 1}).real(1).boolean(true).real(-1);
    EXPECT_EQ(crcOf(z.get()), zi.crc());
}

TEST_F(Hash, SparseArraysHashTheirStoredEntriesOnly) {
    // 5 x 2, more rows than columns: a(4,1) = 2.5, a(2,2) = -1 (one-based); room for 6.
    Owned s = own(sparse(5, 2, 6, {0, 1, 2}, {3, 1}, {2.5, -1}));
    Image image;
    // After the sparse mark come 5, the column starts 0 1 2 and the zero-based row indexes 3 1,
    // followed by the two values and the flag. The room for six entries leaves no trace, so spare
    // capacity does not change the hash.
    image.str("double").boolean(true).u64(5).u64(0).u64(1).u64(2).u64(3).u64(1);
    image.real(2.5).real(-1).boolean(false);
    EXPECT_EQ(crcOf(s.get()), image.crc());
}

TEST_F(Hash, HandlesObjectsAndOpaqueValuesHashWhatTheyStandFor) {
    Owned h = own(cxCreateString("x"));
    cxArray* handle = nullptr;
    cxArray* args[] = {h.get()};
    inCallFcn(1, &handle, 1, args, "str2func");
    Owned fh = own(handle);
    // Scope 0 is the scope of arrays that the caller frees, which fits the Owned wrapper made just
    // before.
    cxSetArrayScope(fh.get(), 0);
    Image hi;
    // A handle hashes as its class name and its function text, with no shape.
    hi.str("function_handle").str("x");
    EXPECT_EQ(crcOf(fh.get()), hi.crc());

    // The opaque array keeps only this pointer, and the function reads it when the value is
    // converted. Being static, the number is there at whatever time that happens.
    static double const payload = 3;
    Owned opaque = own(cxCreateOpaque("some.Value", &payload, [](void const* p) {
        return cxCreateDoubleScalar(*static_cast<double const*>(p));
    }));
    Image oi;
    // The class name of the opaque value comes first, then the full image of the double it
    // converts to. The name keeps it from hashing like a plain 3.
    oi.str("some.Value").str("double").shape({1, 1}).real(3).boolean(false);
    EXPECT_EQ(crcOf(opaque.get()), oi.crc());

    // An object: its class name, then its saved form (here a struct of one property).
    interp::define("saveobj", [](int, cxArray** plhs, int, cxArray**) {
        char const* f[] = {"p"};
        plhs[0] = cxCreateStructMatrix(1, 1, 1, f);
        cxSetFieldByNumber(plhs[0], 0, 0, cxCreateDoubleScalar(4));
    });
    Owned object = own(cxCreateObjectMatrix(1, 1, "App.Cls"));
    Image ob;
    ob.str("App.Cls").str("struct").shape({1, 1}).str("p").str("double").shape({1, 1}).real(4).boolean(false);
    EXPECT_EQ(crcOf(object.get()), ob.crc());
}

TEST_F(Hash, SpecifierErrors) {
    Owned v = own(row({1}));
    Owned upper = own(text("CRC"));
    Owned number = own(row({1}));
    corvex_standin::cxe::CallResult r = callRow(5, {upper.get(), v.get()});
    // Specifiers are case-sensitive: "CRC" is refused although "crc" is valid. A text that is not
    // known and an input that is no text at all give different errors.
    EXPECT_EQ(errorId(r), "pmc:hash:InvalidHashType");
    EXPECT_NE(r.error().message.find("CRC"), std::string::npos);
    EXPECT_EQ(errorId(callRow(5, {number.get(), v.get()})), "pmc:hash:InvalidHashSpecifier");
    Owned crc = own(text("crc"));
    // A specifier alone is too little, since at least one value must follow it.
    EXPECT_EQ(errorId(callRow(5, {crc.get()})), "pmc:cx:InsufficientInputs");
}

// ---- a hash function handle

class HandleHash : public Hash {
protected:
    // Defines the hash function behind the handle. A call with one input delivers a chunk of bytes
    // and returns nothing; any other call ends the hash and asks for the result. The test chooses
    // that result beforehand.
    void SetUp() override {
        interp::define("hostctx_hashfn", [this](int, cxArray** plhs, int nrhs, cxArray** prhs) {
            if (nrhs == 1) {
                // The bytes are copied at once, because the array belongs to the caller and need
                // not outlive the call.
                chunks.push_back(std::string(static_cast<char const*>(cxGetData(prhs[0])),
                                             cxGetNumberOfElements(prhs[0])));
                classes.push_back(cxGetClassID(prhs[0]));
                columns.push_back(cxGetN(prhs[0]));
                return;
            }
            ++finals;
            // The output passes to the caller, who frees it, while the test still owns result, so
            // a duplicate is returned. A null result stands for a hash function that gives no
            // output.
            plhs[0] = result ? cxDuplicateArray(result) : nullptr;
        });
        Owned name = own(text("hostctx_hashfn"));
        cxArray* out = nullptr;
        cxArray* in[] = {name.get()};
        inCallFcn(1, &out, 1, in, "str2func");
        handle = own(out);
        cxSetArrayScope(handle.get(), 0);
    }
    std::vector<double> hashWith(std::vector<cxArray const*> values) {
        std::vector<cxArray const*> in{handle.get()};
        in.insert(in.end(), values.begin(), values.end());
        corvex_standin::cxe::CallResult r = callRow(5, in);
        // An error is an expected outcome here, so it is stored and not reported as a failure.
        // lastError is not reset on success, so a test that reuses it must clear it first.
        if (!r.ok()) {
            lastError = r.error().id;
            return {};
        }
        return valuesOf(r.output(0));
    }

    Owned handle{nullptr, cxDestroyArray};
    // Borrowed: each test owns the array and must keep it alive until hashWith returns.
    cxArray* result = nullptr;
    std::vector<std::string> chunks;
    std::vector<cxClassID> classes;
    std::vector<std::size_t> columns;
    int finals = 0;
    std::string lastError;
};

TEST_F(HandleHash, ChunksOfAtMost1024BytesConcatenateToTheImage) {
    Owned big = own(numeric(1, 300, std::vector<double>(300, 1.5)));
    Owned logicalResult = own(numeric(2, 1, {1, 0}, cxLOGICAL_CLASS));
    result = logicalResult.get();
    EXPECT_EQ(hashWith({big.get()}), (std::vector<double>{1, 0}));
    EXPECT_EQ(finals, 1);
    Image image;
    std::vector<uint64_t> dims{1, 300};
    // The image has 6 + 25 + 2400 + 1 = 2432 bytes, more than one chunk can hold. It is split into
    // 1024, 1024 and 384 bytes.
    image.str("double").shape(dims);
    for (int i = 0; i < 300; ++i) image.real(1.5);
    image.boolean(false);
    std::string joined;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        joined += chunks[k];
        EXPECT_EQ(classes[k], cxUINT8_CLASS);
        EXPECT_EQ(columns[k], 1u);
        // Every chunk but the last must be full, so chunk borders depend on the byte count alone
        // and not on where one part of the image ends.
        if (k + 1 < chunks.size()) {
            EXPECT_EQ(chunks[k].size(), 1024u);
        }
    }
    EXPECT_LE(chunks.back().size(), 1024u);
    EXPECT_EQ(joined, image.bytes);
    EXPECT_EQ(corvex_standin::cx::borrowedDataAtDestroy(), 0);
}

TEST_F(HandleHash, ResultsBecomeWords) {
    Owned v = own(row({1}));
    Owned numbers = own(numeric(1, 3, {7, 8, 4294967295.0}, cxUINT32_CLASS));
    result = numbers.get();
    // Each element becomes one word, up to the largest 32-bit value, and a row is accepted as well
    // as a column.
    EXPECT_EQ(hashWith({v.get()}), (std::vector<double>{7, 8, 4294967295.0}));
    Owned chars = own(text("ab"));
    result = chars.get();
    // Characters become words by their codes, 97 for "a" and 98 for "b".
    EXPECT_EQ(hashWith({v.get()}), (std::vector<double>{97, 98}));
    Owned none = own(text(""));
    result = none.get();
    EXPECT_TRUE(hashWith({v.get()}).empty());
    // hashWith also returns an empty vector after an error, so only the empty lastError shows that
    // an empty text is a valid result.
    EXPECT_EQ(lastError, "");
    Owned cell = own(cxCreateCellMatrix(1, 1));
    result = cell.get();
    EXPECT_TRUE(hashWith({v.get()}).empty());
    EXPECT_EQ(lastError, "pmc:hash:InvalidTypeReturned");
    result = nullptr;
    // The cell case just before left the same id here. Without clearing it, the last check would
    // pass even if the missing output raised no error.
    lastError.clear();
    hashWith({v.get()});
    EXPECT_EQ(lastError, "pmc:hash:InvalidTypeReturned");
}

}  // namespace
