// The context: factory registration (the last one wins), builtin types, the global scope and
// errors that an environment fails to raise.
#include "IrTestSupport.hpp"
#include "corvex_standin/ut.hpp"
#include "ir/impl/ContextImpl.hpp"

using namespace pmir;
using pmir_test::IrTest;
using pmir_test::TestEnvironment;
namespace ut = corvex_standin::ut;

namespace {

class TaggedContext : public ContextImpl {
public:
    TaggedContext(RuntimeEnvironment const& env, int tag) : ContextImpl(env), tag(tag) {}
    int tag;
};

Context* makeFirst(RuntimeEnvironment const& env) { return new TaggedContext(env, 1); }
Context* makeSecond(RuntimeEnvironment const& env) { return new TaggedContext(env, 2); }

// Puts the library's own factory back whatever the test did.
class FactoryRegistration : public ::testing::Test {
protected:
    ~FactoryRegistration() override { Context::registerContextFactory(&ContextImpl::createContext); }
    TestEnvironment env;
};

// An environment whose error operation wrongly returns.
class ReturningEnvironment : public TestEnvironment {
public:
    void error(char const* id, pmu::string const&, pmu::string const&, pmu::string const&,
               pmu::string const&) const override {
        lastId = id;
    }
    mutable std::string lastId;
};

}  // namespace

TEST_F(FactoryRegistration, TheLastRegistrationWins) {
    EXPECT_TRUE(Context::registerContextFactory(&makeFirst));
    EXPECT_TRUE(Context::registerContextFactory(&makeSecond));
    EXPECT_FALSE(Context::registerContextFactory(nullptr));  // refused, the second stays
    Context* context = Context::create(env);
    ASSERT_NE(nullptr, dynamic_cast<TaggedContext*>(context));
    EXPECT_EQ(2, static_cast<TaggedContext*>(context)->tag);
    EXPECT_EQ(&env, &context->getRuntimeEnvironment());
    delete context;

    EXPECT_TRUE(Context::registerContextFactory(&makeFirst));
    context = Context::create(env);
    EXPECT_EQ(1, static_cast<TaggedContext*>(context)->tag);
    delete context;
}

TEST_F(IrTest, EachContextHasItsOwnBuiltinTypesAndGlobalScope) {
    TestEnvironment otherEnv;
    Context* other = Context::create(otherEnv);
    char const* names[] = {"LOGICAL", "REAL", "INTEGER", "UINTEGER", "STRING"};
    for (int id = 0; id < 5; ++id) {
        auto type = static_cast<pmu::DataTypeId::Type>(id);
        BuiltinType const& mine = ctx->getBuiltinType(type);
        EXPECT_EQ(type, mine.getType());
        EXPECT_EQ(TypeId::BUILTIN, mine.getTypeId());
        EXPECT_EQ(pmu::Dimension(1, 1), mine.getDimension());
        EXPECT_EQ(&mine, &mine.getBaseType());
        EXPECT_EQ(names[id], mine.asString());
        EXPECT_EQ(ctx, &mine.getContext());
        EXPECT_NE(&mine, &other->getBuiltinType(type));
        EXPECT_TRUE(mine.isEquivalent(other->getBuiltinType(type)));
        Type* clone = mine.clone(*other);
        EXPECT_EQ(other, &clone->getContext());
        EXPECT_TRUE(clone->isEquivalent(mine));
        delete clone;
    }
    EXPECT_FALSE(ctx->getBuiltinType(pmu::DataTypeId::REAL).isEquivalent(ctx->getBuiltinType(pmu::DataTypeId::INTEGER)));

    ut::clearAssertions();
    EXPECT_EQ(pmu::DataTypeId::LOGICAL, ctx->getBuiltinType(static_cast<pmu::DataTypeId::Type>(9)).getType());
    EXPECT_EQ(1u, ut::assertions().size());

    addModule("m");
    EXPECT_NE(nullptr, ctx->getGlobalScope().lookupGenericScopeItem("m"));
    EXPECT_EQ(nullptr, other->getGlobalScope().lookupGenericScopeItem("m"));
    delete other;
}

TEST_F(IrTest, MatrixTypesCompareByShapeAndElement) {
    MatrixType a(real(), pmu::Dimension(3, 2));
    MatrixType b(*ctx, real(), pmu::Dimension(3, 2));
    MatrixType c(real(), pmu::Dimension(2, 3));
    MatrixType d(builtin(pmu::DataTypeId::INTEGER), pmu::Dimension(3, 2));
    MatrixType nested(a, pmu::Dimension(3, 2));
    EXPECT_TRUE(a.isEquivalent(b));
    EXPECT_FALSE(a.isEquivalent(c));
    EXPECT_FALSE(a.isEquivalent(d));
    EXPECT_FALSE(a.isEquivalent(real()));
    EXPECT_FALSE(nested.isEquivalent(a));
    EXPECT_TRUE(nested.getBaseType().isEquivalent(a));
    EXPECT_EQ(TypeId::MATRIX, a.getTypeId());
    EXPECT_EQ(pmu::Dimension(3, 2), a.getDimension());

    TestEnvironment otherEnv;
    Context* other = Context::create(otherEnv);
    MatrixType* moved = nested.clone(*other);
    EXPECT_EQ(other, &moved->getContext());
    EXPECT_EQ(other, &moved->getBaseType().getContext());
    EXPECT_EQ(other, &moved->getBaseType().getBaseType().getContext());
    EXPECT_TRUE(moved->isEquivalent(nested));
    delete moved;
    delete other;
}

TEST(IrContext, AnErrorThatTheEnvironmentDoesNotRaiseIsThrownAnyway) {
    ReturningEnvironment env;
    Context* context = Context::create(env);
    Scope& global = context->getGlobalScope();
    std::string id;
    try {
        global.addGenericScopeItem(ScopeItemType::VARIABLE, "9lives");
    } catch (pmu::Exception const& e) {
        id = e.id();
    }
    EXPECT_EQ("pmir:scope:InvalidIdentifier", id);
    EXPECT_EQ("pmir:scope:InvalidIdentifier", env.lastId);
    EXPECT_EQ(0u, global.getNumItems());
    delete context;
}
