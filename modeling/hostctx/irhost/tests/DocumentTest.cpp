// IR modules as host-array documents: the layout, round trips through the printer text, and
// documents outside the format.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "hostctx/irhost/Cx.hpp"
#include "ir/Context.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"
#include "testutil/ErrorOf.hpp"
#include "testutil/TestEnvironments.hpp"

namespace {

using pmtest::errorOf;
using Owned = corvex_standin::cx::OwnedArray;
using corvex_standin::cx::own;

// ---- documents written by hand

cxArray* cell(std::vector<cxArray*> items) {
    // Gives a 1 x n row; an empty list gives 1 x 0, the shape NodeForms checks in the writer's
    // output. The items are handed over to the new cell, so callers own just the outermost array,
    // and one array must not be placed in two cells.
    cxArray* c = cxCreateCellMatrix(1, items.size());
    for (std::size_t k = 0; k < items.size(); ++k) cxSetCell(c, k, items[k]);
    return c;
}
cxArray* txt(std::string const& s) { return cxCreateString(s.c_str()); }
cxArray* u64(std::vector<unsigned long long> v) {
    // The values are written straight into the array's data, so the uint64 class here and the
    // pointer cast below must stay the same type. u64({3, 2}) gives a 1 x 2 row holding 3 and 2.
    cxArray* a = cxCreateNumericMatrix(1, v.size(), cxUINT64_CLASS, cxREAL);
    for (std::size_t k = 0; k < v.size(); ++k) static_cast<unsigned long long*>(cxGetData(a))[k] = v[k];
    return a;
}
// Builds a new node on each call, because the cell that receives it takes it over; one shared node
// would be destroyed twice.
cxArray* real() { return cell({txt("BuiltinType"), cell({txt("REAL")})}); }
// An item node has four cells: kind, name, serial and payload. For a variable the payload at index
// 3 is its type, which is why the paths below reach x's type with {3, 0, 3}.
cxArray* variable(std::string const& name, unsigned long long serial, cxArray* type) {
    return cell({txt("Variable"), txt(name), u64({serial}), type});
}
// A reference carries the serial, not the name, wrapped in a payload cell of its own: ref(4) is
// {"VariableRef", {4}}.
cxArray* ref(unsigned long long serial) { return cell({txt("VariableRef"), cell({u64({serial})})}); }

// Puts replacement at cell k of node and destroys what was there.
void replaceCell(cxArray* node, std::size_t k, cxArray* replacement) {
    // Fetched before the cell is overwritten, since afterwards nothing else would point to the old
    // node and it could not be destroyed.
    cxArray* old = cxGetCell(node, k);
    cxSetCell(node, k, replacement);
    cxDestroyArray(old);
}

// Appends lhs = rhs at the function's insertion point.
void assign(pmir::Function& f, pmir::Expression const& lhs, pmir::Expression const& rhs) {
    // Expression 0 is the left side and 1 the right side. Both are set before the statement is
    // appended, and from then on it is left to the function: nothing here deletes it.
    auto* a = new pmir::AssignmentStatement(f);
    a->setExpression(0, lhs);
    a->setExpression(1, rhs);
    f.appendStatement(a);
}

// Fixture with two contexts over one environment: tests build modules in ctx and read documents
// into other, so a module read back does not collide with the name of the module it was written
// from.
class Document : public ::testing::Test {
protected:
    Document() : ctx(pmir::Context::create(env)), other(pmir::Context::create(env)) {}
    // The contexts go in the destructor's body, which runs before the member env is destroyed.
    // References to modules, functions and variables taken from them are valid until here.
    ~Document() override {
        delete ctx;
        delete other;
    }

