// The C writer of the run-time data and the tunable-parameter entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "corvex_standin/cg.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/testsupport/RaisedErrors.hpp"

namespace {

using mechtest::raisesAssertion;

// Binary mode keeps line ends as they were written, so the expected texts match byte for byte. A
// file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


class WriterFiles : public ::testing::Test {
protected:
    corvex_standin::cg::ScratchDir dir{"rtwriter"};
    // The mixed case of this name lets the tests see that file names keep their case while the
    // guard is lower case.
    std::string base() const { return dir.path() + "rt_Mechanism_Map"; }
};

TEST_F(WriterFiles, GuardIsLowerCaseAndFramesTheHeader) {
    ASSERT_FALSE(dir.path().empty());
    std::string owner = dir.path().substr(0, dir.path().size() - 1);
    RTCodeWriter w(owner.c_str(), "rt_Mechanism_Map");
    EXPECT_EQ("__rt_mechanism_map_h__", std::string(w.guard().c_str()));
    // The header is compared only after close(), since its closing #endif has to come after the
    // last prototype.
    w.close();
    EXPECT_EQ("#ifndef __rt_mechanism_map_h__\n#define __rt_mechanism_map_h__\n#endif /* __rt_mechanism_map_h__ */\n",
              readFile(base() + ".h"));
    EXPECT_EQ("", readFile(base() + ".c"));
}

TEST_F(WriterFiles, FunctionsStatementsAndExitLabels) {
    std::string owner = dir.path().substr(0, dir.path().size() - 1);
    RTCodeWriter w(owner.c_str(), "rt_Mechanism_Map");
    w.beginFunction("f", "boolean_T");
    // Parameters are collected between beginFunction and writeFunctionHead. The source gets types
    // and names, the prototype in the header only the types.
    w.addParameter("const real_T *", "input");
    w.addParameter("char_T *", "msg");
    w.writeFunctionHead();
    w.beginIf(*w.equal("input[0]", "0.0"));
    // The error exit fills msg only if it has room, ends it with a zero because strncpy may not,
    // sets error and jumps to EXIT_POINT. The quotes in the message have to be escaped to stay
    // inside the C literal.
    w.writeError("bad \"value\"");
    w.endBlock();
    // The label is written only when the function has an error exit that jumps to it. It has to
    // come before the return statement, so that the jump still reaches it.
    w.writeExitPoint();
    w.writeStatement("return error");
    w.endFunction();
    // The second function has no error exit, so no label, although the first had one.
    w.beginFunction("g", "void");
    w.writeFunctionHead();
    w.writeStatementf("x = %d", 3);
    w.writeExitPoint();
    w.endFunction();
    // Zero shows that every opened block and function was closed again.
    EXPECT_EQ(0u, w.indentation());
    w.close();
    EXPECT_EQ(
        "boolean_T f(const real_T * input, char_T * msg)\n"
        "{\n"
        "    if (input[0] == 0.0)\n"
        "    {\n"
        "        if (msg_size > 0)\n"
        "        {\n"
        "            strncpy(msg, \"bad \\\"value\\\"\", msg_size - 1);\n"
        "            msg[msg_size - 1] = '\\0';\n"
        "        }\n"
        "        error = 1;\n"
        "        goto EXIT_POINT;\n"
        "    }\n"
        "EXIT_POINT:\n"
        "    return error;\n"
        "}\n"
        "void g()\n"
        "{\n"
        "    x = 3;\n"
        "}\n",
        readFile(base() + ".c"));
    EXPECT_EQ(
        "#ifndef __rt_mechanism_map_h__\n#define __rt_mechanism_map_h__\n"
        "extern boolean_T f(const real_T *, char_T *);\n"
        "extern void g();\n"
        "#endif /* __rt_mechanism_map_h__ */\n",
        readFile(base() + ".h"));
}

TEST(RTCodeWriter, AnUnopenableFileRaisesAnErrorNamingIt) {
    const char* folder = "/nonexistent-folder-of-the-writer-test";
    try {
        RTCodeWriter w(folder, "rt_map");
        FAIL() << "no error";
    } catch (ErrExcept* e) {
        // The message is copied before the error object that holds it is deleted.
        std::string text = e->getMessage();
        delete e;
        EXPECT_NE(std::string::npos, text.find("/nonexistent-folder-of-the-writer-test/rt_map.c")) << text;
    }
}

// Each element is a pair of texts, its value first and its address second. The address of element
// 0 is just the array name; others are put in parentheses so that they can stand inside a larger
// expression.
TEST(RTCodeWriter, ArrayElementsAndTheirPointers) {
    RTCodeWriter w;
    EXPECT_EQ("work[0]", *w.work().element(0).first);
    EXPECT_EQ("work", *w.work().element(0).second);
    EXPECT_EQ("work[5]", *w.work().element(5).first);
    EXPECT_EQ("(work + 5)", *w.work().element(5).second);
    EXPECT_EQ("(input + 2)", *w.input().element(2).second);
    EXPECT_EQ("output[7]", *w.output().element(7).first);
    // Served from the cache: the same pooled strings.
    EXPECT_EQ(w.work().element(5).first, w.work().element(5).first);
}

struct DoubleText {
    double value;
    const char* text;
};

class DoubleConstantTest : public ::testing::TestWithParam<DoubleText> {};

TEST_P(DoubleConstantTest, Text) {
    RTCodeWriter w;
    const DoubleText c = GetParam();
    EXPECT_EQ(c.text, *w.doubleConstant(c.value));
    if (std::isfinite(c.value)) {
        // The expected text itself is read back, which shows that the constant loses no digits.
        // Zero and minus zero compare equal here, so only the text check above tells them apart.
        EXPECT_EQ(c.value, std::strtod(c.text, nullptr));
    }
}

// Whole numbers get one decimal and other plain values twenty. With twenty decimals 1e-25 would
// read as zero and 3.33e-07 would lose digits, so such values use an exponent.
INSTANTIATE_TEST_SUITE_P(
    Values, DoubleConstantTest,
    ::testing::Values(DoubleText{3.0, "3.0"}, DoubleText{-2.0, "-2.0"}, DoubleText{0.5, "0.50000000000000000000"},
                      DoubleText{2.5, "2.50000000000000000000"}, DoubleText{0.1, "0.10000000000000000555"},
                      DoubleText{0.0, "0.0"}, DoubleText{-0.0, "-0.0"},
                      // Texts of the plain formats that do not read back as the value.
                      DoubleText{1e-25, "1e-25"}, DoubleText{1e300, "1.0000000000000001e+300"},
                      DoubleText{1.0 / 3.0 * 1e-6, "3.333333333333333e-07"},
                      DoubleText{std::numeric_limits<double>::quiet_NaN(), "NAN"},
                      DoubleText{std::numeric_limits<double>::infinity(), "INFINITY"},
                      DoubleText{-std::numeric_limits<double>::infinity(), "-INFINITY"}));

TEST(RTCodeWriter, ExpressionTexts) {
    RTCodeWriter w;
    // An empty operand stands for a missing one: 1.0 for a dividend, nothing for a sum, a sign for
    // a difference. Arithmetic results are put in parentheses so they can be nested, while
    // comparisons and assignments are not.
    EXPECT_EQ("(1.0 / x)", *w.divide("", "x"));
    EXPECT_EQ("a", *w.divide("a", ""));
    EXPECT_EQ("(a / b)", *w.divide("a", "b"));
    EXPECT_EQ("-x", *w.subtract("", "x"));
    EXPECT_EQ("(a - b)", *w.subtract("a", "b"));
    EXPECT_EQ("b", *w.add("", "b"));
    EXPECT_EQ("(a + b)", *w.add("a", "b"));
    EXPECT_EQ("(a * b)", *w.multiply("a", "b"));
    EXPECT_EQ("a = b", *w.assign("a", "b"));
    EXPECT_EQ("a <= b", *w.lessEqual("a", "b"));
    EXPECT_EQ("a >= b", *w.greaterEqual("a", "b"));
    EXPECT_EQ("a != b", *w.notEqual("a", "b"));
    EXPECT_EQ("a > b", *w.greater("a", "b"));
    EXPECT_EQ("a < b", *w.less("a", "b"));
    EXPECT_EQ("-7", *w.intConstant(-7));
    EXPECT_EQ("12", *w.intConstant(12u));
    EXPECT_EQ("1", *w.boolConstant(1));
    // The count is in doubles, and the size in bytes is left to the generated code.
    EXPECT_EQ("memcpy((output + 2), s, (3 * sizeof(double)))", *w.copyDoubles("(output + 2)", "s", 3));
    w.beginCall("f");
    EXPECT_EQ("f()", *w.endCall());
    w.beginCall("g");
    w.addArgument("1");
    w.addArgument("x");
    EXPECT_EQ("g(1, x)", *w.endCall());
    pmu::string t = "x + y";
    RTCodeWriter::parenthesize(t);
    EXPECT_EQ("(x + y)", t);
}

TEST(RTCodeWriter, PooledExpressionsKeepTheirAddresses) {
    RTCodeWriter w;
    std::vector<const pmu::string*> first;
    for (int k = 0; k < 128; ++k) first.push_back(w.intConstant(k));
    // The strings are stored in chunks of 128, and this one opens the second chunk. Callers hold
    // on to the returned pointers, so the first 128 have to be unmoved and unchanged afterwards,
    // which the loop checks.
    const pmu::string* next = w.intConstant(128);
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(pmu::string(std::to_string(k)), *first[static_cast<size_t>(k)]);
        if (k > 0) {
            EXPECT_EQ(first[static_cast<size_t>(k - 1)] + 1, first[static_cast<size_t>(k)]);
        }
    }
    EXPECT_NE(first.back() + 1, next);  // a second chunk
    EXPECT_EQ("128", *next);
}

