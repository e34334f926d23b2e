// Property and method infos at the object library's boundary, and the indexing methods "end" and
// "subsref" on a small class of grids.
#include <typeinfo>

#include "HostCtxTestSupport.hpp"
#include "corvex_standin/obd.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/Infos.hpp"

using namespace hostctx_test;
namespace interp = corvex_standin::interp;
namespace obd = corvex_standin::obd;

namespace {

// Checks how an object class answers indexing, method calls and failing property reads when it is
// reached through the object library. makeGrid wraps a native Grid in an interface of the one
// shared GridClass, and the tests then call obd::invoke or obd::get on it. What happened inside is
// read from records: the last selection kept by GridSubsRef, and the calls noted by the host
// functions that the fixture defines in SetUp. The objects live in file-wide lists until TearDown,
// so a pointer to one must not be kept beyond its test.
struct Grid {
    pmu::Dimension dimension;
    std::vector<double> values;
};

// The cast is unchecked: o must wrap a Grid, as the interfaces from makeGrid do.
Grid& gridOf(OBInterface* o) { return *static_cast<Grid*>(o->getObject()); }

// The objects made during a test; deleted at its end.
std::vector<std::unique_ptr<OBInterface>> gObjects;
// Each grid is allocated on its own, so the raw pointer held by its interface stays valid when the
// vector grows.
std::vector<std::unique_ptr<Grid>> gGrids;

// The grid is stored first because the interface takes its address. The caller borrows the
// returned pointer; gObjects owns it.
OBInterface* makeGrid(OBClass* cls, pmu::Dimension d, std::vector<double> values) {
    gGrids.push_back(std::make_unique<Grid>(Grid{d, std::move(values)}));
    gObjects.push_back(std::make_unique<OBInterface>(gGrids.back().get(), cls,
                                                      OBDatabaseClient::getExternalClient()));
    return gObjects.back().get();
}

class GridEnd : public pmc::EndMi {
public:
    using EndMi::EndMi;
    pmu::Dimension getDimension(OBInterface* o) override { return gridOf(o).dimension; }
};

class GridSubsRef : public pmc::SubsRefMi {
public:
    using SubsRefMi::SubsRefMi;
    pmu::Dimension getDimension(OBInterface* o) override { return gridOf(o).dimension; }
    OBInterface* indexElements(OBInterface* o, pmu::SubsRef const& s) override {
        last = s;
        std::vector<double> picked;
        // Positions count from 0, and at() throws for one beyond the stored values instead of
        // reading past them.
        for (unsigned long p : s.index()) picked.push_back(gridOf(o).values.at(p));
        return makeGrid(o->getClass(), s.dimension(), picked);
    }
    // A copy of the latest selection. The class object outlives the single test, so this is
    // meaningful only after a parenthesis index in the same test.
    pmu::SubsRef last;
};

// A method known to the class; what it does is the host function of its name.
class NamedMethod : public pmc::MethodInfo {
public:
    // Each pair is {inputs, outputs}, and the inputs include the object itself. {3, 1} therefore
    // gives the object, two arrays and one result, which is why the argument loop starts at 1.
    NamedMethod(OBClass* cls, char const* name, std::vector<std::pair<int, int>> signatures) {
        setName(name, true);
        OBDataType* array = OBTypeRepository::getType("Corvex array", true);
        for (auto const& s : signatures) {
            auto* sig = new OBMethodSignature();
            sig->addArgument(OBInterfaceType::getType(cls));
            for (int k = 1; k < s.first; ++k) sig->addArgument(array);
            for (int k = 0; k < s.second; ++k) sig->addResult(array);
            addMethodSignature(sig);
        }
    }
    void invoke(OBMethodSignature*, int*, void**, int, void**) override {}
};

template <class Failure>
class FailingProp : public pmc::PropInfo {
public:
    // Reading the property throws a default-constructed Failure, so that type needs a default
    // constructor.
    explicit FailingProp(char const* name) {
        setName(name, true);
        setDataType(DoubleDataType::getType());
    }
    void* getPropValue(OBDatabaseClient*, OBInterface*) override { throw Failure(); }
    void setPropValue(OBDatabaseClient*, OBInterface*, void*) override {}
};

struct ScalarExpected : pmu::MessageException {
    ScalarExpected() : pmu::MessageException("pmc:cx:ScalarValueExpected", "", "", "", "") {}
};

class GridClass : public OBClass {
public:
    GridClass() {
        setName("Grid", true);
        addMethod(new GridEnd(this));
        subsref = new GridSubsRef(this);
        addMethod(subsref);
        // "m" can be called with the object alone or with two more arguments, with one output
        // either way; "n" has no signature with an output.
        addMethod(new NamedMethod(this, "m", {{1, 1}, {3, 1}}));
        addMethod(new NamedMethod(this, "n", {{1, 0}}));
        addProperty(new FailingProp<ScalarExpected>("family"));
        addProperty(new FailingProp<std::bad_cast>("cast"));
    }
    GridSubsRef* subsref;
};

// Application and class are built on the first call and shared by the tests. The application comes
// first because the class is added to it; together they give the host class name
// "HostCtxInfo.Grid".
GridClass& gridClass() {
    static OBApplication app("HostCtxInfo", true);
    static GridClass* cls = [] {
        auto* c = new GridClass;
        app.addClass(c);
        return c;
    }();
    return *cls;
}

cxArray* cellOf(std::vector<cxArray*> items) {
    cxArray* c = cxCreateCellMatrix(1, items.size());
    for (std::size_t k = 0; k < items.size(); ++k) cxSetCell(c, k, items[k]);
    return c;
}

class Infos : public ::testing::Test {
protected:
    // The host functions are defined anew for each test because they capture this, and every test
    // runs in a fixture object of its own.
    void SetUp() override {
        cls = &gridClass();
        // "subsref" of objects is recorded; of plain arrays it is the interpreter's own.
        interp::define("subsref", [this](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
            // Doubles are recorded along with objects because method "m" returns a double, and
            // indexing that result must show up in restCalls. Other classes are forwarded to
            // "builtin" with the function name put in front.
            if (cxGetClassID(prhs[0]) != cxOBJECT_CLASS && cxGetClassID(prhs[0]) != cxDOUBLE_CLASS) {
                cxArray* name = cxCreateString("subsref");
                cxArray* in[] = {name, prhs[0], prhs[1]};
                inCallFcn(nlhs, plhs, 3, in, "builtin");
                cxDestroyArray(name);
                return;
            }
            restCalls.push_back({cxGetClassName(prhs[0]), textOf(cxGetField(prhs[1], 0, "type")),
                                 cxGetNumberOfElements(prhs[1])});
            (void)nrhs;
            plhs[0] = cxCreateString("rest");
        });
        for (char const* method : {"m", "n"}) {
            std::string const name = method;
            // The name is captured by value, since the string ends with its loop pass while the
            // function is called later.
            interp::define(method, [this, name](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
                methodCalls.push_back({name, nlhs, nrhs, cxGetClassName(prhs[0])});
                if (nlhs > 0) plhs[0] = cxCreateDoubleScalar(5);
            });
        }
    }
    void TearDown() override {
        // Interfaces go before grids, because they hold plain pointers into gGrids.
        gObjects.clear();
        gGrids.clear();
    }
    // subsref(object, S) through the object library; the result, or null for none.
    Owned ref(OBInterface* object, cxArray* S) {
        // S is taken over before the call, so it is released even when invoke throws, as it does
        // for an index out of range.
        Owned s = own(S);
        std::vector<cxArray*> r = obd::invoke(object, "subsref", {s.get()});
        EXPECT_LE(r.size(), 1u);
        return own(r.empty() ? nullptr : r[0]);
    }