    // A module's name has to be new in the context's global scope. The cast is to a reference, so
    // an item of another kind would throw std::bad_cast instead of giving null.
    pmir::Module& module(pmir::Context& c, pmu::string const& name) {
        return dynamic_cast<pmir::Module&>(c.getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, name));
    }
    static pmir::Function& function(pmir::Scope& s, pmu::string const& name) {
        return dynamic_cast<pmir::Function&>(s.addGenericScopeItem(pmir::ScopeItemType::FUNCTION, name));
    }
    static pmir::Variable& var(pmir::Scope& s, pmu::string const& name, pmir::Type const& type) {
        auto& v = dynamic_cast<pmir::Variable&>(s.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
        v.setType(type);
        return v;
    }
    pmir::Type const& realType() const { return ctx->getBuiltinType(pmu::DataTypeId::REAL); }
    // A function with inputs and outputs of the given types (REAL when none given).
    pmir::Function& withSignature(pmir::Scope& s, pmu::string const& name, std::vector<pmu::string> in,
                                  std::vector<pmu::string> out) {
        // The two lists hold names, and each parameter gets the type REAL. That type and the
        // signature come from the fixture's ctx, so s is expected to be a scope of ctx, not of
        // other.
        pmir::FunctionSignature sig(*ctx);
        for (auto const& n : in) sig.addInput(n).setType(realType());
        for (auto const& n : out) sig.addOutput(n).setType(realType());
        pmir::Function& f = function(s, name);
        // Setting the signature is what gives the function its parameter variables; callers then
        // look them up by name, as in f("u"), so it has to come before any statement that uses
        // them.
        f.setSignature(sig);
        return f;
    }
    // Writes the module, reads it into the other context, and gives the read module.
    pmir::Module& roundTrip(pmir::Module const& m) {
        // The document is destroyed when this method returns, while the module read lives on in
        // other. A second call for a module of the same name in one test would fail with the
        // duplicate name error.
        Owned doc = own(pmir::Cx::serialize(m));
        pmir::Module* read = pmir::Cx::deserialize(*other, doc.get());
        // Throws because a gtest ASSERT needs a function returning void, and this one has to
        // return a reference.
        if (!read) throw std::logic_error("the module written was not read back");
        return *read;
    }

    // Declared before the contexts because members are initialized in declaration order and both
    // contexts are created from it.
    pmtest::IrEnvironment env;
    pmir::Context* ctx;
    pmir::Context* other;
};

// Serials are handed out by the context, so the expected document takes them from the live objects
// instead of fixed numbers.
TEST_F(Document, TheExampleModuleIsWrittenExactly) {
    pmir::Module& m = module(*ctx, "m");
    pmir::Variable& x = var(m.getModuleScope(), "x", realType());
    pmir::Function& f = withSignature(m.getModuleScope(), "f", {"u"}, {"y"});
    pmir::Variable& u = dynamic_cast<pmir::Variable&>(f("u"));
    pmir::Variable& y = dynamic_cast<pmir::Variable&>(f("y"));
    assign(f, pmir::Expression(y), pmir::Expression(pmir::OpId::TIMES, pmir::Expression(u), pmir::Expression(x)));

    // The function's payload has four lists: inputs, outputs, a third one that is empty here, and
    // the statements. The references in the assignment repeat the serials of y, u and x given
    // where those variables are declared.
    Owned expected = own(cell(
        {txt("Module"), txt("m"), u64({m.getSerial()}),
         cell({variable("x", x.getSerial(), real()),
               cell({txt("Function"), txt("f"), u64({f.getSerial()}),
                     cell({cell({variable("u", u.getSerial(), real())}),
                           cell({variable("y", y.getSerial(), real())}), cell({}),
                           cell({cell({txt("AssignmentStatement"),
                                       cell({ref(y.getSerial()),
                                             cell({txt("Operator"),
                                                   cell({txt("TIMES"), ref(u.getSerial()),
                                                         ref(x.getSerial())})})})})})})})})}));
    Owned doc = own(pmir::Cx::serialize(m));
    EXPECT_TRUE(cxAreMatricesEqual(doc.get(), expected.get()));

    // Read back, the body refers to the read function's own variables.
    pmir::Module& r = roundTrip(m);
    // The printed text shows names and no serials, so it can be equal although the read module has
    // serials of its own.
    EXPECT_EQ(r.asString(), m.asString());
    auto& rf = dynamic_cast<pmir::Function&>(*r.getModuleScope().lookupGenericScopeItem("f"));
    auto const& st = dynamic_cast<pmir::AssignmentStatement const&>(rf.getStatements().getStatement(0));
    auto const* lhs = dynamic_cast<pmir::VariableRef const*>(st.getExpression(0).getData());
    ASSERT_NE(lhs, nullptr);
    // Compares addresses: a reference that still pointed at the y in ctx would print the same
    // text, so the text comparison above could not tell the difference.
    EXPECT_EQ(&lhs->getVariable(), rf.getFunctionScope(pmir::FunctionScopeType::OUTPUTS).lookupGenericScopeItem("y"));
    // The serials in a document just link its nodes to each other; the function read gets a new
    // one.
    EXPECT_NE(rf.getSerial(), f.getSerial());
    // A second read into the same context finds the name taken.
    Owned again = own(pmir::Cx::serialize(m));
    EXPECT_EQ(errorOf([&] { pmir::Cx::deserialize(*other, again.get()); }),
              "pmir:scope:DuplicateScopeItemNames");
}

TEST_F(Document, NodeForms) {
    pmir::Module& empty = module(*ctx, "e");
    Owned d = own(pmir::Cx::serialize(empty));
    Owned expected = own(cell({txt("Module"), txt("e"), u64({empty.getSerial()}), cell({})}));
    EXPECT_TRUE(cxAreMatricesEqual(d.get(), expected.get()));
    // An empty list still has one row. The shape is checked separately so that a 0 x 0 cell would
    // be noticed.
    EXPECT_EQ(cxGetM(cxGetCell(d.get(), 3)), 1u);
    EXPECT_EQ(cxGetN(cxGetCell(d.get(), 3)), 0u);

    pmir::Module& m = module(*ctx, "n");
    pmir::MatrixType const m32(realType(), pmu::Dimension(3, 2));
    pmir::Variable& v = var(m.getModuleScope(), "v", m32);
    pmir::Function& f = withSignature(m.getModuleScope(), "f", {"a"}, {"b"});
    pmir::Expression const a(f("a"));
    // The C++ type of the value selects the kind of constant: the unsigned char is written as a
    // logical and the int as an int32, as the class checks below confirm.
    unsigned char const yes = 1;
    int const minus3 = -3;
    assign(f, pmir::Expression(f("b")), pmir::Expression(pmir::OpId::UNARY_MINUS, a));
    assign(f, pmir::Expression(f("b")), pmir::Expression(pmir::OpId::ATAN2, a, a));
    assign(f, pmir::Expression(f("b")), pmir::Expression(*ctx, yes));
    assign(f, pmir::Expression(f("b")), pmir::Expression(*ctx, minus3));
    assign(f, pmir::Expression(f("b")), pmir::Expression(v)(pmir::Colon(2, 5)));
    Owned doc = own(pmir::Cx::serialize(m));
    // Index 3 of the module is its item list, where v comes first and f second, in the order they
    // were added. Index 3 of v is its type.
    cxArray const* vnode = cxGetCell(cxGetCell(doc.get(), 3), 0);
    cxArray const* type = cxGetCell(vnode, 3);
    Owned matrix = own(cell({txt("MatrixType"), cell({u64({3, 2}), real()})}));
    EXPECT_TRUE(cxAreMatricesEqual(type, matrix.get()));
    // Read from the inside out: the module's items, item 1 (f), its payload, and list 3 of that
    // payload, the statements.
    cxArray const* body = cxGetCell(cxGetCell(cxGetCell(cxGetCell(doc.get(), 3), 1), 3), 3);
    // Statement k, then its expression pair at 1, then the right side at 1. payload below goes one
    // step further, past the kind name, so payload(0) is {"UMINUS", operand}.
    auto rhs = [&](std::size_t k) { return cxGetCell(cxGetCell(cxGetCell(body, k), 1), 1); };
    auto payload = [&](std::size_t k) { return cxGetCell(rhs(k), 1); };
    EXPECT_EQ(cxGetNumberOfElements(payload(0)), 2u);  // "UMINUS" and one operand
    EXPECT_EQ(cxGetNumberOfElements(payload(1)), 3u);  // "ATAN2" and two
    cxArray const* b = cxGetCell(payload(2), 0);
    EXPECT_EQ(cxGetClassID(b), cxLOGICAL_CLASS);
    EXPECT_TRUE(cxIsLogicalScalarTrue(b));
    cxArray const* i = cxGetCell(payload(3), 0);
    EXPECT_EQ(cxGetClassID(i), cxINT32_CLASS);
    EXPECT_EQ(cxGetScalar(i), -3.0);
    Owned pair = own(u64({2, 5}));
    // The range of a sub-matrix sits after the matrix operand as one uint64 pair, so Colon(2, 5)
    // becomes {2, 5}.
    EXPECT_TRUE(cxAreMatricesEqual(cxGetCell(payload(4), 1), pair.get()));
}

// Builds a module that uses every kind of node, operator and constant.
pmir::Module& richModule(pmir::Context& c) {
    // Takes the context as an argument and uses no fixture helper, being a free function. The name
    // rich can be used once per context.
    auto& m = dynamic_cast<pmir::Module&>(c.getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "rich"));
    pmir::Scope& s = m.getModuleScope();
    pmir::Type const& re = c.getBuiltinType(pmu::DataTypeId::REAL);
    auto& inner = dynamic_cast<pmir::Module&>(s.addGenericScopeItem(pmir::ScopeItemType::MODULE, "inner"));
    auto& deep = dynamic_cast<pmir::Module&>(inner.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "deep"));
    // Sits two modules below the top, and f refers to it further down, so a reference that crosses
    // module borders goes through the format as well.
    auto& dv = dynamic_cast<pmir::Variable&>(deep.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "dv"));
    dv.setType(c.getBuiltinType(pmu::DataTypeId::INTEGER));
    pmir::MatrixType const m32(re, pmu::Dimension(3, 2));
    // A matrix whose elements are matrices: 2 x 1 elements of 3 x 2 each. That is why mm is
    // indexed twice below, first to get an element and then to index within it.
    pmir::MatrixType const nested(m32, pmu::Dimension(2, 1));
    auto& mm = dynamic_cast<pmir::Variable&>(s.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "mm"));
    mm.setType(nested);
    auto& vec = dynamic_cast<pmir::Variable&>(s.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "vec"));
    vec.setType(pmir::MatrixType(re, pmu::Dimension(6, 1)));
    // Used as the type of the variable fv, not as a function's signature: p and q belong to that
    // type and are not items of the module.
    pmir::FunctionSignature sigType(c);
    sigType.addInput("p").setType(re);
    sigType.addOutput("q").setType(c.getBuiltinType(pmu::DataTypeId::LOGICAL));
    auto& fv = dynamic_cast<pmir::Variable&>(s.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "fv"));
    fv.setType(sigType);

    pmir::FunctionSignature sig(c);
    sig.addInput("a").setType(re);
    sig.addInput("b").setType(re);
    sig.addOutput("y").setType(re);
    auto& f = dynamic_cast<pmir::Function&>(s.addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "f"));
    f.setSignature(sig);
    auto& local = dynamic_cast<pmir::Variable&>(f.getFunctionScope(pmir::FunctionScopeType::LOCALS)
                                                     .addGenericScopeItem(pmir::ScopeItemType::VARIABLE, "t"));
    local.setType(m32);
    pmir::Expression const a(f("a")), b(f("b")), y(f("y"));
    // Runs over the operator numbers from 0 up, so an operator added to the enumeration is covered
    // without a change here, as long as it takes one or two operands; the else branch gives two to
    // whatever is not unary.
    for (int op = 0; op < pmir::OpId::NUM_OPERATORS; ++op) {
        auto const id = static_cast<pmir::OpId::Type>(op);
        if (pmir::OpId::getNumOperands(id) == 1)
            assign(f, y, pmir::Expression(id, a));
        else
            assign(f, y, pmir::Expression(id, a, b));
    }
    // One named value for each C++ type, since the overload chosen for each decides the class of
    // the constant written.
    double const r = 2.5;
    int const i = -3;
    unsigned int const u = 5;
    unsigned char const l = 1;
    char const ch = 'z';
    pmir::Expression const constants[] = {pmir::Expression(c, r), pmir::Expression(c, i), pmir::Expression(c, u),
                                          pmir::Expression(c, l), pmir::Expression(c, ch)};
    for (pmir::Expression const& k : constants) assign(f, y, k);
    assign(f, pmir::Expression(local)(pmir::Expression(c, 1), pmir::Expression(c, 0)), a);
    assign(f, y, pmir::Expression(vec)(pmir::Colon(2, 5)));
    assign(f, y, pmir::Expression(pmir::Expression(mm)(pmir::Expression(c, 1)))(pmir::Expression(c, 0)));
    // A call of itself, and nested ifs with else branches.
    pmir::FunctionCallBuilder call(f);
    // Arguments are streamed in the order of f's inputs, a and then b.
    call << a << b;
    assign(f, y, call.getExpression());
    // If moves the insertion point into the new branch, Else moves it to the other branch and End
    // closes the statement, so each assign lands wherever the last of these calls left it. The
    // first End below closes the inner if; the Else after it belongs to the outer one.
    f.If(pmir::Expression(pmir::OpId::LESS, a, b));
    assign(f, y, a);
    f.If(pmir::Expression(pmir::OpId::GREATER, a, pmir::Expression(c, 0.0)));
    assign(f, y, b);
    f.Else();
    assign(f, y, pmir::Expression(dv));
    f.End();
    f.Else();
    assign(f, y, pmir::Expression(pmir::OpId::ADD, a, b));
    f.End();
    // An auto-generated statement is not written.
    auto* generated = new pmir::AssignmentStatement(f);
    generated->setExpression(0, y);
    generated->setExpression(1, b);
    // The statement is appended after the outer End, so it prints as the last line of f, which is
    // where RoundTripsKeepThePrintedModule looks for it.
    generated->setAutoGenerated(true);
    f.appendStatement(generated);

    // A second function calling the first through a function reference.
    pmir::FunctionSignature gsig(c);
    // g has an output and no inputs, so one of its parameter lists is written empty.
    gsig.addOutput("z").setType(re);
    auto& g = dynamic_cast<pmir::Function&>(s.addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "g"));
    g.setSignature(gsig);
    pmir::FunctionCallBuilder gcall(f);
    gcall << pmir::Expression(c, 1.0) << pmir::Expression(vec)(pmir::Expression(c, 2));
    assign(g, pmir::Expression(g("z")), gcall.getExpression());
    return m;
}

