// The context: factory registration (the last one wins), builtin types, the global scope and
// errors that an environment fails to raise.
#include <cstdio>
#include <cstdlib>

#include "IrTestSupport.hpp"
#include "corvex_standin/ut.hpp"

using namespace pmir;
using pmir_test::IrTest;
using pmir_test::TestEnvironment;
namespace ut = corvex_standin::ut;

namespace {

// A context of the test's own over the public interface: the registration test asks only
// which factory made a context.
class TaggedContext : public Context {
public:
    TaggedContext(RuntimeEnvironment const& env, int tag) : tag(tag), fEnv(env) {}
    RuntimeEnvironment const& getRuntimeEnvironment() const override { return fEnv; }
    BuiltinType const& getBuiltinType(pmu::DataTypeId::Type) const override { std::abort(); }
    Scope& getGlobalScope() override { std::abort(); }
    Scope const& getGlobalScope() const override { std::abort(); }
    int const tag;

private:
    RuntimeEnvironment const& fEnv;
};

Context* makeFirst(RuntimeEnvironment const& env) { return new TaggedContext(env, 1); }
Context* makeSecond(RuntimeEnvironment const& env) { return new TaggedContext(env, 2); }

// The tag of the context that create makes now, 0 for one the test did not make.
int tagOfCreated(RuntimeEnvironment const& env) {
    Context* context = Context::create(env);
    auto* tagged = dynamic_cast<TaggedContext*>(context);
    int const tag =
        tagged != nullptr && &context->getRuntimeEnvironment() == &env ? tagged->tag : 0;
    delete context;
    return tag;
}

// The first step of the registrations that went wrong, null when none did.
char const* registerInTurn() {
    TestEnvironment env;
    if (!Context::registerContextFactory(&makeFirst)) return "the first factory was refused";
    if (!Context::registerContextFactory(&makeSecond)) return "the second factory was refused";
    if (Context::registerContextFactory(nullptr)) return "null was accepted";
    if (tagOfCreated(env) != 2) return "the second factory did not win";
    if (!Context::registerContextFactory(&makeFirst)) return "the first factory was refused again";
    if (tagOfCreated(env) != 1) return "a later registration did not replace the second";
    return nullptr;
}

// Runs the registrations and exits with 0 when they behaved, else with 1 after naming the step.
[[noreturn]] void registerInTurnAndExit() {
    char const* failure = registerInTurn();
    if (failure != nullptr) std::fprintf(stderr, "%s\n", failure);
    std::exit(failure == nullptr ? 0 : 1);
}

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

// The registrations run in a child process: the library's own factory cannot be put back.
TEST(IrContextFactoryDeathTest, TheLastRegistrationWins) {
    EXPECT_EXIT(registerInTurnAndExit(), ::testing::ExitedWithCode(0), "");
    // This process still has the library's factory.
    TestEnvironment env;
    Context* context = Context::create(env);
    EXPECT_EQ(nullptr, dynamic_cast<TaggedContext*>(context));
    EXPECT_EQ(&env, &context->getRuntimeEnvironment());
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
