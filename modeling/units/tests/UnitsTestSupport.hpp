// What the unit library's tests share: an environment that throws like the host's, and
// contexts with the small test registry or the standard one.
#ifndef UNITS_TESTS_UNITSTESTSUPPORT_HPP
#define UNITS_TESTS_UNITSTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex_standin/ut.hpp"
#include "testutil/ErrorOf.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"
#include "units/StandardUnits.hpp"
#include "units/UnitExpression.hpp"

namespace units_test {

// The id and texts of one error call, copied into std::string so that a test can still read them
// after the exception has unwound.
struct RaisedError {
    std::string id;
    std::vector<std::string> args;
};

class TestEnvironment : public unit_manager::RuntimeEnvironment {
public:
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        // Recorded before the throw, which leaves the function at once. A null id is stored as an
        // empty string, since a std::string must not be built from null.
        last = RaisedError{id ? id : "", {a1.str(), a2.str(), a3.str(), a4.str()}};
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    void print(pmu::string const& text) const override { printed.push_back(text.str()); }

    // Both records are mutable because error and print are const in the interface. This one holds
    // the latest error and is not cleared by a call that succeeds, so read it right after the call
    // expected to fail.
    mutable RaisedError last;
    mutable std::vector<std::string> printed;
};

using pmtest::errorOf;

class UnitsTest : public ::testing::Test {
protected:
    // The small registry: fundamental m, s, kg, K; derived km, cm, mm, ms, degC.
    void SetUp() override {
        ctx.reset(unit_manager::Context::create(env));
        ASSERT_NE(ctx, nullptr);
        ctx->defineFundamentalUnit("length", "m");
        ctx->defineFundamentalUnit("time", "s");
        ctx->defineFundamentalUnit("mass", "kg");
        ctx->defineFundamentalUnit("temperature", "K");
        // Derived units come after the fundamental ones because their definitions are parsed from
        // names already in the registry. The pair is factor, then offset: x degC is 1 * x + 273.15
        // K.
        ctx->defineDerivedUnit(parse("m"), {1000, 0}, "km");
        ctx->defineDerivedUnit(parse("m"), {0.01, 0}, "cm");
        ctx->defineDerivedUnit(parse("m"), {0.001, 0}, "mm");
        ctx->defineDerivedUnit(parse("s"), {0.001, 0}, "ms");
        ctx->defineDerivedUnit(parse("K"), {1, 273.15}, "degC");
    }

    // The parser belongs to the caller; the unique_ptr also frees it when parse throws.
    unit_manager::UnitExpression parse(std::string const& text) const {
        std::unique_ptr<unit_manager::Parser> parser(ctx->createParser());
        return parser->parse(text);
    }
    std::string text(std::string const& unitText) const {
        return parse(unitText).convertToString().str();
    }

    // Declared before ctx and so destroyed after it, because the context keeps a reference to this
    // environment.
    TestEnvironment env;
    std::unique_ptr<unit_manager::Context> ctx;
};

class StandardUnitsTest : public UnitsTest {
protected:
    // Does not call UnitsTest::SetUp, so the standard units fill an empty context and do not meet
    // the small registry's definitions.
    void SetUp() override {
        ctx.reset(unit_manager::Context::create(env));
        ASSERT_NE(ctx, nullptr);
        unit_manager::defineStandardUnits(*ctx);
    }
};

}  // namespace units_test

#endif