TEST_F(Document, RoundTripsKeepThePrintedModule) {
    pmir::Module& m = richModule(*ctx);
    pmir::Module& r = roundTrip(m);
    pmu::string const before = m.asString();
    // The auto-generated statement is the one difference.
    pmu::string const generated = "    y = b\n  end\n";
    // The text includes the function's closing line, which makes the match unique to the last
    // statement of f: the other y = b is in the inner if and is followed by an else.
    std::size_t const at = before.find(generated);
    ASSERT_NE(at, pmu::string::npos) << before;
    pmu::string expected = before;
    expected.replace(at, generated.size(), "  end\n");
    EXPECT_EQ(r.asString(), expected);
    auto& rf = dynamic_cast<pmir::Function&>(*r.getModuleScope().lookupGenericScopeItem("f"));
    // Checks the flag as well as the text, since reading creates the statements afresh and they
    // must not come out marked as generated, or a second write would drop them.
    for (unsigned long k = 0; k < rf.getStatements().getNumStatements(); ++k)
        EXPECT_FALSE(rf.getStatements().getStatement(k).isAutoGenerated());
    // Written again, the read module gives the same document up to its serials: equal text.
    pmir::Context* third = pmir::Context::create(env);
    {
        // Read into a third context because the name rich is already taken in ctx and in other.
        Owned doc = own(pmir::Cx::serialize(r));
        EXPECT_EQ(pmir::Cx::deserialize(*third, doc.get())->asString(), r.asString());
    }
    delete third;
}

