// The function table "pm_kq_context" through the test host, row by row, and the gateway frame.
#include <cmath>
#include <limits>
#include <typeinfo>

#include "HostCtxTestSupport.hpp"
#include "coreutil/ClearManager.hpp"
#include "coreutil/DebugStreamManager.hpp"
#include "coreutil/MessageTable.hpp"
#include "hostctx/FunctionTable.hpp"

using namespace hostctx_test;

// Both queries are declared here by hand. C linkage keeps their names unmangled, so they must
// match the exported functions exactly.
extern "C" cxeGatewayFcn* QueryKQFcns_pm_kq_context();
extern "C" KqFcnTable* QueryKQFcnTable_pm_kq_context();

namespace {

TEST_F(HostCtxTest, TableRecordHoldsEightRowsAndANullEnd) {
    KqFcnTable const& t = host.table();
    EXPECT_EQ(t.count, 8u);
    // The table must point at the same row array that the other query returns, not at a copy, so
    // both ways in lead to the same functions.
    EXPECT_EQ(t.rows, QueryKQFcns_pm_kq_context());
    EXPECT_EQ(&t, QueryKQFcnTable_pm_kq_context());
    // The entry after the eighth row is null, so code may walk the rows by count or until null.
    // Adding a row means moving this end and raising the count.
    EXPECT_EQ(t.rows[8], nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_NE(t.rows[i], nullptr) << i;
    // Only the lower 32 bits of the two words may be set.
    EXPECT_EQ(t.word1 >> 32, 0u);
    EXPECT_EQ(t.word2 >> 32, 0u);
}

class CountingListener : public pmu::ClearListener {
public:
    void clear() override { ++count; }
    int count = 0;
};

TEST_F(HostCtxTest, Row1ClearsAllAndRefusesInputs) {
    // The manager keeps this pointer after the test, so the listener is allocated once and never
    // deleted. The static also keeps it from being added twice when the test is repeated in one
    // process, where one clear would then count double.
    static CountingListener* listener = [] {
        auto* l = new CountingListener;
        pmu::ClearManager::get()->addListener(l);
        return l;
    }();
    int const before = listener->count;
    Owned one = own(row({1}));
    EXPECT_EQ(errorId(callRow(1, {one.get()})), "pmc:cx:ExcessiveInputs");
    // A refused call must have no effect, so the input count has to be checked before anything is
    // cleared.
    EXPECT_EQ(listener->count, before);
    EXPECT_TRUE(callRow(1, {}).ok());
    EXPECT_EQ(listener->count, before + 1);
}

TEST_F(HostCtxTest, Rows2And3OpenAndCloseDebugStreams) {
    TempFolder temp;
    Owned empty = own(text(""));
    Owned name = own(text("hostctx_stream"));
    Owned file = own(text(temp.str() + "/debug.txt"));
    // An empty name: the error's first argument is the file text (empty without a file).
    corvex_standin::cxe::CallResult r = callRow(2, {empty.get(), file.get()});
    EXPECT_EQ(errorId(r), "pmc:debug:UnableToOpenOutputFile");
    EXPECT_NE(r.error().message.find(temp.str() + "/debug.txt"), std::string::npos)
        << r.error().message;
    EXPECT_EQ(errorId(callRow(2, {empty.get()})), "pmc:debug:UnableToOpenOutputFile");

    ASSERT_TRUE(callRow(2, {name.get(), file.get()}).ok());
    EXPECT_TRUE(fs::exists(temp.str() + "/debug.txt"));
    pmu::DebugStreamManager::get()->getStream("hostctx_stream") << "line\n";
    // Mapped already: succeeds and changes nothing.
    Owned other = own(text(temp.str() + "/other.txt"));
    EXPECT_TRUE(callRow(2, {name.get(), other.get()}).ok());
    EXPECT_FALSE(fs::exists(temp.str() + "/other.txt"));
    // Row 3 closes the stream. The file is read only after that, when the buffered line must have
    // reached it.
    EXPECT_TRUE(callRow(3, {name.get()}).ok());
    std::ifstream in(temp.str() + "/debug.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "line");
    Owned number = own(row({1}));
    EXPECT_EQ(errorId(callRow(3, {number.get()})), "pmc:cx:StringValueExpected");
}

TEST_F(HostCtxTest, Row4ReadsAndSetsRegisteredFeatures) {
    Owned unknown = own(text("hostctx_unregistered"));
    Owned five = own(row({5}));
    corvex_standin::cxe::CallResult r = callRow(4, {unknown.get(), five.get()});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(cxGetScalar(r.output(0)), 0.0);  // the set is dropped

    pmc::register_feature("hostctx_feature", 7);
    // Registering a name again changes nothing, so a value that is already in use survives a
    // second registration.
    pmc::register_feature("hostctx_feature", 9);  // keeps 7
    Owned name = own(text("hostctx_feature"));
    r = callRow(4, {name.get()});
    EXPECT_EQ(cxGetScalar(r.output(0)), 7.0);
    double const inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, then the low 32 bits are kept: -2.9 becomes -2 and then
    // 4294967294, and 4294967297 becomes 1. The huge values fit a clamp to the signed 64-bit range
    // first, whose maximum ends in 32 one bits and whose minimum ends in 32 zero bits.
    struct Case {
        double in;
        double out;
    } const cases[] = {{2.9, 2},         {-1, 4294967295.0}, {std::nan(""), 0},     {-2.9, 4294967294.0},
                       {4294967297.0, 1}, {inf, 4294967295.0}, {-inf, 0},           {1e300, 4294967295.0},
                       {-1e300, 0}};
    for (Case const& c : cases) {
        Owned v = own(row({c.in}));
        r = callRow(4, {name.get(), v.get()});
        ASSERT_TRUE(r.ok()) << c.in;
        // A call that sets a feature returns the new value, not the previous one: the first case
        // gives 2 while the feature held 7.
        EXPECT_EQ(cxGetScalar(r.output(0)), c.out) << c.in;
    }
    // A value that is no numeric scalar fails before anything is set.
    ASSERT_TRUE(callRow(4, {name.get(), five.get()}).ok());
    Owned pair = own(row({3, 4}));
    EXPECT_EQ(errorId(callRow(4, {name.get(), pair.get()})), "pmc:cx:ScalarValueExpected");
    Owned word = own(text("x"));
    EXPECT_EQ(errorId(callRow(4, {name.get(), word.get()})), "pmc:cx:NumericValueExpected");
    EXPECT_EQ(pmc::get_feature_value("hostctx_feature"), 5u);
}

TEST_F(HostCtxTest, Row6GivesFullPathsAndRefusesTooLongOnes) {
    TempFolder temp;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(temp.str().c_str()), 0);
    Owned path = own(text("a\\b//c"));
    corvex_standin::cxe::CallResult r = callRow(6, {path.get()});
    // The working folder belongs to the whole process. It is restored before the result is
    // checked, since a failing ASSERT would leave the test and keep later tests in the temporary
    // folder.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(textOf(r.output(0)), temp.str() + "/a/b/c");

    // The slash and 4351 letters make 4352 characters, the longest path accepted here. One more
    // letter is refused.
    Owned longest = own(text("/" + std::string(4351, 'x')));
    EXPECT_TRUE(callRow(6, {longest.get()}).ok());
    Owned tooLong = own(text("/" + std::string(4352, 'x')));
    EXPECT_EQ(errorId(callRow(6, {tooLong.get()})), "pmc:path:PathTooLong");
    // A relative name far over the limit must give the same error as one that is a single
    // character too long.
    Owned huge = own(text(std::string(100000, 'y')));
    EXPECT_EQ(errorId(callRow(6, {huge.get()})), "pmc:path:PathTooLong");
}

TEST_F(HostCtxTest, Row8FormatsCatalogueMessages) {
    pmu::MessageTable::get()->addMessage("hostctx_test:row:Eight", L"Got '%s' and '%s'.");
    Owned id = own(text("hostctx_test:row:Eight"));
    Owned a = own(text("one"));
    Owned b = own(text("two %d"));
    corvex_standin::cxe::CallResult r = callRow(8, {id.get(), a.get(), b.get()});
    ASSERT_TRUE(r.ok());
    // Inserted arguments are not formatted again, so the "%d" inside the second one comes through
    // as plain text.
    EXPECT_EQ(textOf(r.output(0)), "Got 'one' and 'two %d'.");
    Owned unknown = own(text("hostctx_test:row:Unknown"));
    r = callRow(8, {unknown.get()});
    ASSERT_TRUE(r.ok());
    // An unknown id is not an error and gives an empty text. Leaving out the id altogether is an
    // error, as the next check shows.
    EXPECT_EQ(textOf(r.output(0)), "");
    EXPECT_EQ(errorId(callRow(8, {})), "pmc:cx:InsufficientInputs");
    // A message of the compiled catalogue on the host path.
    Owned catalogued = own(text("pmc:cx:InsufficientInputs"));
    EXPECT_EQ(textOf(callRow(8, {catalogued.get()}).output(0)), "Not enough input arguments.");
}

// ---- the frame around any gateway

template <class Failure>
void failingGateway(int, cxArray**, int nrhs, cxArray const**) {
    // The frame gets the allowed range of inputs, 0 to 1, the actual count and the body. The count
    // is checked first: with two inputs the body never runs and ExcessiveInputs is reported.
    pmc::gateway_frame(0, 1, nrhs, [] { throw Failure(); });
}

void throwsInt(int, cxArray**, int nrhs, cxArray const**) {
    // An int has no common base with the standard exceptions and carries no text, so this covers
    // the case where the frame can only say "unknown".
    pmc::gateway_frame(0, 1, nrhs, [] { throw 42; });
}

void throwsEnvelope(int, cxArray**, int nrhs, cxArray const**) {
    // An error that already is a host error must pass with its own id and text. It must not be
    // wrapped as an unexpected exception.
    pmc::gateway_frame(0, 1, nrhs, [] {
        throw KqExceptionEnvelope("host:own:Error", "from the host", nullptr, true);
    });
}

void throwsPmcException(int, cxArray**, int nrhs, cxArray const**) {
    // create returns a pointer and the pointer itself is thrown, so a handler for references to
    // exceptions would miss it. The "%s" shows that the text is not used as a format on the way
    // out.
    pmc::gateway_frame(0, 1, nrhs, [] { throw pmc::Exception::create("pmc:cx:ExcessiveInputs", "x %s"); });
}

TEST(GatewayFrame, EveryFailureLeavesAsAHostError) {
    struct Case {
        char const* what;
        cxeGatewayFcn gateway;
        char const* id;
        char const* inText;
    } const cases[] = {
        {"bad_cast", failingGateway<std::bad_cast>, "pmc:gateway:UnexpectedException", "bad_cast"},
        {"bad_alloc", failingGateway<std::bad_alloc>, "pmc:gateway:UnexpectedException",
         "bad_alloc"},
        {"unknown", throwsInt, "pmc:gateway:UnexpectedException", "unknown"},
        {"host error", throwsEnvelope, "host:own:Error", "from the host"},
        {"pmc::Exception", throwsPmcException, "pmc:cx:ExcessiveInputs", "x %s"},
    };
    // If a gateway returned without throwing, id would stay empty and the comparison would fail,
    // so no separate check is needed.
    for (Case const& c : cases) {
        cxArray* out = nullptr;
        std::string id, message;
        try {
            c.gateway(0, &out, 0, nullptr);
        } catch (KqExceptionEnvelope const& e) {
            id = e.GetIdentifier();
            message = e.GetMessage();
        }
        EXPECT_EQ(id, c.id) << c.what;
        // Searches for a part of the text because what() of the standard exceptions is chosen by
        // the library, often with "std::" in front.
        EXPECT_NE(message.find(c.inText), std::string::npos) << c.what << ": " << message;
    }
    cxArray const* in[2] = {nullptr, nullptr};
    EXPECT_EQ(hostErrorId([&] { failingGateway<std::bad_cast>(0, nullptr, 2, in); }),
              "pmc:cx:ExcessiveInputs");
}

}  // namespace
