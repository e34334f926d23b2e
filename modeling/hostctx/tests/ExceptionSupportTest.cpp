// Family exceptions as host errors and back: ids, texts, stacks and causes.
#include <cmath>
#include <tuple>

#include "HostCtxTestSupport.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"

using namespace hostctx_test;

namespace {

// Runs the conversion to a host error, which delivers its result by throwing, and returns a copy
// of what was caught. If rethrow came back normally, the empty envelope would fail the id checks
// of the callers.
KqExceptionEnvelope envelopeOf(pmu::Exception const& e) {
    try {
        pmc::ExceptionSupport::rethrow(e);
    } catch (KqExceptionEnvelope const& env) {
        return env;
    }
    return KqExceptionEnvelope("", "", nullptr, true);
}

// The opposite direction, by the same overload name: a host error goes in and a family exception
// is caught. Applied after envelopeOf, it gives the round trip.
pmu::MessageException exceptionOf(KqExceptionEnvelope const& env) {
    try {
        pmc::ExceptionSupport::rethrow(env);
    } catch (pmu::MessageException const& e) {
        return e;
    }
    return pmu::MessageException("", "", pmu::vector<pmu::StackFrame>());
}

// Each tuple holds file, name and line. Lines are given as the family counts them, from zero.
pmu::vector<pmu::StackFrame> frames(std::vector<std::tuple<char const*, char const*, unsigned long>> fs) {
    pmu::vector<pmu::StackFrame> out;
    for (auto const& f : fs) out.push_back(pmu::StackFrame(std::get<0>(f), std::get<1>(f), std::get<2>(f)));
    return out;
}

TEST(ExceptionSupport, AnExceptionWithoutFramesHasNoStackArray) {
    pmu::MessageException e("network_engine:eval:InvalidOutputSize", "T", {});
    // The counter belongs to the whole process, so the test compares a difference: converting one
    // exception must add exactly one call.
    long const calls = corvex_standin::cx::freeAllocListCalls();
    KqExceptionEnvelope const env = envelopeOf(e);
    EXPECT_EQ(env.GetIdentifier(), "network_engine:eval:InvalidOutputSize");
    EXPECT_EQ(env.GetMessage(), "T");
    // Without frames the stack pointer is null. Code that reads the stack must check for that and
    // not expect an empty struct array.
    EXPECT_EQ(env.GetStack(), nullptr);
    EXPECT_TRUE(env.GetCauses().empty());
    EXPECT_EQ(corvex_standin::cx::freeAllocListCalls(), calls + 1);
}

TEST(ExceptionSupport, StackLinesCountFromOneInTheHostAndSurviveARoundTrip) {
    pmu::MessageException e("a:b:C", "text", frames({{"f", "g", 9}, {"h", "k", 0}}));
    KqExceptionEnvelope const env = envelopeOf(e);
    cxArray const* stack = env.GetStack();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(cxGetM(stack), 2u);
    EXPECT_EQ(cxGetN(stack), 1u);
    // Stops before fields are read by number. The order file, name, line is part of the checked
    // form.
    ASSERT_EQ(cxGetNumberOfFields(stack), 3);
    EXPECT_STREQ(cxGetFieldNameByNumber(stack, 0), "file");
    EXPECT_STREQ(cxGetFieldNameByNumber(stack, 1), "name");
    EXPECT_STREQ(cxGetFieldNameByNumber(stack, 2), "line");
    EXPECT_EQ(textOf(cxGetField(stack, 0, "file")), "f");
    EXPECT_EQ(textOf(cxGetField(stack, 1, "name")), "k");
    EXPECT_EQ(cxGetScalar(cxGetField(stack, 0, "line")), 10.0);
    EXPECT_EQ(cxGetScalar(cxGetField(stack, 1, "line")), 1.0);

    pmu::MessageException const back = exceptionOf(env);
    EXPECT_STREQ(back.id(), "a:b:C");
    EXPECT_STREQ(back.message(), "text");
    ASSERT_EQ(back.stack().size(), 2u);
    EXPECT_EQ(back.stack()[0].file(), "f");
    EXPECT_EQ(back.stack()[0].name(), "g");
    EXPECT_EQ(back.stack()[0].line(), 9u);
    EXPECT_EQ(back.stack()[1].line(), 0u);
}

TEST(ExceptionSupport, CausesKeepTheirTreeAndOrder) {
    pmu::MessageException c("c:c:C", "C", {});
    pmu::MessageException a("a:a:A", "A", frames({{"fa", "ga", 3}}));
    // The tree is built from the leaf upwards: c joins a before a joins top. This way c is part of
    // the tree even if addCause stores a copy.
    a.addCause(c);
    pmu::MessageException b("b:b:B", "B", {});
    pmu::MessageException top("t:t:T", "T", {});
    top.addCause(a);
    top.addCause(b);
    KqExceptionEnvelope const env = envelopeOf(top);
    ASSERT_EQ(env.GetCauses().size(), 2u);
    EXPECT_EQ(env.GetCauses()[0].GetIdentifier(), "a:a:A");
    EXPECT_EQ(env.GetCauses()[1].GetIdentifier(), "b:b:B");
    ASSERT_EQ(env.GetCauses()[0].GetCauses().size(), 1u);
    EXPECT_EQ(env.GetCauses()[0].GetCauses()[0].GetIdentifier(), "c:c:C");
    ASSERT_NE(env.GetCauses()[0].GetStack(), nullptr);

    pmu::MessageException const back = exceptionOf(env);
    ASSERT_EQ(back.numCauses(), 2u);
    EXPECT_STREQ(back.cause(0).id(), "a:a:A");
    EXPECT_STREQ(back.cause(1).id(), "b:b:B");
    ASSERT_EQ(back.cause(0).numCauses(), 1u);
    EXPECT_STREQ(back.cause(0).cause(0).message(), "C");
    ASSERT_EQ(back.cause(0).stack().size(), 1u);
    EXPECT_EQ(back.cause(0).stack()[0].line(), 3u);
    EXPECT_EQ(back.cause(1).numCauses(), 0u);
}

TEST(ExceptionSupport, HostStacksOutsideTheFormGiveSafeFrames) {
    char const* names[] = {"file", "name", "line"};
    Owned s = own(cxCreateStructMatrix(3, 1, 3, names));
    cxSetFieldByNumber(s.get(), 0, 2, cxCreateDoubleScalar(std::nan("")));
    cxSetFieldByNumber(s.get(), 1, 2, cxCreateDoubleScalar(0));
    cxSetFieldByNumber(s.get(), 2, 0, cxCreateDoubleScalar(5));  // a file that is no text
    cxSetFieldByNumber(s.get(), 2, 2, cxCreateDoubleScalar(-7));
    pmu::vector<pmu::StackFrame> const f = pmc::cxarray_to_stack(s.get());
    ASSERT_EQ(f.size(), 3u);
    for (auto const& frame : f) EXPECT_EQ(frame.line(), 0u);
    // A file field that holds a number gives an empty file name, and the frame itself is kept. A
    // missing field is treated more strictly: without "line", the whole stack reads as empty.
    EXPECT_EQ(f[2].file(), "");
    EXPECT_TRUE(pmc::cxarray_to_stack(nullptr).empty());
    char const* other[] = {"file", "name"};
    Owned partial = own(cxCreateStructMatrix(1, 1, 2, other));
    EXPECT_TRUE(pmc::cxarray_to_stack(partial.get()).empty());
}

TEST(PmcException, ReportsItsIdAndTextLiterally) {
    // With an id and one text, create takes the text as it is. The percent signs would show any
    // later use as a format, up to the host error caught below.
    pmc::Exception* e = pmc::Exception::create("pmc:cx:ExcessiveInputs", "100% %s %d");
    EXPECT_TRUE(e->isId("pmc:cx:ExcessiveInputs"));
    EXPECT_FALSE(e->isId("pmc:cx:InsufficientInputs"));
    // A null id matches nothing and is not dereferenced.
    EXPECT_FALSE(e->isId(nullptr));
    try {
        pmc::Exception::kqReport(e);
    } catch (KqExceptionEnvelope const& env) {
        EXPECT_EQ(env.GetIdentifier(), "pmc:cx:ExcessiveInputs");
        EXPECT_EQ(env.GetMessage(), "100% %s %d");
    }
    // The catalogue text, formatted.
    pmc::Exception* f = pmc::Exception::create("pmc:cx:UnexpectedClass", "B", "A", "", "");
    // With further arguments the text comes from the catalogue: the first names the expected class
    // and the second the actual one. Swapping them would still give a readable but wrong sentence.
    EXPECT_STREQ(f->getMessage(), "An object of class 'B' was expected, not a value of class 'A'.");
    EXPECT_STREQ(f->getId(), "pmc:cx:UnexpectedClass");
    // This exception was never reported, so the test still owns it and frees it.
    delete f;
}

}  // namespace