// The call sits in the body of the function it names, so g has to be findable by its serial while
// its own statements are still being read.
TEST_F(Document, ASelfCallReadsBack) {
    pmir::Module& m = module(*ctx, "s");
    pmir::Function& g = withSignature(m.getModuleScope(), "g", {"a"}, {"y"});
    pmir::FunctionCallBuilder call(g);
    call << pmir::Expression(g("a"));
    assign(g, pmir::Expression(g("y")), call.getExpression());
    pmir::Module& r = roundTrip(m);
    auto& rg = dynamic_cast<pmir::Function&>(*r.getModuleScope().lookupGenericScopeItem("g"));
    auto const& st = dynamic_cast<pmir::AssignmentStatement const&>(rg.getStatements().getStatement(0));
    auto const* c = dynamic_cast<pmir::FunctionCall const*>(st.getExpression(1).getData());
    ASSERT_NE(c, nullptr);
    // The address is compared because a call to the g in ctx would print the same name.
    EXPECT_EQ(c->getCalledFunction(), &rg);
    EXPECT_EQ(r.asString(), m.asString());
}

TEST_F(Document, UnwritableExpressions) {
    pmir::Module& m = module(*ctx, "w");
    pmir::Function& f = withSignature(m.getModuleScope(), "f", {}, {"y"});
    // An expression made from the context alone has no content. It can be assigned and appended;
    // the refusal comes when the module is written.
    assign(f, pmir::Expression(f("y")), pmir::Expression(*ctx));
    EXPECT_EQ(errorOf([&] { own(pmir::Cx::serialize(m)); }), "pmir:cx:UnwritableExpression");
}