TEST(RTCodeWriter, LiteralsAreFullyEscaped) {
    EXPECT_EQ("a\\\"b\\\\c\\?\\?=\\012\\001\\377 */", RTCodeWriter::escapeLiteral("a\"b\\c?\?=\n\x01\xff */"));
}

struct IdentifierCase {
    const char* path;
    const char* identifier;
};

class BlockIdentifierTest : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(BlockIdentifierTest, FromTheLastNameOfThePath) {
    RTUserData d(GetParam().path, "Mass", 7, 8);
    EXPECT_STREQ(GetParam().identifier, d.baseIdentifier);
    EXPECT_STREQ(GetParam().identifier, d.identifier);
    EXPECT_EQ(-1, d.suffix);
}

// A run of other characters gives one underscore, as in "a--b", while real underscores are kept,
// as in "__x". Leading spaces are dropped, a leading digit gets an underscore in front, and the 40
// letters are cut to 27.
INSTANTIATE_TEST_SUITE_P(
    Paths, BlockIdentifierTest,
    ::testing::Values(IdentifierCase{"m/A/2nd link", "_2nd_link"}, IdentifierCase{"m/a--b", "a_b"},
                      IdentifierCase{"m/__x", "__x"}, IdentifierCase{"m/a//b", "b"}, IdentifierCase{"Body", "Body"},
                      IdentifierCase{"m/  Body 1", "Body_1"}, IdentifierCase{"m/x\"y\\z*w", "x_y_z_w"},
                      IdentifierCase{"m/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "abcdefghijklmnopqrstuvwxyzA"},
                      IdentifierCase{"m/-2 links", "_2_links"}, IdentifierCase{"m/\xe3\xe3" "0", "_0"}));

TEST(RTUserData, FieldsSuffixAndNameLimit) {
    RTUserData d("m/B/Body", "Position", 4, 7);
    EXPECT_EQ("m/B/Body", std::string(d.blockPath.c_str()));
    EXPECT_STREQ("Position", d.parameterName);
    EXPECT_EQ(4u, d.first);
    EXPECT_EQ(7u, d.end);
    d.setSuffix(1);
    EXPECT_EQ(1, d.suffix);
    EXPECT_STREQ("Body_1", d.identifier);
    // -1 removes the number and brings back the plain identifier.
    d.setSuffix(-1);
    EXPECT_STREQ("Body", d.identifier);

    const std::string name32(32, 'p');
    RTUserData longest("m/Body", name32.c_str(), 0, 1);
    EXPECT_EQ(name32, longest.parameterName);
    const std::string name33(33, 'p');
    // 32 characters are the most a parameter name may have; one more is an assertion and not a
    // shortened name.
    EXPECT_TRUE(raisesAssertion([&] { RTUserData("m/Body", name33.c_str(), 0, 1); }));

    RTUserData empty;
    EXPECT_TRUE(empty.blockPath.empty());
}

}  // namespace
