// The kernel foundation: object base, context and its factory, object descriptors, name tables.
#include <cstring>

#include "KernelTest.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netkernel/foundation/impl/ContextImpl.hpp"
// Shares the equation method ids with the kernel.
#include "netsolver/netrtl/NeRtlEqInfo.h"

namespace netkernel_test {
namespace {

using network_engine::AccessType;
using network_engine::AuxilliaryData;
using network_engine::Base;
using network_engine::ClientData;
using network_engine::Context;
using network_engine::DataPropagation;
using network_engine::DynamicSystemMethodName;

// Appends its tag to a shared log when it dies.
struct Logged {
    // Not owned: the vector must outlive the object, so each test declares its log before it makes
    // anything that writes to it.
    std::vector<std::string>* log;
    std::string tag;
    void died() const { log->push_back(tag); }
};

class LoggedClientData : public ClientData, public Logged {
public:
    LoggedClientData(std::vector<std::string>& log, std::string tag) : Logged{&log, tag} {}
    // died() runs in the destructor body, before the Logged base is destroyed, so log and tag are
    // still usable. The same holds for the auxiliary data class below.
    ~LoggedClientData() override { died(); }
};

class LoggedAuxilliaryData : public AuxilliaryData, public Logged {
public:
    LoggedAuxilliaryData(std::vector<std::string>& log, std::string tag) : Logged{&log, tag} {}
    ~LoggedAuxilliaryData() override { died(); }
};

class Plain : public Base {
public:
    using Base::Base;
};

class FoundationTest : public KernelTest {};

TEST_F(FoundationTest, ClientDataIsReplacedOnceAndKeptForNullOrTheSamePointer) {
    std::vector<std::string> log;
    Plain* object = new Plain(context());
    EXPECT_EQ(nullptr, object->getGenericClientData());
    auto* first = new LoggedClientData(log, "first");
    object->attachClientData(first);
    object->attachClientData(nullptr);
    object->attachClientData(first);  // the attached pointer again: kept, not deleted
    EXPECT_EQ(first, object->getGenericClientData());
    EXPECT_TRUE(log.empty());
    auto* second = new LoggedClientData(log, "second");
    object->attachClientData(second);
    // Replacing deletes the old data at once: "first" is logged before the object itself is
    // destroyed.
    EXPECT_EQ(std::vector<std::string>{"first"}, log);
    EXPECT_EQ(second, object->getGenericClientData());
    Base::destroy(object);
    // The object owns what is attached last and deletes it on destruction. "first" appears once
    // only, so the earlier replacement left no pointer that is deleted again.
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), log);
}

// The client data is attached third but logged first, so its place does not depend on when it was
// attached. The auxiliary data keep their own order a1, a2, a3 around it.
TEST_F(FoundationTest, DestructionDeletesClientDataThenAuxiliaryDataInAttachmentOrder) {
    std::vector<std::string> log;
    Plain* object = new Plain(context());
    object->attachGenericAuxilliaryData(new LoggedAuxilliaryData(log, "a1"));
    object->attachGenericAuxilliaryData(new LoggedAuxilliaryData(log, "a2"));
    object->attachClientData(new LoggedClientData(log, "client"));
    object->attachGenericAuxilliaryData(new LoggedAuxilliaryData(log, "a3"));
    Base::destroy(object);
    EXPECT_EQ((std::vector<std::string>{"client", "a1", "a2", "a3"}), log);
    // Null is accepted by both destroy functions; these calls have no expectation and pass by
    // returning.
    Base::destroy(nullptr);
    AuxilliaryData::destroy(nullptr);
}

TEST_F(FoundationTest, GenericAuxiliaryDataDeletesItsObject) {
    std::vector<std::string> log;
    Plain* object = new Plain(context());
    object->attachGenericAuxilliaryData(
        new network_engine::GenericAuxilliaryData<ClientData>(new LoggedClientData(log, "held")));
    // A holder of a null object is legal: destroying it adds nothing to the log, which ends with
    // "held" alone.
    object->attachGenericAuxilliaryData(
        new network_engine::GenericAuxilliaryData<ClientData>(nullptr));
    Base::destroy(object);
    EXPECT_EQ(std::vector<std::string>{"held"}, log);
}

