// Element type tables and conversion of element runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "coreutil/Types.hpp"

namespace ut = corvex_standin::ut;
using pmu::DataTypeId;

namespace {

struct TypeRow {
    DataTypeId::Type type;
    std::size_t size;
    const char* name;
    const char* lowerName;
};

TEST(TypeTables, SizesAndNames) {
    const TypeRow rows[] = {{DataTypeId::LOGICAL, 1, "LOGICAL", "logical"},
                            {DataTypeId::REAL, 8, "REAL", "real"},
                            {DataTypeId::INTEGER, 4, "INTEGER", "integer"},
                            {DataTypeId::UINTEGER, 4, "UINTEGER", "uinteger"},
                            {DataTypeId::STRING, 1, "STRING", "string"}};
    // Counts along with the rows, so the table also pins the numeric ids: LOGICAL is 0 and STRING
    // is 4. A row in another position would fail here.
    int id = 0;
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<int>(row.type), id++);
        EXPECT_EQ(pmu::get_type_size(row.type), row.size);
        EXPECT_STREQ(pmu::get_type_name(row.type), row.name);
        const pmu::string& lower = pmu::get_type_name_lower(row.type);
        EXPECT_EQ(lower, row.lowerName);
        // The same address on a second call shows that the reference names a lasting string, not
        // one built per call.
        EXPECT_EQ(&pmu::get_type_name_lower(row.type), &lower);
    }
    EXPECT_TRUE(ut::assertions().empty());
}

TEST(TypeTables, BadIdIsReportedAndAnsweredSafely) {
    // 5 is one past STRING, the highest id, and -1 below is one under the lowest, so both ends of
    // the range are covered.
    auto bad = static_cast<DataTypeId::Type>(5);
    EXPECT_EQ(pmu::get_type_size(bad), 0u);
    EXPECT_STREQ(pmu::get_type_name(bad), "");
    EXPECT_EQ(pmu::get_type_name_lower(static_cast<DataTypeId::Type>(-1)), "");
    // One report for each of the three calls. They are cleared afterwards, because other tests
    // expect an empty list.
    EXPECT_EQ(ut::assertions().size(), 3u);
    ut::clearAssertions();
}

// One conversion: source elements as raw bytes, the expected destination bytes.
struct ConversionCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // characters googletest accepts there, with no spaces.
    const char* name;
    DataTypeId::Type srcType;
    // Kept as raw bytes so that one table can hold cases of every element type.
    std::vector<unsigned char> src;
    DataTypeId::Type dstType;
    std::vector<unsigned char> expected;
};

// Copies the values in the host's own byte layout, so T must be trivially copyable.
// bytes<std::int32_t>({-1}), for example, gives four bytes of 0xFF. Naming T explicitly lets a
// list such as {0, 2.5, -1, -0.0} convert to double.
template <class T>
std::vector<unsigned char> bytes(std::initializer_list<T> values) {
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

using u8 = unsigned char;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
const std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
const std::uint32_t kUintMax = std::numeric_limits<std::uint32_t>::max();

class ConvertData : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertData, ConvertsEveryElementAndWritesNoFurther) {
    const ConversionCase& c = GetParam();
    // The element count follows from the source bytes: four doubles take 32 bytes, and 32 / 8
    // gives 4. The source length must therefore be a multiple of the element size.
    std::size_t count = c.src.size() / pmu::get_type_size(c.srcType);
    // A guard byte past the run shows any write beyond count elements.
    std::vector<unsigned char> dst(c.expected.size() + 1, 0xCD);
    pmu::convert_data(count, c.srcType, c.src.data(), c.dstType, dst.data());
    // Comparing bytes instead of values lets a NaN match itself and keeps -0.0 distinct from 0.0.
    // The guard byte is left out here and checked on its own.
    EXPECT_EQ(std::vector<unsigned char>(dst.begin(), dst.end() - 1), c.expected);
    EXPECT_EQ(dst.back(), 0xCD);
    EXPECT_TRUE(ut::assertions().empty());
}