// ---- documents outside the format

// The example module's document with its serials 1 to 5.
cxArray* example() {
    // The bad cases rely on this numbering: 1 is the module, 2 is x, 3 is f, 4 is u and 5 is y.
    // Serials such as 6 and 77 belong to nothing in the document.
    return cell({txt("Module"), txt("m"), u64({1}),
                 cell({variable("x", 2, real()),
                       cell({txt("Function"), txt("f"), u64({3}),
                             cell({cell({variable("u", 4, real())}), cell({variable("y", 5, real())}),
                                   cell({}),
                                   cell({cell({txt("AssignmentStatement"),
                                               cell({ref(5), cell({txt("Operator"),
                                                                   cell({txt("TIMES"), ref(4), ref(2)})})})})})})})})});
}

// The example with one node replaced: the path gives cell indexes from the top.
cxArray* exampleWith(std::vector<std::size_t> const& path, cxArray* replacement) {
    cxArray* doc = example();
    cxArray* node = doc;
    // Stops one step before the end of the path to reach the parent, whose cell is then replaced.
    // For {3, 0, 0} it walks to the items and to x, then replaces x's kind. The path must not be
    // empty, as back() needs an element.
    for (std::size_t k = 0; k + 1 < path.size(); ++k) node = cxGetCell(node, path[k]);
    replaceCell(node, path.back(), replacement);
    return doc;
}

// Paths into the example: the statement's right side, and its operator payload.
std::vector<std::size_t> const kRhs = {3, 1, 3, 3, 0, 1, 1};
// In order: the items, f, its payload, the statements, the first statement, its expressions, the
// right side, and the operator's payload {"TIMES", u, x}. kRhs is the same path without the last
// step.
std::vector<std::size_t> const kTimes = {3, 1, 3, 3, 0, 1, 1, 1};