// Returns null so that the test can tell which factory ran: a non-null context cannot have come
// from here.
Context* otherFactory(network_engine::RuntimeEnvironment const&) { return nullptr; }

TEST_F(FoundationTest, TheFirstContextFactoryStays) {
    // The call reports true although the new factory does not take over, so the result does not
    // tell a caller that its factory is in use. The create call below shows that.
    EXPECT_TRUE(Context::registerContextFactory(&otherFactory));
    std::unique_ptr<Context> made(Context::create(t.env));
    ASSERT_NE(nullptr, made);
    EXPECT_NE(nullptr, dynamic_cast<network_engine::ContextImpl*>(made.get()));
}

TEST_F(FoundationTest, TheContextForwardsToItsEnvironment) {
    // Addresses are compared, not values: the context must hand out the environment's own objects,
    // not copies of them.
    EXPECT_EQ(t.data.get(), &context().getDataManagerContext());
    EXPECT_EQ(&t.data->getUnitContext(), &context().getUnitContext());
    EXPECT_EQ(&t.data->getTimeUnit(), &context().getTimeUnit());
    EXPECT_EQ("s", context().getTimeUnit().convertToString());
    EXPECT_EQ("ref", context().getReferenceNodeName());
    EXPECT_TRUE(context().isValidName("mass1"));
    EXPECT_FALSE(context().isValidName("1mass"));
    context().print("hello");
    EXPECT_EQ(std::vector<std::string>{"hello"}, t.env.printed);

    struct Count : network_engine::Functor {
        int runs = 0;
        void run() override { ++runs; }
    } count;
    // The functor has run exactly once by the time run returns, so callers may read its results
    // directly afterwards.
    context().run(count);
    EXPECT_EQ(1, count.runs);

    // The empty second and fourth arguments must arrive in their places; dropping them would shift
    // "c" to another position in the message.
    RaisedError e =
        raised([&] { context().error("network_engine:test:Failure", "a", "", "c", ""); });
    EXPECT_EQ("network_engine:test:Failure", e.id);
    EXPECT_EQ((std::vector<std::string>{"a", "", "c", ""}), e.args);
}

// An environment whose error returns: the context still does not return.
class ReturningEnvironment : public KernelEnvironment {
public:
    using KernelEnvironment::KernelEnvironment;
    // Does nothing and returns, unlike what callers of error rely on. The context has to leave the
    // call by itself in that case.
    void error(char const*, pmu::string const&, pmu::string const&, pmu::string const&,
               pmu::string const&) const override {}
};

TEST_F(FoundationTest, ErrorNeverReturnsEvenWhenTheEnvironmentDoes) {
    ReturningEnvironment env(*t.data);
    // Declared after env, so the context is destroyed first and never outlives the environment it
    // calls.
    std::unique_ptr<Context> made(Context::create(env));
    EXPECT_EQ("network_engine:test:Failure",
              errorOf([&] { made->error("network_engine:test:Failure", "", "", "", ""); }));
}

TEST_F(FoundationTest, DescriptorsAreDeletedOnTheLastRelease) {
    // Other descriptors may be alive already, so the test compares with this count instead of with
    // zero.
    int before = NamedObject::live();
    auto* d = new NamedObject(context(), "block");
    // A new descriptor starts with one reference and this call adds a second. The releases return
    // what is left, 1 and then 0, and at 0 the object is deleted, so d must not be used after
    // that.
    EXPECT_EQ(d, d->getGenericReference());
    EXPECT_EQ(1u, d->releaseReference());
    EXPECT_EQ(before + 1, NamedObject::live());
    EXPECT_EQ(0u, d->releaseReference());
    EXPECT_EQ(before, NamedObject::live());
}