    struct RestCall {
        std::string cls, type;
        std::size_t levels;
    };
    struct MethodCall {
        std::string name;
        int nlhs, nrhs;
        std::string firstClass;
    };
    GridClass* cls = nullptr;
    std::vector<RestCall> restCalls;
    std::vector<MethodCall> methodCalls;
};

TEST_F(Infos, EndCountsElementsRowsOrColumns) {
    OBInterface* g = makeGrid(cls, pmu::Dimension(3, 4), std::vector<double>(12, 0));
    // For a 3 x 4 grid, position 1 of 1 counts all 12 elements, position 1 of 2 the 3 rows, and
    // position 2 of 2 the 4 columns.
    struct Case {
        double k, n, answer;
    } const cases[] = {{1, 1, 12}, {1, 2, 3}, {2, 2, 4}};
    for (Case const& c : cases) {
        Owned k = own(row({c.k}));
        Owned n = own(row({c.n}));
        std::vector<cxArray*> r = obd::invoke(g, "end", {k.get(), n.get()});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(cxGetClassID(r[0]), cxINT32_CLASS);
        EXPECT_EQ(cxGetScalar(r[0]), c.answer) << c.k << ", " << c.n;
        cxDestroyArray(r[0]);
    }
    Owned one = own(row({1}));
    Owned three = own(row({3}));
    // Three subscripts are more than a two-dimensional grid has, so this is an error and not an
    // answer of 1.
    EXPECT_EQ(hostErrorId([&] { obd::invoke(g, "end", {one.get(), three.get()}); }),
              "pmc:indexing:TooManyIndexesToEnd");
}

TEST_F(Infos, ParenthesesSelectElementsThroughIndexElements) {
    OBInterface* r5 = makeGrid(cls, pmu::Dimension(1, 5), {10, 20, 30, 40, 50});
    Owned r = ref(r5, makeParenSubscript({row({2})}));
    EXPECT_EQ(cls->subsref->last.dimension(), pmu::Dimension(1, 1));
    // Subscript 2 counts from 1 and arrives as position 1, which picks the value 20.
    EXPECT_EQ(cls->subsref->last.index(), (pmu::vector<unsigned long>{1}));
    ASSERT_TRUE(r);
    EXPECT_STREQ(cxGetClassName(r.get()), "HostCtxInfo.Grid");
    // The pointer is borrowed from the host array, while the picked grid itself belongs to
    // gObjects.
    OBInterface* picked = pmc::cxarray_to_obinterface(r.get(), "HostCtxInfo.Grid");
    EXPECT_EQ(gridOf(picked).values, std::vector<double>{20});
    EXPECT_FALSE(picked->isInternal());  // made here, not by a host call

    ref(r5, makeParenSubscript({row({1, 3})}));
    EXPECT_EQ(cls->subsref->last.dimension(), pmu::Dimension(1, 2));
    EXPECT_EQ(cls->subsref->last.index(), (pmu::vector<unsigned long>{0, 2}));
    OBInterface* sq = makeGrid(cls, pmu::Dimension(2, 2), {1, 2, 3, 4});
    ref(sq, makeParenSubscript({text(":")}));
    // A lone colon flattens the 2 x 2 grid into a 4 x 1 column, whatever its original shape.
    EXPECT_EQ(cls->subsref->last.dimension(), pmu::Dimension(4, 1));
    EXPECT_EQ(cls->subsref->last.index(), (pmu::vector<unsigned long>{0, 1, 2, 3}));
    EXPECT_EQ(hostErrorId([&] { ref(r5, makeParenSubscript({row({6})})); }),
              "Corvex:interp:IndexOutOfRange");
}

TEST_F(Infos, FurtherLevelsGoToTheHostsSubsrefOfTheResult) {
    OBInterface* r5 = makeGrid(cls, pmu::Dimension(1, 5), {10, 20, 30, 40, 50});
    // The first level is used up by indexElements; only the "." level is passed on, with the
    // picked grid as its receiver.
    Owned r = ref(r5, makeSubscript({{"()", cellOf({row({2})})}, {".", text("name")}}));
    ASSERT_EQ(restCalls.size(), 1u);
    EXPECT_EQ(restCalls[0].cls, "HostCtxInfo.Grid");
    EXPECT_EQ(restCalls[0].type, ".");
    EXPECT_EQ(restCalls[0].levels, 1u);
    EXPECT_EQ(textOf(r.get()), "rest");
}

TEST_F(Infos, DotCallsTheClassesMethods) {
    OBInterface* g = makeGrid(cls, pmu::Dimension(1, 1), {1});
    Owned r = ref(g, makeSubscript({{".", text("m")}}));
    ASSERT_EQ(methodCalls.size(), 1u);
    EXPECT_EQ(methodCalls[0].nlhs, 1);
    EXPECT_EQ(methodCalls[0].nrhs, 1);
    EXPECT_EQ(methodCalls[0].firstClass, "HostCtxInfo.Grid");
    EXPECT_EQ(cxGetScalar(r.get()), 5.0);

    // Parentheses right after a method name are its arguments: the object plus 1 and 2 makes three
    // inputs. No level is left over, so restCalls stays empty.
    ref(g, makeSubscript({{".", text("m")}, {"()", cellOf({row({1}), row({2})})}}));
    EXPECT_EQ(methodCalls.back().nrhs, 3);
    EXPECT_EQ(methodCalls.back().nlhs, 1);
    EXPECT_TRUE(restCalls.empty());

    // Braces are not arguments. "m" runs with the object alone, and the braces are then applied to
    // the 5 it returned.
    Owned braces = ref(g, makeSubscript({{".", text("m")}, {"{}", cellOf({row({1})})}}));
    EXPECT_EQ(methodCalls.back().nrhs, 1);
    ASSERT_EQ(restCalls.size(), 1u);
    EXPECT_EQ(restCalls[0].type, "{}");
    EXPECT_EQ(textOf(braces.get()), "rest");

    // A method without a one-output signature is asked for nothing and yields nothing.
    Owned none = ref(g, makeSubscript({{".", text("n")}}));
    EXPECT_EQ(methodCalls.back().name, "n");
    EXPECT_EQ(methodCalls.back().nlhs, 0);
    EXPECT_EQ(none.get(), nullptr);
}

TEST_F(Infos, EverythingElseGoesToTheBuiltInSubsref) {
    std::vector<std::size_t> levels;
    interp::define("builtin", [&](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        ASSERT_EQ(nrhs, 3);
        EXPECT_EQ(textOf(prhs[0]), "subsref");
        EXPECT_EQ(cxGetClassID(prhs[1]), cxOBJECT_CLASS);
        levels.push_back(cxGetNumberOfElements(prhs[2]));
        plhs[0] = cxCreateString("builtin");
    });
    OBInterface* g = makeGrid(cls, pmu::Dimension(1, 1), {1});
    // "x" is no method of the class, so the subscript is handed over whole, with both levels, and
    // not split after the first.
    EXPECT_EQ(textOf(ref(g, makeSubscript({{".", text("x")}, {"()", cellOf({row({1})})}})).get()),
              "builtin");
    EXPECT_EQ(textOf(ref(g, makeSubscript({{"{}", cellOf({row({1})})}})).get()), "builtin");
    EXPECT_EQ(levels, (std::vector<std::size_t>{2, 1}));
    EXPECT_TRUE(restCalls.empty());
}

TEST_F(Infos, PropertyFailuresBecomeHostErrors) {
    OBInterface* g = makeGrid(cls, pmu::Dimension(1, 1), {1});
    // A family exception keeps its own id on the way to the host, while a foreign one such as
    // std::bad_cast gets a general id.
    EXPECT_EQ(hostErrorId([&] { own(obd::get(g, "family")); }), "pmc:cx:ScalarValueExpected");
    EXPECT_EQ(hostErrorId([&] { own(obd::get(g, "cast")); }), "pmc:gateway:UnexpectedException");
}

}  // namespace