TEST_F(Document, TheExampleDocumentReads) {
    Owned doc = own(example());
    pmir::Module* m = pmir::Cx::deserialize(*ctx, doc.get());
    EXPECT_EQ(m->asString(), "module m\n  var x: REAL\n  function f(u: REAL) -> (y: REAL)\n    y = u * x\n  end\nend\n");
}

// doc is a function rather than an array, so the list of cases holds no arrays and each test
// builds and destroys its own. what is the label shown on failure, id the expected error
// identifier.
struct BadCase {
    char const* what;
    std::function<cxArray*()> doc;
    char const* id;
};

class BadDocuments : public Document, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadDocuments, GiveTheirError) {
    // Built outside the checked call, so an error while making the document is not mistaken for
    // the reader's error.
    Owned doc = own(GetParam().doc());
    EXPECT_EQ(errorOf([&] { pmir::Cx::deserialize(*ctx, doc.get()); }), GetParam().id) << GetParam().what;
}

std::vector<BadCase> badCases() {
    using V = std::vector<std::size_t>;
    // Captures the path and the maker by value, because the returned function runs long after
    // badCases has returned.
    auto at = [](V path, std::function<cxArray*()> make) {
        return [path, make] { return exampleWith(path, make()); };
    };
    // The first entries build a whole document; those using at change one node of the example and
    // leave the rest valid, so the error comes from that node. {3, 0, 3, 1, 0}, for instance, is
    // the name REAL inside x's type. Serials 3 and 2 are also used for the wrong kind of item: a
    // known serial is still unresolved when it names a function where a variable is wanted, or the
    // reverse.
    return {
        {"no document", [] { return static_cast<cxArray*>(nullptr); }, "pmir:cx:InvalidNode"},
        {"a number", [] { return cxCreateDoubleScalar(1); }, "pmir:cx:InvalidNode"},
        {"an empty cell", [] { return cell({}); }, "pmir:cx:InvalidNode"},
        {"a variable at the top", [] { return variable("v", 1, real()); }, "pmir:cx:ModuleExpected"},
        {"a kind that is no text", [] { return cell({u64({1}), txt("m"), u64({1}), cell({})}); },
         "pmc:cx:StringValueExpected"},
        {"a short item", [] { return cell({txt("Module"), txt("m"), u64({1})}); }, "pmir:cx:InvalidNode"},
        {"a double serial", [] { return cell({txt("Module"), txt("m"), cxCreateDoubleScalar(1), cell({})}); },
         "pmir:cx:InvalidNode"},
        {"an invalid name", [] { return cell({txt("Module"), txt("1m"), u64({1}), cell({})}); },
         "pmir:scope:InvalidIdentifier"},
        {"an unknown item kind", at({3, 0, 0}, [] { return txt("Constant"); }), "pmir:cx:UnknownKind"},
        {"an empty kind name", at({3, 0, 0}, [] { return txt(""); }), "pmir:cx:UnknownKind"},
        {"an unknown type", at({3, 0, 3, 0}, [] { return txt("Tensor"); }), "pmir:cx:UnknownKind"},
        {"an unknown element type", at({3, 0, 3, 1, 0}, [] { return txt("COMPLEX"); }),
         "pmir:cx:UnknownElementType"},
        {"a function in a signature scope",
         at({3, 1, 3, 0, 0}, [] { return cell({txt("Function"), txt("h"), u64({9}),
                                               cell({cell({}), cell({}), cell({}), cell({})})}); }),
         "pmir:cx:InvalidNode"},
        {"a short function payload", at({3, 1, 3}, [] { return cell({cell({}), cell({})}); }),
         "pmir:cx:InvalidNode"},
        {"an unknown statement", at({3, 1, 3, 3, 0, 0}, [] { return txt("WhileStatement"); }),
         "pmir:cx:UnknownKind"},
        {"an unknown operator", at(kTimes, [] { return cell({txt("CROSS"), ref(4), ref(2)}); }),
         "pmir:cx:UnknownOperator"},
        {"operator index 30", at(kTimes, [] { return cell({txt("30"), ref(4), ref(2)}); }),
         "pmir:cx:UnknownOperator"},
        {"too many operands", at(kTimes, [] { return cell({txt("UMINUS"), ref(4), ref(2)}); }),
         "pmir:cx:InvalidNode"},
        {"too few operands", at(kTimes, [] { return cell({txt("TIMES"), ref(4)}); }), "pmir:cx:InvalidNode"},
        {"an unresolved serial", at(kTimes, [] { return cell({txt("TIMES"), ref(4), ref(77)}); }),
         "pmir:cx:UnresolvedSerial"},
        {"a function serial as a variable", at(kTimes, [] { return cell({txt("TIMES"), ref(4), ref(3)}); }),
         "pmir:cx:UnresolvedSerial"},
        {"a variable serial as a function",
         at(kRhs, [] { return cell({txt("FunctionRef"), cell({u64({2})})}); }), "pmir:cx:UnresolvedSerial"},
        {"a later item", at(kTimes, [] { return cell({txt("TIMES"), ref(4), ref(6)}); }),
         "pmir:cx:UnresolvedSerial"},
        {"a single-precision constant",
         at(kRhs, [] { return cell({txt("Constant"), cell({cxCreateNumericMatrix(1, 1, cxSINGLE_CLASS, cxREAL)})}); }),
         "pmir:cx:InvalidConstant"},
        {"a 1 x 2 constant", at(kRhs, [] { return cell({txt("Constant"), cell({cxCreateDoubleMatrix(1, 2, cxREAL)})}); }),
         "pmir:cx:InvalidConstant"},
        {"an inverted sub-matrix range",
         at(kRhs, [] { return cell({txt("SubMatrix"), cell({ref(2), u64({5, 2})})}); }), "pmir:cx:InvalidRange"},
        {"a sub-matrix pair of one", at(kRhs, [] { return cell({txt("SubMatrix"), cell({ref(2), u64({5})})}); }),
         "pmir:cx:InvalidNode"},
        {"a matrix type without its pair",
         at({3, 0, 3}, [] { return cell({txt("MatrixType"), cell({real()})}); }), "pmir:cx:InvalidNode"},
        {"a call with arguments of a callee that takes none",
         at(kRhs, [] { return cell({txt("FunctionCall"), cell({ref(2), ref(4)})}); }), "pmir:cx:InvalidNode"},
        {"a text serial", at({3, 0, 2}, [] { return txt("2"); }), "pmir:cx:InvalidNode"},
    };
}

