// The static and dynamic array initialisers.
#include <cstring>
#include <memory>

#include "IrCgTestSupport.hpp"
#include "ircodegen/ArrayInitializer.hpp"

using namespace ircgtest;

namespace {

// Checks two builders that take array elements one by one and turn them into a variable on
// finish(). The static one stores the values as the variable's initial value, while the dynamic
// one appends one assignment per element to a function's control flow. Without elements, both give
// a null pointer instead of an array. The fixture supplies the context, types, scope and variable
// factory that both builders draw on; a dynamic builder also needs a node factory, hence a
// function that has already been created.
class Initializers : public IrCgTest {
public:
    Initializers()
        : c(pmir::Cg::createCgContext(*ctx)), types(*c),
          scope(CG::Scope::fromHandle(cg_scope_create(cg_ctx_global_scope(c), "tables", nullptr))), vars(*scope) {}
    ~Initializers() override { cg_ctx_destroy(c); }

    // The integer 0 named "NULL" as initial value of a pointer to the element type.
    void expectNullPointer(CG::Var* v, CG::Type* element) {
        EXPECT_EQ(types.pointerType(element), v->type());
        // The lines below dereference the initial value. A failed ASSERT leaves only this helper,
        // and the calling test goes on.
        ASSERT_NE(nullptr, v->initialValue());
        EXPECT_STREQ("NULL", v->initialValue()->name());
        EXPECT_EQ(0, v->initialValue()->integerValue());
    }

    // Owned by the fixture and destroyed in its destructor. The order of these members matters:
    // types and scope are built from c, and vars from scope.
    CG_Ctx* c;
    CG::TypeFactory types;
    CG::Scope* scope;
    CG::VarFactory vars;
};

}  // namespace

TEST_F(Initializers, AStaticTableHoldsItsElementsInOrder) {
    std::unique_ptr<pmir::StaticArrayInitializer> s(pmir::StaticArrayInitializer::create(vars, c, types.doubleType(), "gains"));
    double values[3] = {0.25, -1.0, 3.5};
    // add takes the address of an element, not its value.
    for (double const& v : values) s->add(&v);
    CG::Var* v = s->finish();
    EXPECT_STREQ("gains", v->name());
    // The length is not given in advance; the type with 3 elements follows from the number of add
    // calls.
    EXPECT_EQ(types.matrixType(types.doubleType(), 3), v->type());
    EXPECT_EQ(CG_FLAG_TABLE, v->flags());
    ASSERT_NE(nullptr, v->initialValue());
    // Compares the 24 raw bytes, which covers both the values and their order.
    EXPECT_EQ(0, std::memcmp(values, v->initialValue()->value()->data(), sizeof values));
    EXPECT_EQ(nullptr, v->initialValue()->name());
    EXPECT_EQ(scope, v->scope());
}

TEST_F(Initializers, AnEmptyTableIsANullPointerMarkedWhenStatic) {
    std::unique_ptr<pmir::StaticArrayInitializer> s(pmir::StaticArrayInitializer::create(vars, c, types.signedInt32Type(), "none"));
    s->setStatic();
    CG::Var* v = s->finish();
    expectNullPointer(v, types.signedInt32Type());
    // An exact comparison: the variable has the flag of a static one and not CG_FLAG_TABLE, which
    // the filled table above carries.
    EXPECT_EQ(CG_FLAG_EXPORT1, v->flags());

    CG::FcnBuilder fb(*scope, "fill", nullptr, false);
    CG::Fcn* f = fb.create();
    CG::NodeFactory nodes(f->cfg());
    std::unique_ptr<pmir::DynamicArrayInitializer> d(pmir::DynamicArrayInitializer::create(vars, nodes, types.doubleType(), "dyn"));
    CG::Var* dv = d->finish();
    expectNullPointer(dv, types.doubleType());
    // With no elements, no statement may be added to the function.
    EXPECT_EQ(0u, f->cfg().body().size());
}

TEST_F(Initializers, ADynamicTableIsFilledAtTheEndOfTheFunction) {
    std::unique_ptr<pmir::StaticArrayInitializer> sa(pmir::StaticArrayInitializer::create(vars, c, types.doubleType(), "a"));
    std::unique_ptr<pmir::StaticArrayInitializer> sb(pmir::StaticArrayInitializer::create(vars, c, types.doubleType(), "b"));
    double one = 1.0;
    sa->add(&one);
    sb->add(&one);
    CG::Var* a = sa->finish();
    CG::Var* b = sb->finish();
    CG::FcnBuilder fb(*scope, "fill", nullptr, false);
    CG::Fcn* f = fb.create();
    CG::NodeFactory nodes(f->cfg());
    CG::RegionFactory regions(nodes, nullptr);
    // A statement that is there beforehand shows that the assignments go to the end of the body
    // and not to its start.
    f->cfg().insert(f->cfg().endEdge(), regions.basicBlock(nodes.commentStmt("first")));
    CG::Type* element = types.pointerType(types.doubleType());
    std::unique_ptr<pmir::DynamicArrayInitializer> d(pmir::DynamicArrayInitializer::create(vars, nodes, element, "ptrs"));
    d->add(a);
    d->add(b);
    CG::Var* ptrs = d->finish();
    EXPECT_EQ(types.matrixType(element, 2), ptrs->type());
    CG::Block& body = f->cfg().body();
    // The comment plus one assignment for each of the two elements.
    ASSERT_EQ(3u, body.size());
    EXPECT_TRUE(CG::CommentStmt::isa(body.at(0)));
    for (std::size_t i = 0; i < 2; ++i) {
        // Each statement wraps its assignment: input 0 is the place ptrs[i], input 1 the value.
        CG::Node* assign = body.at(i + 1)->inData(0);
        ASSERT_TRUE(CG::AssignExpr::isa(assign));
        CG::Node* place = assign->inData(0);
        ASSERT_TRUE(CG::ElementPlaceExpr::isa(place));
        EXPECT_EQ(static_cast<long long>(i), static_cast<CG::ConstExpr*>(place->inData(1))->constant()->integerValue());
        EXPECT_EQ(ptrs, static_cast<CG::VarExpr*>(place->inData(0)->inData(0))->var());
        CG::Node* value = assign->inData(1);
        // a and b are arrays of one double while an element of ptrs is a pointer to double, so the
        // value needs a cast.
        ASSERT_TRUE(CG::CastExpr::isa(value));
        EXPECT_EQ(element, value->type());
        EXPECT_EQ(i == 0 ? a : b, static_cast<CG::VarExpr*>(value->inData(0)->inData(0))->var());
    }
}
