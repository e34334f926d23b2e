/*
 * Checks cxConvertBufferToType, which converts a run of elements between classes, and the deep
 * comparison of cxAreMatricesEqual. Most conversions are table cases: put writes a double into a
 * source buffer as the source class, the call under test converts that one element, and get reads
 * the result back as a double to compare. Values that a double cannot carry exactly would pass
 * through this path unnoticed, so separate tests handle 64-bit integers with integer variables and
 * exact float results.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "CxFixture.hpp"

namespace {

// One conversion of one element; source and expected result are given as doubles and
// converted exactly for the classes involved.
struct ConvertCase {
    // Becomes the test's name as it stands, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    cxClassID from;
    double value;
    cxClassID to;
    double expected;
};
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

// Writes v as one element of class c. For the integer classes v must fit the type once its
// fraction is dropped, as a C++ cast from an out-of-range double is undefined; the table's source
// values keep to that.
void put(void* buffer, cxClassID c, double v) {
    switch (c) {
    case cxDOUBLE_CLASS: *static_cast<double*>(buffer) = v; break;
    case cxSINGLE_CLASS: *static_cast<float*>(buffer) = static_cast<float>(v); break;
    case cxINT8_CLASS: *static_cast<int8_t*>(buffer) = static_cast<int8_t>(v); break;
    case cxUINT8_CLASS: *static_cast<uint8_t*>(buffer) = static_cast<uint8_t>(v); break;
    case cxINT16_CLASS: *static_cast<int16_t*>(buffer) = static_cast<int16_t>(v); break;
    // Char elements are 16-bit code units, so they share the uint16 branch.
    case cxUINT16_CLASS:
    case cxCHAR_CLASS: *static_cast<uint16_t*>(buffer) = static_cast<uint16_t>(v); break;
    case cxINT32_CLASS: *static_cast<int32_t*>(buffer) = static_cast<int32_t>(v); break;
    case cxUINT32_CLASS: *static_cast<uint32_t*>(buffer) = static_cast<uint32_t>(v); break;
    case cxINT64_CLASS: *static_cast<int64_t*>(buffer) = static_cast<int64_t>(v); break;
    case cxUINT64_CLASS: *static_cast<uint64_t*>(buffer) = static_cast<uint64_t>(v); break;
    // Serves the logical class, one byte holding 0 or 1; any class id not listed above would land
    // here too.
    default: *static_cast<uint8_t*>(buffer) = v != 0; break;
    }
}

// The reverse of put. The 64-bit classes round on their way to double: the largest int64 reads as
// 2^63, which is also what the literal 9223372036854775807.0 in the table becomes.
double get(const void* buffer, cxClassID c) {
    switch (c) {
    case cxDOUBLE_CLASS: return *static_cast<const double*>(buffer);
    case cxSINGLE_CLASS: return *static_cast<const float*>(buffer);
    case cxINT8_CLASS: return *static_cast<const int8_t*>(buffer);
    case cxUINT8_CLASS: return *static_cast<const uint8_t*>(buffer);
    case cxINT16_CLASS: return *static_cast<const int16_t*>(buffer);
    case cxUINT16_CLASS:
    case cxCHAR_CLASS: return *static_cast<const uint16_t*>(buffer);
    case cxINT32_CLASS: return *static_cast<const int32_t*>(buffer);
    case cxUINT32_CLASS: return *static_cast<const uint32_t*>(buffer);
    case cxINT64_CLASS: return static_cast<double>(*static_cast<const int64_t*>(buffer));
    case cxUINT64_CLASS: return static_cast<double>(*static_cast<const uint64_t*>(buffer));
    default: return *static_cast<const uint8_t*>(buffer);
    }
}

class Convert : public CxTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(Convert, OneElement) {
    const ConvertCase& c = GetParam();
    alignas(8) unsigned char src[8] = {}, dst[16];
    // The fill marks bytes the conversion must leave alone. The widest element takes 8 bytes, so
    // dst[8] is the first byte that no single element may reach.
    std::memset(dst, 0xAB, sizeof dst);
    put(src, c.from, c.value);
    cxConvertBufferToType(dst, c.to, src, c.from, 1);
    EXPECT_EQ(get(dst, c.to), c.expected);
    EXPECT_EQ(dst[8], 0xAB) << "wrote past one element";
}

// Used as a source value only; as an expected value it would fail every comparison, since NaN
// equals nothing.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The table pins down these rules: halves round away from zero, values out of range stop at the
// nearest limit, NaN becomes 0 in integers and logicals, and any other non-zero number becomes
// logical 1, even -0.25. Chars convert by their code, so 0x263A stops at 255 in uint8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Convert,
    ::testing::Values(
        ConvertCase{"halfDownAway", cxDOUBLE_CLASS, -2.5, cxINT32_CLASS, -3},
        ConvertCase{"halfUpAway", cxDOUBLE_CLASS, 2.5, cxINT16_CLASS, 3},
        ConvertCase{"belowHalf", cxDOUBLE_CLASS, 2.49, cxINT8_CLASS, 2},
        ConvertCase{"saturateUint8", cxDOUBLE_CLASS, 300, cxUINT8_CLASS, 255},
        ConvertCase{"negativeToUnsigned", cxDOUBLE_CLASS, -7, cxUINT32_CLASS, 0},
        ConvertCase{"saturateInt8Low", cxSINGLE_CLASS, -1000, cxINT8_CLASS, -128},
        ConvertCase{"nanToInt", cxDOUBLE_CLASS, kNaN, cxINT32_CLASS, 0},
        ConvertCase{"nanToLogical", cxDOUBLE_CLASS, kNaN, cxLOGICAL_CLASS, 0},
        ConvertCase{"infToInt64", cxDOUBLE_CLASS, 1.0 / 0.0, cxINT64_CLASS, 9223372036854775807.0},
        ConvertCase{"hugeToUint64", cxDOUBLE_CLASS, 1e30, cxUINT64_CLASS, 18446744073709551615.0},
        ConvertCase{"intNarrowing", cxINT32_CLASS, 70000, cxINT16_CLASS, 32767},
        ConvertCase{"signedToUnsigned", cxINT8_CLASS, -5, cxUINT16_CLASS, 0},
        ConvertCase{"uint64ToInt8", cxUINT64_CLASS, 200, cxINT8_CLASS, 127},
        ConvertCase{"toLogical", cxDOUBLE_CLASS, -0.25, cxLOGICAL_CLASS, 1},
        ConvertCase{"zeroToLogical", cxINT16_CLASS, 0, cxLOGICAL_CLASS, 0},
        ConvertCase{"logicalToDouble", cxLOGICAL_CLASS, 1, cxDOUBLE_CLASS, 1},
        ConvertCase{"charToUint8", cxCHAR_CLASS, 0xE9, cxUINT8_CLASS, 0xE9},
        ConvertCase{"wideCharToUint8", cxCHAR_CLASS, 0x263A, cxUINT8_CLASS, 255},
        ConvertCase{"uint8ToChar", cxUINT8_CLASS, 0xE9, cxCHAR_CLASS, 0xE9},
        ConvertCase{"uint16ToChar", cxUINT16_CLASS, 0x263A, cxCHAR_CLASS, 0x263A},
        ConvertCase{"doubleToChar", cxDOUBLE_CLASS, 65.4, cxCHAR_CLASS, 65},
        ConvertCase{"charToDouble", cxCHAR_CLASS, 97, cxDOUBLE_CLASS, 97},
        ConvertCase{"doubleToSingle", cxDOUBLE_CLASS, 0.5, cxSINGLE_CLASS, 0.5},
        ConvertCase{"sameClass", cxUINT32_CLASS, 4000000000.0, cxUINT32_CLASS, 4000000000.0}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

TEST_F(CxTest, ConvertKeepsAll64Bits) {
    // Doubles near 2^62 lie 1024 apart, so a detour through double would drop the 1 and return
    // 2^62. The source is declared uint64 and the target int64; for a positive value both read the
    // same bits.
    const int64_t big = (int64_t(1) << 62) + 1;  // not exact as a double
    int64_t out = 0;
    cxConvertBufferToType(&out, cxINT64_CLASS, &big, cxUINT64_CLASS, 1);
    EXPECT_EQ(out, big);
    // The last value is the largest double below 0.5. Rounding by adding 0.5 and taking the floor
    // would give 1, because the sum itself rounds up to 1.0; the right answer is 0.
    const double in[3] = {1.5, -1.5, 0.49999999999999994};
    int32_t ints[3];
    cxConvertBufferToType(ints, cxINT32_CLASS, in, cxDOUBLE_CLASS, 3);
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(ints[1], -2);
    EXPECT_EQ(ints[2], 0);
    // A cell has no plain elements to convert to, so the class is refused with an error.
    EXPECT_EQ(hostErrorId([&] { cxConvertBufferToType(ints, cxCELL_CLASS, in, cxDOUBLE_CLASS, 1); }),
              "Corvex:cx:InvalidClass");
}

// A 64-bit integer just above the midpoint of two singles goes to the upper one: rounded to a
// double first, it would fall on the midpoint and round to the even, lower one.
TEST_F(CxTest, ConvertRoundsA64BitIntegerToASingleOnce) {
    // Singles from 2^54 on lie 2^31 apart, so 2^54 + 2^30 is the midpoint and the final 1 decides
    // the direction. Doubles there lie 4 apart and would lose that 1.
    const int64_t above = (int64_t(1) << 54) + (int64_t(1) << 30) + 1;
    // The same case at 2^63, where singles lie 2^40 apart. The value is also beyond int64, so
    // reading it as signed would turn it negative.
    const uint64_t unsignedAbove = (uint64_t(1) << 63) + (uint64_t(1) << 39) + 1;
    float out[2] = {};
    cxConvertBufferToType(&out[0], cxSINGLE_CLASS, &above, cxINT64_CLASS, 1);
    cxConvertBufferToType(&out[1], cxSINGLE_CLASS, &unsignedAbove, cxUINT64_CLASS, 1);
    // Both sums need just 24 significant bits, so they are exact as floats and can be compared
    // with ==.
    EXPECT_EQ(out[0], std::ldexp(1.0f, 54) + std::ldexp(1.0f, 31));
    EXPECT_EQ(out[1], std::ldexp(1.0f, 63) + std::ldexp(1.0f, 40));
}

TEST_F(CxTest, EqualityIsDeep) {
    EXPECT_TRUE(cxAreMatricesEqual(nullptr, nullptr));
    cxArray* a = cxCreateDoubleScalar(1);
    EXPECT_FALSE(cxAreMatricesEqual(a, nullptr));
    EXPECT_FALSE(cxAreMatricesEqual(nullptr, a));
    cxArray* i = cxCreateNumericMatrix(1, 1, cxINT32_CLASS, cxREAL);
    *static_cast<int32_t*>(cxGetData(i)) = 1;
    EXPECT_FALSE(cxAreMatricesEqual(a, i));  // same value, other class
    const size_t dims[3] = {1, 1, 1};
    cxArray* b = cxCreateNumericArray(3, dims, cxDOUBLE_CLASS, cxREAL);
    cxGetPr(b)[0] = 1;
    EXPECT_FALSE(cxAreMatricesEqual(a, b));  // 1x1 against 1x1x1
    cxArray* nan1 = cxCreateDoubleScalar(std::nan(""));
    cxArray* nan2 = cxDuplicateArray(nan1);
    // A NaN differs even from its own duplicate, and below, 0.0 equals -0.0: elements compare by
    // value, not by their bytes.
    EXPECT_FALSE(cxAreMatricesEqual(nan1, nan2));
    cxArray* z1 = cxCreateDoubleScalar(0.0);
    cxArray* z2 = cxCreateDoubleScalar(-0.0);
    EXPECT_TRUE(cxAreMatricesEqual(z1, z2));
    cxArray* complex = cxCreateDoubleMatrix(1, 1, cxCOMPLEX);
    cxGetPr(complex)[0] = 1;
    // The imaginary part is all zero, yet a complex array does not equal a real one.
    EXPECT_FALSE(cxAreMatricesEqual(a, complex));

    const char* f1[] = {"a", "b"};
    const char* f2[] = {"b", "a"};
    cxArray* s1 = cxCreateStructMatrix(1, 1, 2, f1);
    cxArray* s2 = cxCreateStructMatrix(1, 1, 2, f1);
    cxArray* s3 = cxCreateStructMatrix(1, 1, 2, f2);
    EXPECT_TRUE(cxAreMatricesEqual(s1, s2));
    // All fields are still empty, so the order of the field names alone makes the difference.
    EXPECT_FALSE(cxAreMatricesEqual(s1, s3));
    cxSetField(s1, 0, "a", cxCreateString("x"));
    EXPECT_FALSE(cxAreMatricesEqual(s1, s2));
    // A second string with the same text restores equality, which shows that elements are compared
    // by content and not by pointer.
    cxSetField(s2, 0, "a", cxCreateString("x"));
    EXPECT_TRUE(cxAreMatricesEqual(s1, s2));
    // The two strings are missing from the list because the structs own them and destroy them
    // along with themselves.
    for (cxArray* x : {a, i, b, nan1, nan2, z1, z2, complex, s1, s2, s3}) cxDestroyArray(x);
}

}  // namespace