// From REAL, values beyond the target's range are clamped, NaN becomes 0 and fractions are cut
// towards zero: 1e20 gives kIntMax, and -2.9 gives -2. Between the two integer types the bits wrap
// instead, so INTEGER -1 becomes 4294967295, while REAL -1 becomes 0. To LOGICAL, any nonzero
// value gives 1, and -0.0 counts as zero. STRING elements act as unsigned codes, so 0xFF reads as
// 255.
INSTANTIATE_TEST_SUITE_P(
    Table, ConvertData,
    ::testing::Values(
        ConversionCase{"RealToLogical", DataTypeId::REAL, bytes<double>({0, 2.5, -1, -0.0}),
                       DataTypeId::LOGICAL, bytes<u8>({0, 1, 1, 0})},
        ConversionCase{"RealToIntegerSaturatesAndTruncates", DataTypeId::REAL,
                       bytes<double>({1e20, -1e20, kNaN, 2.9, -2.9, 2147483647.0}),
                       DataTypeId::INTEGER,
                       bytes<std::int32_t>({kIntMax, kIntMin, 0, 2, -2, kIntMax})},
        ConversionCase{"RealToUintegerSaturates", DataTypeId::REAL,
                       bytes<double>({-1, 1e20, kNaN, 3.7, 4294967295.0}), DataTypeId::UINTEGER,
                       bytes<std::uint32_t>({0, kUintMax, 0, 3, kUintMax})},
        ConversionCase{"RealToStringSaturatesToByteCodes", DataTypeId::REAL,
                       bytes<double>({65, 300, -5, kNaN}), DataTypeId::STRING,
                       bytes<u8>({65, 255, 0, 0})},
        ConversionCase{"UintegerToReal", DataTypeId::UINTEGER,
                       bytes<std::uint32_t>({0, 7, kUintMax}), DataTypeId::REAL,
                       bytes<double>({0, 7, 4294967295.0})},
        ConversionCase{"IntegerToReal", DataTypeId::INTEGER, bytes<std::int32_t>({-3, kIntMin}),
                       DataTypeId::REAL, bytes<double>({-3, -2147483648.0})},
        ConversionCase{"IntegerToLogical", DataTypeId::INTEGER, bytes<std::int32_t>({0, -7, 1}),
                       DataTypeId::LOGICAL, bytes<u8>({0, 1, 1})},
        ConversionCase{"IntegerToUintegerWraps", DataTypeId::INTEGER, bytes<std::int32_t>({-1}),
                       DataTypeId::UINTEGER, bytes<std::uint32_t>({kUintMax})},
        ConversionCase{"LogicalByteReadsAsZeroOrOne", DataTypeId::LOGICAL, bytes<u8>({0, 1, 2}),
                       DataTypeId::REAL, bytes<double>({0, 1, 1})},
        ConversionCase{"StringToRealGivesUnsignedCodes", DataTypeId::STRING,
                       bytes<u8>({'A', 0xFF}), DataTypeId::REAL, bytes<double>({65, 255})},
        ConversionCase{"StringToLogical", DataTypeId::STRING, bytes<u8>({0, 'x'}),
                       DataTypeId::LOGICAL, bytes<u8>({0, 1})},
        ConversionCase{"RealToRealKeepsBits", DataTypeId::REAL, bytes<double>({kNaN, -0.0}),
                       DataTypeId::REAL, bytes<double>({kNaN, -0.0})}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(ConvertDataErrors, BadTypeOrNullBufferWritesNothing) {
    double src[1] = {1.0};
    unsigned char dst[8];
    // A known fill in every byte lets the loop below detect a write by any of the failing calls.
    std::memset(dst, 0xCD, sizeof dst);
    // The four calls each spoil one argument: source type, destination type, source buffer and
    // destination buffer. Each must produce exactly one report, hence the count of 4.
    pmu::convert_data(1, static_cast<DataTypeId::Type>(9), src, DataTypeId::LOGICAL, dst);
    pmu::convert_data(1, DataTypeId::REAL, src, static_cast<DataTypeId::Type>(-2), dst);
    pmu::convert_data(1, DataTypeId::REAL, nullptr, DataTypeId::LOGICAL, dst);
    pmu::convert_data(1, DataTypeId::REAL, src, DataTypeId::LOGICAL, nullptr);
    for (unsigned char b : dst) EXPECT_EQ(b, 0xCD);
    EXPECT_EQ(ut::assertions().size(), 4u);
    // Cleared so that the final check sees only what the zero-count call reports.
    ut::clearAssertions();

    // With no elements to convert, null buffers are acceptable and nothing is reported.
    pmu::convert_data(0, DataTypeId::REAL, nullptr, DataTypeId::LOGICAL, nullptr);
    EXPECT_TRUE(ut::assertions().empty());
}

}  // namespace