// Each entry becomes a test of its own with a fresh fixture, so a module left by one read cannot
// cause a duplicate name in the next.
INSTANTIATE_TEST_SUITE_P(Cases, BadDocuments, ::testing::ValuesIn(badCases()));

// Unlike 77 in the cases above, serial 7 does occur in this document, as the input p of a type.
// The test shows that occurring somewhere is not enough to be referred to.
TEST_F(Document, SignatureTypeItemsAreNotReachableOutsideTheirType) {
    // fv's signature type holds an input of serial 7; a reference to 7 outside finds nothing.
    Owned doc = own(cell(
        {txt("Module"), txt("m"), u64({1}),
         cell({variable("fv", 2,
                        cell({txt("FunctionSignature"), cell({cell({variable("p", 7, real())}), cell({})})})),
               cell({txt("Function"), txt("f"), u64({3}),
                     cell({cell({}), cell({variable("y", 5, real())}), cell({}),
                           cell({cell({txt("AssignmentStatement"), cell({ref(5), ref(7)})})})})})})}));
    EXPECT_EQ(errorOf([&] { pmir::Cx::deserialize(*ctx, doc.get()); }), "pmir:cx:UnresolvedSerial");
}

TEST_F(Document, NestingIsBounded) {
    // UMINUS nested deeper than the reader takes.
    cxArray* e = ref(2);
    // Each pass hands the previous expression to a new operator node, so just the outermost one is
    // left to own. A pass adds two levels of cells, the node and its payload: 1200 passes give
    // 2400.
    for (int k = 0; k < 1200; ++k) e = cell({txt("Operator"), cell({txt("UMINUS"), e})});
    Owned doc = own(exampleWith(kRhs, e));
    EXPECT_EQ(errorOf([&] { pmir::Cx::deserialize(*ctx, doc.get()); }), "pmir:cx:TooDeep");

    // Named d, not m, so the result does not depend on what the failed read above left in ctx.
    pmir::Module& m = module(*ctx, "d");
    pmir::Function& f = withSignature(m.getModuleScope(), "f", {"a"}, {"y"});
    pmir::Expression x(f("a"));
    // Building the deep expression is not refused; the limit applies when it is written, just as
    // it does on reading.
    for (int k = 0; k < 1200; ++k) x = pmir::Expression(pmir::OpId::UNARY_MINUS, x);
    assign(f, pmir::Expression(f("y")), x);
    EXPECT_EQ(errorOf([&] { own(pmir::Cx::serialize(m)); }), "pmir:cx:TooDeep");
    // Well below the limit both ways.
    pmir::Module& n = module(*ctx, "ok");
    pmir::Function& g = withSignature(n.getModuleScope(), "g", {"a"}, {"y"});
    pmir::Expression z(g("a"));
    // 500 nested operators pass and 1200 fail, so the limit may move between these two without a
    // change here.
    for (int k = 0; k < 500; ++k) z = pmir::Expression(pmir::OpId::UNARY_MINUS, z);
    assign(g, pmir::Expression(g("y")), z);
    EXPECT_EQ(roundTrip(n).asString(), n.asString());
}