TEST(NameTables, DataPropagationNames) {
    EXPECT_EQ("source", DataPropagation::toString(DataPropagation::SOURCE));
    EXPECT_EQ("blocks", DataPropagation::toString(DataPropagation::BLOCKS));
    // The function returns a reference to a lasting string, the same one on both calls, not to a
    // temporary.
    EXPECT_EQ(&DataPropagation::toString(DataPropagation::PROPAGATES),
              &DataPropagation::toString(DataPropagation::PROPAGATES));
    for (char const* text : {"PROPAGATES", "propagates", "ProPagates"})
        EXPECT_EQ(DataPropagation::PROPAGATES, DataPropagation::fromString(text)) << text;
    // Unknown text gives -1, which is no enumerator, hence the cast. "SOURCES" shows that the
    // whole text must match, not only its beginning.
    for (char const* text : {"", "none", "SOURCES"})
        EXPECT_EQ(-1, static_cast<int32_t>(DataPropagation::fromString(text))) << text;
}

TEST(NameTables, AccessNames) {
    EXPECT_STREQ("private", AccessType::name(AccessType::PRIVATE));
    EXPECT_STREQ("protected", AccessType::name(AccessType::PROTECTED));
    EXPECT_STREQ("public", AccessType::name(AccessType::PUBLIC));
    // Compares the pointers, so the name is one lasting string that is not built anew for each
    // call.
    EXPECT_EQ(AccessType::name(AccessType::PUBLIC), AccessType::name(AccessType::PUBLIC));
}

TEST(NameTables, DynamicSystemMethodNames) {
    DynamicSystemMethodName const* names = DynamicSystemMethodName::get();
    EXPECT_EQ(names, DynamicSystemMethodName::get());
    std::string all;
    // Walks the ids from 0 upwards and joins the names, each followed by a space. One string thus
    // fixes the names, their order and their number: adding, removing or moving a method id means
    // changing the expected text too.
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id)
        all += names->getName(static_cast<NeDsMethodIdTag>(id)).str() + " ";
    EXPECT_EQ(
        "S M1_I M1 M2_I M2 VMM2 DXM2_P DXM2 DUM2_P DUM2 DTM2_P DTM2 A_P A B_P B C_P C F VMF DXF_P "
        "DXF DUF_P DUF DTF_P DTF Y DXY_P DXY DUY_P DUY DTY_P DTY MODE ZC CACHE UPDATE ",
        all);
    EXPECT_EQ("C", names->getName(NE_DS_METHOD_C));
    EXPECT_EQ("UPDATE", names->getName(NE_DS_METHOD_UPDATE));
    // Lower-case names change letters only; digits and the underscore stay, as in DXM2_P and
    // dxm2_p.
    EXPECT_EQ("mode", names->getLowerName(NE_DS_METHOD_MODE));
    EXPECT_EQ("dxm2_p", names->getLowerName(NE_DS_METHOD_DXM2_P));
}

TEST(NameTables, EquationMethodIdsMatchTheRunTimeBlocks) {
    // Checked while compiling, because both sides exchange these ids as plain numbers: a
    // renumbered id stops the build here.
    static_assert(NE_EQ_M1 == 0 && NE_EQ_DF == 8 && NE_EQ_NUM_METHODS == 9, "equation ids");
    static_assert(NE_EQ_GROUP_ZC == 0 && NE_EQ_GROUP_UPDATE == 3, "group ids");
    static_assert(NE_EQ_PARAM_C1 == 0, "parameter id");
    NeEqMethodInput input{};
    // Byte offsets from the start of the struct. 0, 8 and 16 fix the order of the three members
    // and leave eight bytes for each of the first two, so a member put in between or a changed
    // size fails here.
    EXPECT_EQ(0u, reinterpret_cast<char*>(&input.values) - reinterpret_cast<char*>(&input));
    EXPECT_EQ(8u, reinterpret_cast<char*>(&input.modes) - reinterpret_cast<char*>(&input));
    EXPECT_EQ(16u, reinterpret_cast<char*>(&input.setupData) - reinterpret_cast<char*>(&input));
}

}  // namespace
}  // namespace netkernel_test