// Every cell of a document cut short by one, or one element replaced by a number or a text:
// an error or a module, never anything worse.
void eachCell(cxArray* node, std::vector<std::size_t>& path, std::vector<std::vector<std::size_t>>& out) {
    // Lists the path of each cell array, parents before children; texts and numbers are skipped.
    // The top has the empty path, and for a module the next one is {3}, its items, since cells 0
    // to 2 are a kind, a name and a serial.
    if (!cxIsCell(node)) return;
    out.push_back(path);
    for (std::size_t k = 0; k < cxGetNumberOfElements(node); ++k) {
        path.push_back(k);
        eachCell(cxGetCell(node, k), path, out);
        // Undoes the push, so the shared path is back to the node's own before the next child, and
        // empty again when the outermost call returns.
        path.pop_back();
    }
}

TEST_F(Document, MutatedAndTruncatedDocumentsFailCleanly) {
    pmir::Module& m = richModule(*ctx);
    Owned original = own(pmir::Cx::serialize(m));
    std::vector<std::vector<std::size_t>> cells;
    std::vector<std::size_t> path;
    eachCell(original.get(), path, cells);
    // Keeps the test from passing with hardly any mutations if the module or the walk came out too
    // small.
    ASSERT_GT(cells.size(), 100u);
    int errors = 0, reads = 0;
    // mutate changes a copy of the document, or gives a new one in its place.
    auto attempt = [&](std::function<cxArray*(cxArray*)> mutate) {
        // mutate receives a copy that it owns and returns the array to read. If it returns another
        // array, it has to destroy the copy itself.
        Owned doc = own(mutate(cxDuplicateArray(original.get())));
        // A new context for each attempt, since a read that succeeds takes the name rich and would
        // make the next one fail for that reason alone.
        pmir::Context* c = pmir::Context::create(env);
        try {
            pmir::Cx::deserialize(*c, doc.get());
            ++reads;
        } catch (pmu::Exception const&) {
            // Just the library's own exception type counts as an error; any other exception leaves
            // the lambda and fails the test.
            ++errors;
        }
        delete c;
    };
    auto nodeAt = [](cxArray* doc, std::vector<std::size_t> const& p) {
        // An empty path gives the document itself.
        for (std::size_t k : p) doc = cxGetCell(doc, k);
        return doc;
    };
    for (auto const& p : cells) {
        // Cut the cell short by its last element.
        attempt([&](cxArray* doc) {
            cxArray* node = nodeAt(doc, p);
            std::size_t const n = cxGetNumberOfElements(node);
            // An empty list has nothing to cut, so the copy is read unchanged.
            if (n == 0) return doc;
            cxArray* shorter = cxCreateCellMatrix(1, n - 1);
            // The kept elements are duplicated, because the old cell is destroyed later together
            // with its contents. With n = 4, elements 0 to 2 are copied.
            for (std::size_t k = 0; k + 1 < n; ++k) cxSetCell(shorter, k, cxDuplicateArray(cxGetCell(node, k)));
            // The top has no parent whose cell could be replaced, so the whole copy is destroyed
            // and the shorter cell takes its place.
            if (p.empty()) {
                cxDestroyArray(doc);
                return shorter;
            }
            // The parent's path is p without its last step. The call destroys the old cell, so
            // node must not be used after it.
            replaceCell(nodeAt(doc, std::vector<std::size_t>(p.begin(), p.end() - 1)), p.back(), shorter);
            return doc;
        });
        // Counts on the original, which is not modified; every attempt works on a new copy with
        // the same shape.
        for (std::size_t k = 0; k < cxGetNumberOfElements(nodeAt(original.get(), p)); ++k) {
            for (int what = 0; what < 3; ++what) {
                attempt([&](cxArray* doc) {
                    // Made anew in each attempt because the document takes it over. The three
                    // kinds are a double, a text that is also a valid kind name, and a serial that
                    // may or may not match an item.
                    cxArray* replacement = what == 0   ? cxCreateDoubleScalar(1)
                                           : what == 1 ? txt("Operator")
                                                       : u64({1});
                    replaceCell(nodeAt(doc, p), k, replacement);
                    return doc;
                });
            }
        }
    }
    // A loose lower bound instead of an exact count, so that richModule can grow without a change
    // here.
    EXPECT_GT(errors, 500);
    EXPECT_GT(reads, 0);  // some replacements leave a valid document (a name, a constant)
}

}  // namespace
