// The class-system stand-in: classes built on first lookup, dispatch as the host does it, the
// method factory's conversions, events and listeners, properties and the out-of-memory chain.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvex/qobs.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/script.hpp"
#include "corvex_standin/ut.hpp"

namespace {

using namespace qobs;
namespace sq = corvex_standin::qobs;

// ---- A small package of test classes -------------------------------------------------------

// The native object behind an instance of "qtest.Gauge".
struct Gauge {
    // These defaults matter to the tests: a setter call that must have no effect is checked by
    // finding level still at 0, and getSingles on an untouched gauge has an empty vector to
    // convert.
    bool flag = false;
    double level = 0;
    int32_t count = 0;
    std::vector<float> singles;
    std::vector<double> doubles;
    std::string label;

    // The accessors differ in form: getLevel is const while the other getters are not, setDoubles
    // takes its vector by const reference while setSingles takes it by value. GaugeInfo binds them
    // through createMethod, so the factory has to accept these member forms; making them uniform
    // would lose that coverage.
    bool getFlag() { return flag; }
    void setFlag(bool b) { flag = b; }
    double getLevel() const { return level; }
    void setLevel(double d) { level = d; }
    int32_t getCount() { return count; }
    void setCount(int32_t c) { count = c; }
    std::vector<float> getSingles() { return singles; }
    void setSingles(std::vector<float> v) { singles = v; }
    std::vector<double> getDoubles() { return doubles; }
    void setDoubles(const std::vector<double>& v) { doubles = v; }
    std::string getLabel() { return label; }
    void setLabel(std::string s) { label = s; }
};

// Counts the runs of GaugeInfo::initializeClass for the whole process and is not set back between
// tests, so a test has to compare it with a value read earlier.
int gInitializations = 0;
int gFreed = 0;
// Recorder, GaugeInfo::freeInstance and the Tmp class share this log. A test clears it after
// creating its instances, because the destructor of an Instance in an earlier test may have left a
// "free" behind. DialInfo::freeInstance adds no entry.
std::vector<std::string> gOrder;  // events and frees, in the order they happen

// A method that records how it was called and reports a fixed number of outputs.
class RecordingMethod : public COSMethodBase {
public:
    // The tag tells apart methods registered under the same name, since the name alone would not
    // show which one the dispatcher picked.
    RecordingMethod(const char* name, COSMethodSignature* s, std::string tag, uint32_t reports = 0,
                    bool isStaticMethod = false)
        : COSMethodBase(name, "", s), fTag(std::move(tag)), fReports(reports), fStatic(isStaticMethod) {}
    // Logs the tag and the input count, with the object counted as an input: "pick" called with a
    // gauge and two numbers gives "pick1/3". Only the output count is written; the output slots
    // are left untouched, so a nonzero fReports would announce words this method has not filled.
    void invoke(void*, uint32_t* nout, uint64_t*, int nin, uint64_t*) override {
        calls().push_back(fTag + "/" + std::to_string(nin));
        *nout = fReports;
    }
    bool isStatic() const override { return fStatic; }
    // The exact opposite of isStatic: a static method has no object to be selected by, so its
    // first input must not take part in the choice.
    bool isFirstArgDispatch() const override { return !fStatic; }
    // One list shared by the recording methods of all classes. Creating an Instance of
    // "qtest.Gauge" logs "ctor/0", so tests clear the list after their instances are made, unless
    // the constructor call is what they check.
    static std::vector<std::string>& calls() {
        static std::vector<std::string> c;
        return c;
    }

private:
    std::string fTag;
    uint32_t fReports;
    bool fStatic;
};

// Appends the types in the order given, which matters because dispatch checks the call's first
// input against the first input type. signature({me, "double scalar"}) declares an object followed
// by a number; an empty input list, as for the constructor, declares a method without inputs.
COSMethodSignature* signature(std::vector<const char*> inputs, std::vector<const char*> outputs = {}) {
    COSMethodSignature* s = COSMethodSignature::createMethodSignature();
    for (const char* i : inputs) s->addInputType(COSNameID(i));
    for (const char* o : outputs) s->addOutputType(COSNameID(o));
    return s;
}

// plus(a, b) of a gauge and a number, in either order: the gauge's level plus the number.
class PlusMethod : public COSMethodBase {
public:
    explicit PlusMethod(COSMethodSignature* s) : COSMethodBase("plus", "", s) {}
    // Both inputs are declared "any", so the words are read as host arrays and each is tested for
    // an object. With a level of 2, g + 1 adds 2 and 1 to give 3, and 10 + g adds 10 and 2 to give
    // 12; the order of the operands makes no difference.
    void invoke(void*, uint32_t* nout, uint64_t* outs, int nin, uint64_t* ins) override {
        double sum = 0;
        for (int k = 0; k < nin; ++k) {
            const cxArray* a = factory::arrayFromWord(ins[k]);
            COSInterfacePtr o = cosiGetArrayElement(a, 0);
            // The data word is asked for under the full name of the object's own class, so a Dial
            // works as well as a Gauge. The cast holds only for classes whose native object is a
            // Gauge. An input without an object element is read as a plain scalar.
            sum += o ? static_cast<Gauge*>(o->getDataWord(o->getClass()->getFullNameID()))->level : cxGetScalar(a);
        }
        // The sum travels in the word itself, so the caller gets no array to destroy.
        outs[0] = factory::wordFromDouble(sum);
        *nout = 1;
    }
};

// Describes the class to the class system: initializeClass registers the methods when the class is
// built, while allocateInstance and freeInstance make and release the Gauge behind one instance.
class GaugeInfo : public COSClassInfo {
public:
    const char* getName() const override { return "Gauge"; }
    bool isHandleClass() const override { return true; }
    // Runs during a class lookup, not when the package is added. The order of registration counts
    // for methods that share a name, because the first accepted one wins where the input count
    // does not decide.
    void initializeClass(COSClass* cls, COSClient*) override {
        ++gInitializations;
        using factory::createMethod;
        using Inv = factory::impl::Invoker;
        // The full name, used as the type of the first input. Dispatch then accepts an instance of
        // this class or of a subclass there and refuses a plain number.
        const char* me = "qtest.Gauge";
        // After the output type, the signature lists the input types starting with the object.
        // They must agree with the C++ member: createMethod throws COSMsgException on a mismatch,
        // which here would make the class build fail. Change a Gauge accessor and its signature
        // together.
        cls->addMethodInfo(createMethod("getFlag", Inv::createSignature("", "logical scalar", me), &Gauge::getFlag));
        cls->addMethodInfo(createMethod("setFlag", Inv::createSignature("", "void", me, "logical scalar"), &Gauge::setFlag));
        cls->addMethodInfo(createMethod("getLevel", Inv::createSignature("", "double scalar", me), &Gauge::getLevel));
        cls->addMethodInfo(createMethod("setLevel", Inv::createSignature("", "void", me, "double scalar"), &Gauge::setLevel));
        cls->addMethodInfo(createMethod("getCount", Inv::createSignature("", "int32 scalar", me), &Gauge::getCount));
        cls->addMethodInfo(createMethod("setCount", Inv::createSignature("", "void", me, "int32 scalar"), &Gauge::setCount));
        cls->addMethodInfo(createMethod("getSingles", Inv::createSignature("", "single vector", me), &Gauge::getSingles));
        cls->addMethodInfo(createMethod("setSingles", Inv::createSignature("", "void", me, "single vector"), &Gauge::setSingles));
        cls->addMethodInfo(createMethod("getDoubles", Inv::createSignature("", "double vector", me), &Gauge::getDoubles));
        cls->addMethodInfo(createMethod("setDoubles", Inv::createSignature("", "void", me, "double vector"), &Gauge::setDoubles));
        cls->addMethodInfo(createMethod("getLabel", Inv::createSignature("", "char vector", me), &Gauge::getLabel));
        cls->addMethodInfo(createMethod("setLabel", Inv::createSignature("", "void", me, "char vector"), &Gauge::setLabel));
        // Two methods of one name: by count, and two with identical signatures.
        cls->addMethodInfo(new RecordingMethod("pick", signature({me}), "pick1"));
        // A call with a gauge and one number matches this count and gets pick2. A call with a
        // gauge and two numbers matches neither count and falls back to pick1, which was added
        // first.
        cls->addMethodInfo(new RecordingMethod("pick", signature({me, "double scalar"}), "pick2"));
        // The twins accept the same calls, so only their order separates them; swapping these two
        // lines would make the dispatch test see twinB.
        cls->addMethodInfo(new RecordingMethod("twin", signature({me}), "twinA"));
        cls->addMethodInfo(new RecordingMethod("twin", signature({me}), "twinB"));
        cls->addMethodInfo(new RecordingMethod("anything", signature({"any"}), "any"));
        // Accepts a 1 x 1 object array of whatever class, whereas "any" above also lets a plain
        // number through.
        cls->addMethodInfo(new RecordingMethod("handled", signature({"handle scalar"}), "handle"));
        // The last two arguments mean no reported outputs and static, so a call with the lone
        // number 4.0 reaches the method without an object.
        cls->addMethodInfo(new RecordingMethod("make", signature({"double scalar"}, {me}), "static", 0, true));
        // The constructor reports no outputs.
        cls->addMethodInfo(new RecordingMethod("Gauge", signature({}, {me}), "ctor", 0));
        // The first type must be "any" and not the class name, because in 10 + g the first input
        // is a number.
        cls->addMethodInfo(new PlusMethod(signature({"any", "any"}, {"double scalar"})));
    }
    // The returned pointer is the instance's data word: getDataWord hands it out for the casts to
    // Gauge, and freeInstance gets it back to delete.
    void* allocateInstance(COSInterfacePtr) override { return new Gauge; }
    // The entry in gOrder lets a test prove that listeners of ObjectBeingDestroyed ran while the
    // native object still existed.
    void freeInstance(void* word) override {
        ++gFreed;
        gOrder.push_back("free");
        delete static_cast<Gauge*>(word);
    }
};

// "qtest.Dial" derives from "qtest.Gauge" and adds one property.
class DialInfo : public COSClassInfo {
public:
    const char* getName() const override { return "Dial"; }
    bool arePropertiesCaseInsensitive() const override { return true; }
    void initializeClass(COSClass* cls, COSClient*) override {
        // The superclass is given by its full name. Lookups on a Dial then reach the methods of
        // "qtest.Gauge", so findMethods("twin") finds two here although this class registers none.
        cls->addSuperclass(COSNameID("qtest.Gauge"), 1, 0);
        cls->addPropertyInfo(new LitProperty);
    }
    // The native object is again a Gauge. LitProperty, PlusMethod and Instance::gauge() cast the
    // word kept under "qtest.Dial" to Gauge, so another type here would break them.
    void* allocateInstance(COSInterfacePtr) override { return new Gauge; }
    void freeInstance(void* word) override { delete static_cast<Gauge*>(word); }

    // Exposes Gauge::flag as a property of type "on/off", whose native value is a bool. Host text
    // is turned into that bool by the data type, so the accessors below never see an array.
    struct LitProperty : COSPropertyInfo {
        LitProperty()
            : COSPropertyInfo("Lit", COSTypeRepository::getType("on/off"), 0, 0, 0xBCE, true, false,
                              "Lit PropInfo") {}
        Gauge* gauge(COSInterfacePtr o) {
            // The name is fixed, so this works for objects that hold a data word under
            // "qtest.Dial"; a plain Gauge has none under that name.
            return static_cast<Gauge*>(o->getDataWord(COSNameID("qtest.Dial")));
        }
        // Returns a new heap bool which the receiver has to release, the same form that the type's
        // fromArray produces and its freeValue takes back.
        void* getValue(COSInterfacePtr o) override { return new bool(gauge(o)->flag); }
        // The value is a bool that stays with the caller; it is copied into the flag and the
        // pointer is not kept. It is dereferenced without a check, so null must be stopped before
        // this call.
        void setValue(COSInterfacePtr o, const void* v) override {
            gauge(o)->flag = *static_cast<const bool*>(v);
        }
    };
};

class TestPackageInfo : public COSPackageInfo {
public:
    const char* getName() const override { return "qtest"; }
    // Only registers the class infos; neither class is built here. The order of the two calls is
    // the order in which getClassNames reports them.
    void initializePackage(COSPackage* p) override {
        package = p;
        p->addClassInfo(new GaugeInfo);
        p->addClassInfo(new DialInfo);
    }
    // Null until the package is added, after which the tests compare it with what the lookups
    // return.
    COSPackage* package = nullptr;
};

// May be called as often as needed: adding the same info again returns the package already
// registered. The info is static so that it outlives the single test that happens to add it first.
TestPackageInfo& packageInfo() {
    static TestPackageInfo info;
    COSPackage::addPackage(&info);
    return info;
}

// An instance of a class made through the dispatcher; the handle array is destroyed with it.
struct Instance {
    // The constructor method carries the bare class name, so the part after the last dot is cut
    // out: "qtest.Gauge" gives "Gauge". For a name without a dot, rfind gives npos, npos + 1 wraps
    // to 0 and the whole name is used.
    explicit Instance(const char* cls) {
        // Must come before the call, or the dispatcher would answer that the class is unknown.
        packageInfo();
        sq::InvokeResult r = sq::invoke(cls, std::string(cls).substr(std::string(cls).rfind('.') + 1), {});
        // Slot 0 holds the new object's array even though the constructor method reports 0
        // outputs, so the reported count is not consulted.
        handle = sq::arrayOf(r.outputs[0]);
        object = cosiGetArrayElement(handle, 0);
    }
    ~Instance() {
        // Some tests destroy the object themselves; the check prevents a second destroy. The
        // handle array is separate from the instance and has to be released in both cases.
        if (COSInterface::isLive(object)) object->destroy();
        cxDestroyArray(handle);
    }
    // Valid only while the object lives, because the Gauge is deleted together with it.
    Gauge* gauge() const { return static_cast<Gauge*>(object->getDataWord(object->getClass()->getFullNameID())); }
    uint64_t word() const { return sq::word(handle); }
    // Owned by this struct. The object pointer beside it is read once in the constructor and not
    // updated, so after destroy() it may only be passed to isLive.
    cxArray* handle;
    COSInterfacePtr object;
};

// ---- Packages and classes ------------------------------------------------------------------

TEST(Packages, ClassesAreBuiltOnceOnFirstLookup) {
    TestPackageInfo& info = packageInfo();
    ASSERT_NE(info.package, nullptr);
    EXPECT_EQ(COSPackage::getPackageInterface(COSNameID("qtest")), info.package);
    EXPECT_EQ(COSPackage::addPackage(&info), info.package);  // registered once
    EXPECT_EQ(info.package->getClassNames(), (std::vector<std::string>{"Gauge", "Dial"}));

    // Another test may have built the class already, so the lookups below add 0 or 1 to the
    // counter. Checking for exactly 1 would make the result depend on the order of the tests.
    int before = gInitializations;
    COSClass* gauge = COSClass::getClass(COSNameID("qtest.Gauge"));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(COSClass::getClass(COSNameID("qtest.Gauge")), gauge);
    // A package looks its classes up by bare name, COSClass::getClass by full name; both must lead
    // to the same class object.
    EXPECT_EQ(info.package->getClass(COSNameID("Gauge")), gauge);
    EXPECT_LE(gInitializations - before, 1);
    EXPECT_STREQ(gauge->getName(), "Gauge");
    EXPECT_EQ(gauge->getFullName(), "qtest.Gauge");
    EXPECT_EQ(gauge->getPackage(), info.package);
    ASSERT_NE(gauge->getClient(), nullptr);
    EXPECT_FALSE(gauge->getClient()->isPublic());
    EXPECT_TRUE(COSGetPublicClient()->isPublic());

    EXPECT_EQ(COSClass::getClass(COSNameID("qtest.Nothing")), nullptr);
    EXPECT_EQ(COSClass::getClass(COSNameID("nopackage.Gauge")), nullptr);
    EXPECT_EQ(info.package->addClassInfo(new GaugeInfo), false);  // the name is taken
}

TEST(Packages, SubclassesFindTheirSuperclassMethods) {
    packageInfo();
    COSClass* dial = COSClass::getClass(COSNameID("qtest.Dial"));
    ASSERT_NE(dial, nullptr);
    EXPECT_TRUE(dial->isA(COSNameID("qtest.Gauge")));
    EXPECT_TRUE(dial->isA(COSNameID("qtest.Dial")));
    // The relation runs one way: a superclass is not an instance of its subclass.
    EXPECT_FALSE(COSClass::getClass(COSNameID("qtest.Gauge"))->isA(COSNameID("qtest.Dial")));
    EXPECT_EQ(dial->findMethods("twin").size(), 2u);
    ASSERT_EQ(dial->getSuperclasses().size(), 1u);
    // Property names of this class are case-insensitive.
    EXPECT_NE(dial->findProperty("lit"), nullptr);
    EXPECT_EQ(COSClass::getClass(COSNameID("qtest.Gauge"))->findProperty("lit"), nullptr);
}

// A package whose class build runs out of memory on its second method info.
struct FailingInfo : COSClassInfo {
    const char* getName() const override { return "Brittle"; }
    void initializeClass(COSClass* cls, COSClient*) override {
        // Each new is one allocation that the test can make fail. The first method info therefore
        // already belongs to the half-built class when the second fails.
        cls->addMethodInfo(new RecordingMethod("a", signature({}), "a"));
        cls->addMethodInfo(new RecordingMethod("b", signature({}), "b"));
    }
};
struct FailingPackage : COSPackageInfo {
    const char* getName() const override { return "qbrittle"; }
    void initializePackage(COSPackage* p) override { p->addClassInfo(new FailingInfo); }
};

TEST(Packages, OutOfMemoryWhileBuildingLeavesNoClassAndALaterLookupRetries) {
    static FailingPackage info;
    COSPackage::addPackage(&info);
    // Counted after the package is added, so the comparison below covers nothing but the failed
    // class build.
    long blocks = corvex_standin::ut::liveBlocks();
    corvex_standin::ut::failAllocationAt(2);
    EXPECT_THROW(COSClass::getClass(COSNameID("qbrittle.Brittle")), COSOutOfMemoryException);
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), blocks);  // the first method info was freed
    // The injected failure is switched off before the retry, which must then build the class from
    // the start.
    corvex_standin::ut::failAllocationsFrom(0);
    COSClass* c = COSClass::getClass(COSNameID("qbrittle.Brittle"));
    ASSERT_NE(c, nullptr);
    // Exactly 2 shows that nothing of the failed attempt was kept; a leftover first method info
    // would give 3.
    EXPECT_EQ(c->getMethodInfos().size(), 2u);
    // The first removal succeeds and takes the class with it; the second finds no such package and
    // returns false.
    EXPECT_TRUE(COSPackage::removePackage(COSNameID("qbrittle")));
    EXPECT_EQ(COSClass::getClass(COSNameID("qbrittle.Brittle")), nullptr);
    EXPECT_FALSE(COSPackage::removePackage(COSNameID("qbrittle")));
}

TEST(OutOfMemory, TheExceptionChainAndItsHostError) {
    corvex_standin::ut::failAllocationAt(1);
    try {
        new RecordingMethod("m", signature({}), "m");
        FAIL() << "no exception";
    } catch (const Vantrell::System::InternalException& e) {
        // The exception is caught by reference to its base, so its dynamic type survives and the
        // casts can check each level of the chain down to COSOutOfMemoryException.
        EXPECT_NE(dynamic_cast<const COSException*>(&e), nullptr);
        const auto* msg = dynamic_cast<const COSMsgException*>(&e);
        ASSERT_NE(msg, nullptr);
        EXPECT_STREQ(msg->getId(), "qobs:OutOfMemory");
        EXPECT_EQ(e.getMessage(), "Out of memory.");
        EXPECT_NE(dynamic_cast<const COSOutOfMemoryException*>(&e), nullptr);
    }
    // Through the dispatcher it arrives as a host error.
    Instance g("qtest.Gauge");
    struct Thrower : COSClassInfo {
        const char* getName() const override { return "Thrower"; }
        void* allocateInstance(COSInterfacePtr) override { throw COSOutOfMemoryException(); }
    };
    // A top-level class has no package, so its full name and its bare name are both "Thrower".
    // That is why the call below passes the same text twice and still reaches the constructor
    // path.
    COSPackage::addTopLevelClassInfo(new Thrower);
    long instances = sq::liveInstances();
    EXPECT_EQ(corvex_standin::hostErrorId([] { sq::invoke("Thrower", "Thrower", {}); }), "qobs:OutOfMemory");
    // The failure strikes while the instance is being created, so the unchanged count shows that
    // no half-made instance stays registered.
    EXPECT_EQ(sq::liveInstances(), instances);
}

// ---- Dispatch ------------------------------------------------------------------------------

TEST(Dispatch, ConstructorCreatesTheInstanceFirstAndMayReportNoOutputs) {
    RecordingMethod::calls().clear();
    // Other tests can leave instances alive, so the checks work with differences from this count.
    long before = sq::liveInstances();
    {
        Instance g("qtest.Gauge");
        ASSERT_NE(g.object, nullptr);
        EXPECT_EQ(sq::liveInstances(), before + 1);
        EXPECT_STREQ(g.object->getClassName(), "qtest.Gauge");
        EXPECT_NE(g.gauge(), nullptr);
        EXPECT_EQ(RecordingMethod::calls(), (std::vector<std::string>{"ctor/0"}));
    }
    // The end of the block ran the destructor of g, which destroyed the instance.
    EXPECT_EQ(sq::liveInstances(), before);
}

TEST(Dispatch, ChoosesByInputCountThenTheFirstAccepted) {
    Instance g("qtest.Gauge");
    RecordingMethod::calls().clear();
    sq::invoke("qtest.Gauge", "pick", {g.word()});
    sq::invoke("qtest.Gauge", "pick", {g.word(), sq::word(2.0)});
    sq::invoke("qtest.Gauge", "pick", {g.word(), sq::word(2.0), sq::word(3.0)});  // none fits: the first
    sq::invoke("qtest.Gauge", "twin", {g.word()});
    EXPECT_EQ(RecordingMethod::calls(),
              (std::vector<std::string>{"pick1/1", "pick2/2", "pick1/3", "twinA/1"}));
}

TEST(Dispatch, FirstArgumentMustBeOfTheDeclaredClass) {
    Instance g("qtest.Gauge");
    Instance d("qtest.Dial");  // a subclass is accepted
    cxArray* number = cxCreateDoubleScalar(1);
    RecordingMethod::calls().clear();
    sq::invoke("qtest.Gauge", "pick", {d.word()});
    // The same method as in the call before, this time looked up from the subclass, which has no
    // "pick" of its own and falls through to its superclass.
    sq::invoke("qtest.Dial", "pick", {d.word()});
    sq::invoke("qtest.Gauge", "anything", {sq::word(number)});
    sq::invoke("qtest.Gauge", "handled", {g.word()});
    sq::invoke("qtest.Gauge", "make", {sq::word(4.0)});  // static: no object
    EXPECT_EQ(RecordingMethod::calls(),
              (std::vector<std::string>{"pick1/1", "pick1/1", "any/1", "handle/1", "static/1"}));
    EXPECT_EQ(corvex_standin::hostErrorId([&] { sq::invoke("qtest.Gauge", "pick", {sq::word(number)}); }),
              "qobs:dispatch:NoSuchMethod");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { sq::invoke("qtest.Gauge", "handled", {sq::word(number)}); }),
              "qobs:dispatch:NoSuchMethod");
    // Without inputs there is no first argument to accept, so even the fallback to the first
    // accepted method finds nothing.
    EXPECT_EQ(corvex_standin::hostErrorId([&] { sq::invoke("qtest.Gauge", "pick", {}); }),
              "qobs:dispatch:NoSuchMethod");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { sq::invoke("qtest.Gauge", "nothing", {g.word()}); }),
              "qobs:dispatch:NoSuchMethod");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { sq::invoke("qtest.Nope", "x", {}); }),
              "qobs:dispatch:UnknownClass");
    cxDestroyArray(number);
}

// ---- Conversions of the method factory -----------------------------------------------------

TEST(Conversions, ScalarsTravelByValue) {
    Instance g("qtest.Gauge");
    sq::invoke("qtest.Gauge", "setFlag", {g.word(), sq::word(true)});
    sq::invoke("qtest.Gauge", "setLevel", {g.word(), sq::word(-2.5)});
    // The explicit int32_t selects the matching word overload; a plain 7.0 would be packed as a
    // double.
    sq::invoke("qtest.Gauge", "setCount", {g.word(), sq::word(int32_t{-7})});
    EXPECT_TRUE(g.gauge()->flag);
    EXPECT_EQ(g.gauge()->level, -2.5);
    EXPECT_EQ(g.gauge()->count, -7);

    sq::InvokeResult flag = sq::invoke("qtest.Gauge", "getFlag", {g.word()});
    sq::InvokeResult level = sq::invoke("qtest.Gauge", "getLevel", {g.word()});
    sq::InvokeResult count = sq::invoke("qtest.Gauge", "getCount", {g.word()});
    EXPECT_EQ(flag.count, 1u);
    EXPECT_EQ(flag.outputs[0], 1u);
    EXPECT_EQ(factory::doubleFromWord(level.outputs[0]), -2.5);
    // As an int32, -7 is 0xFFFFFFF9. Its sign bit is copied into the upper half, which gives
    // 0xFFFFFFFFFFFFFFF9.
    EXPECT_EQ(count.outputs[0], 0xFFFFFFFFFFFFFFF9ull);  // sign-extended
    // The upper half is zero here and the result is still -7, so reading a word back uses its low
    // 32 bits alone.
    EXPECT_EQ(factory::int32FromWord(0x00000000FFFFFFF9ull), -7);
}

TEST(Conversions, VectorsAndTextTravelAsHostArrays) {
    Instance g("qtest.Gauge");
    cxArray* singles = cxCreateNumericMatrix(1, 3, cxSINGLE_CLASS, cxREAL);
    float* s = static_cast<float*>(cxGetData(singles));
    s[0] = 1.5f, s[1] = -2, s[2] = 8;
    cxArray* doubles = cxCreateDoubleMatrix(1, 2, cxREAL);
    cxGetPr(doubles)[0] = 3, cxGetPr(doubles)[1] = 4;
    cxArray* text = cxCreateString("bearing");
    // The word carries the array's address. The setters fill vectors and a string of the gauge,
    // while the input arrays remain the test's and are destroyed at its end.
    sq::invoke("qtest.Gauge", "setSingles", {g.word(), sq::word(singles)});
    sq::invoke("qtest.Gauge", "setDoubles", {g.word(), sq::word(doubles)});
    sq::invoke("qtest.Gauge", "setLabel", {g.word(), sq::word(text)});
    EXPECT_EQ(g.gauge()->singles, (std::vector<float>{1.5f, -2, 8}));
    EXPECT_EQ(g.gauge()->doubles, (std::vector<double>{3, 4}));
    EXPECT_EQ(g.gauge()->label, "bearing");

    sq::InvokeResult rs = sq::invoke("qtest.Gauge", "getSingles", {g.word()});
    ASSERT_EQ(rs.count, 1u);
    // An array returned in an output slot belongs to the caller, so this one and the label's are
    // destroyed below.
    cxArray* back = sq::arrayOf(rs.outputs[0]);
    EXPECT_TRUE(cxIsSingle(back));
    EXPECT_EQ(cxGetM(back), 1u);
    EXPECT_EQ(cxGetN(back), 3u);
    EXPECT_EQ(static_cast<float*>(cxGetData(back))[0], 1.5f);
    sq::InvokeResult rt = sq::invoke("qtest.Gauge", "getLabel", {g.word()});
    EXPECT_EQ(factory::charVectorFromWord(rt.outputs[0]), "bearing");
    cxDestroyArray(back);
    cxDestroyArray(sq::arrayOf(rt.outputs[0]));

    // A double array where singles are declared gives an empty vector; an empty vector gives
    // no array.
    sq::invoke("qtest.Gauge", "setSingles", {g.word(), sq::word(doubles)});
    EXPECT_TRUE(g.gauge()->singles.empty());
    sq::InvokeResult none = sq::invoke("qtest.Gauge", "getSingles", {g.word()});
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.outputs[0], 0u);
    for (cxArray* a : {singles, doubles, text}) cxDestroyArray(a);
}

TEST(Conversions, AMemberCallWithAnotherObjectOrCountDoesNothing) {
    Instance g("qtest.Gauge");
    COSClass* cls = COSClass::getClass(COSNameID("qtest.Gauge"));
    // Takes the method info and calls it directly, because the dispatcher would refuse these
    // objects before the factory's own checks could run.
    COSMethodInfo* setLevel = cls->findMethods("setLevel").at(0);
    cxArray* number = cxCreateDoubleScalar(5);
    uint64_t outs[1] = {0};
    // Starts at a value the method would not report, so that the 0 afterwards proves it was
    // written.
    uint32_t nout = 9;
    uint64_t tooFew[1] = {g.word()};
    setLevel->invoke(nullptr, &nout, outs, 1, tooFew);
    EXPECT_EQ(nout, 0u);
    uint64_t notAnObject[2] = {sq::word(number), sq::word(5.0)};
    setLevel->invoke(nullptr, &nout, outs, 2, notAnObject);
    // An address at which no host array exists; the call has to turn it down without reading it as
    // an array.
    uint64_t dangling[2] = {0x10, sq::word(5.0)};
    setLevel->invoke(nullptr, &nout, outs, 2, dangling);
    EXPECT_EQ(g.gauge()->level, 0);
    cxDestroyArray(number);
}

TEST(Conversions, TheFactoryRefusesASignatureThatDoesNotDeclareTheMember) {
    using Inv = factory::impl::Invoker;
    // The member takes a double but the signature declares an int32 scalar. The second case
    // declares "void" for a getter that returns a double. Both are refused when the method is
    // created, not at the first call.
    EXPECT_THROW(factory::createMethod("setLevel", Inv::createSignature("", "void", "qtest.Gauge", "int32 scalar"),
                                       &Gauge::setLevel),
                 COSMsgException);
    EXPECT_THROW(factory::createMethod("getLevel", Inv::createSignature("", "void", "qtest.Gauge"), &Gauge::getLevel),
                 COSMsgException);
    COSMethodSignature* s = Inv::createSignature("level", "double scalar", "qtest.Gauge");
    // The object is the one input, and createSignature has named it "object" by itself.
    EXPECT_EQ(s->getInputCount(), 1);
    EXPECT_STREQ(s->getInputName(0), "object");
    EXPECT_STREQ(s->getOutputTypeName(0).getName(), "double scalar");
    // Index 3 lies beyond the single output and gives an empty id, not an error.
    EXPECT_TRUE(s->getOutputTypeName(3).isEmpty());
    // This signature was not given to a method, so the test releases it itself.
    s->release();
}

// ---- Events, listeners and destruction -----------------------------------------------------

struct Recorder : COSListenerOp {
    // Inside the initializers, tag and also mean the parameters, which are moved into the members
    // of the same name.
    explicit Recorder(std::string tag, std::function<void()> also = {}) : tag(std::move(tag)), also(std::move(also)) {}
    void operator()(const COSEventData& e) override {
        // An event "Changed" heard by tag "first" gives "first:Changed"; ":null" is added if the
        // event has no source. The entry is written before the callback runs, so the log keeps its
        // order even if the callback detaches or deletes listeners.
        gOrder.push_back(tag + ":" + e.event.getName() + (e.source ? "" : ":null"));
        if (also) also();
    }
    std::string tag;
    std::function<void()> also;
};

TEST(Events, ObjectBeingDestroyedFiresBeforeTheInstanceIsFreed) {
    Instance g("qtest.Gauge");
    gOrder.clear();
    COSListener listener(new Recorder("a"));
    g.object->attachListener(COSNameID("ObjectBeingDestroyed"), &listener);
    g.object->attachListener(COSNameID("ObjectBeingDestroyed"), &listener);  // once only
    EXPECT_EQ(listener.attachmentCount(), 1u);
    g.object->destroy();
    // The listener is told first and the Gauge freed second, so a listener can still use the
    // native object.
    EXPECT_EQ(gOrder, (std::vector<std::string>{"a:ObjectBeingDestroyed", "free"}));
    EXPECT_EQ(listener.attachmentCount(), 0u);
    // The handle array outlives the instance, and its element now reads as null.
    EXPECT_EQ(cosiGetArrayElement(g.handle, 0), nullptr);  // no dangling element
}

TEST(Events, ListenersDetachedOrDeletedDuringFiringAreSkipped) {
    Instance g("qtest.Gauge");
    COSNameID ev("Changed");
    gOrder.clear();
    // On the heap so that the callback of another listener can delete it in the middle of the
    // firing.
    auto* doomed = new COSListener(new Recorder("doomed"));
    COSListener second(new Recorder("second"));
    COSListener first(new Recorder("first", [&] {
        delete doomed;  // detaches itself
        doomed = nullptr;
        g.object->detachListener(ev, &second);
    }));
    // Listeners are called in the order attached. This one runs first and removes the other two
    // before their turn, so a firing loop that kept a plain copy of the list would call a deleted
    // listener.
    g.object->attachListener(ev, &first);
    g.object->attachListener(ev, doomed);
    g.object->attachListener(ev, &second);
    g.object->fireEvent(ev);
    EXPECT_EQ(gOrder, (std::vector<std::string>{"first:Changed"}));
    EXPECT_FALSE(g.object->hasListener(ev, &second));
}

TEST(Events, ADeletedListenerNeverHearsOfItsSource) {
    Instance g("qtest.Gauge");
    gOrder.clear();
    {
        COSListener gone(new Recorder("gone"));
        g.object->attachListener(COSNameID("ObjectBeingDestroyed"), &gone);
    }
    g.object->destroy();
    EXPECT_EQ(gOrder, (std::vector<std::string>{"free"}));
}

TEST(Events, RemovingAPackageDestroysItsInstances) {
    struct Tmp : COSClassInfo {
        const char* getName() const override { return "Tmp"; }
        void* allocateInstance(COSInterfacePtr) override { return new int(3); }
        void freeInstance(void* w) override {
            gOrder.push_back("tmpfree");
            delete static_cast<int*>(w);
        }
    };
    struct TmpPackage : COSPackageInfo {
        const char* getName() const override { return "qtmp"; }
        void initializePackage(COSPackage* p) override { p->addClassInfo(new Tmp); }
    } info;
    // The info is a local of this test, which is sound because the package is removed again before
    // the test ends.
    COSPackage::addPackage(&info);
    // Created directly from the class, so there is no handle array and nothing but the package's
    // removal ends the instance.
    COSInterfacePtr i = COSClass::getClass(COSNameID("qtmp.Tmp"))->createInstance();
    gOrder.clear();
    COSListener l(new Recorder("l"));
    i->attachListener(COSNameID("ObjectBeingDestroyed"), &l);
    EXPECT_TRUE(COSPackage::removePackage(COSNameID("qtmp")));
    EXPECT_EQ(gOrder, (std::vector<std::string>{"l:ObjectBeingDestroyed", "tmpfree"}));
    // The instance is gone, so the pointer serves only as an address to ask about.
    EXPECT_FALSE(COSInterface::isLive(i));
}

// ---- Data types, conversions and properties ------------------------------------------------

TEST(Types, OnOffValuesAndTheStringConversions) {
    COSDataType* onoff = COSTypeRepository::getType("on/off");
    ASSERT_NE(onoff, nullptr);
    cxArray* on = cxCreateString("on");
    void* v = onoff->fromArray(on);
    EXPECT_TRUE(*static_cast<bool*>(v));
    cxArray* back = onoff->toArray(v);
    char text[8];
    cxGetString(back, text, sizeof text);
    EXPECT_STREQ(text, "on");
    cxArray* bad = cxCreateString("maybe");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { onoff->fromArray(bad); }), "qobs:types:NotOnOff");
    // The value came from the type's fromArray and goes back through the same type.
    onoff->freeValue(v);
    for (cxArray* a : {on, back, bad}) cxDestroyArray(a);

    const COSTypeConversion* toBool = COSTypeRepository::getConversion("string", "bool");
    const COSTypeConversion* toOnOff = COSTypeRepository::getConversion("string", "on/off");
    ASSERT_NE(toBool, nullptr);
    ASSERT_NE(toOnOff, nullptr);
    std::string off = "off", yes = "true";
    // convert takes the address of a std::string and returns a new bool as void*; the unique_ptr
    // takes over its release.
    std::unique_ptr<bool> a(static_cast<bool*>(toBool->convert(&off)));
    std::unique_ptr<bool> b(static_cast<bool*>(toBool->convert(&yes)));
    std::unique_ptr<bool> c(static_cast<bool*>(toOnOff->convert(&off)));
    EXPECT_FALSE(*a);
    EXPECT_TRUE(*b);
    EXPECT_FALSE(*c);
    // The two conversions differ: "true" is a valid bool text but not a valid "on/off" text.
    EXPECT_THROW(toOnOff->convert(&yes), COSMsgException);

    sq::removeConversion("string", "bool");
    EXPECT_EQ(COSTypeRepository::getConversion("string", "bool"), nullptr);
    EXPECT_NE(COSTypeRepository::getConversion("string", "on/off"), nullptr);
    // The repository is shared by the whole process, so the removed conversion has to be put back
    // for later tests.
    sq::reset();
    EXPECT_NE(COSTypeRepository::getConversion("string", "bool"), nullptr);
}

TEST(Properties, SetAndGetByNameWithHostArrays) {
    Instance d("qtest.Dial");
    cxArray* on = cxCreateString("on");
    sq::setProperty(d.object, "LIT", on);
    // The text "on" became a bool through the property's type and reached the flag through
    // LitProperty::setValue.
    EXPECT_TRUE(d.gauge()->flag);
    cxArray* v = sq::getProperty(d.object, "lit");
    char text[8];
    cxGetString(v, text, sizeof text);
    EXPECT_STREQ(text, "on");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { sq::setProperty(d.object, "Dim", on); }),
              "qobs:property:UnknownProperty");
    EXPECT_EQ(sq::getFactoryValue(d.object->getClass(), "Lit"), nullptr);
    COSPropertyInfo* lit = d.object->findProperty("Lit");
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->getAttributes(), 0xBCEu);
    EXPECT_STREQ(lit->getDescription(), "Lit PropInfo");
    // LitProperty::setValue would dereference the null, so COSInterface::setProperty has to throw
    // before calling it.
    EXPECT_THROW(d.object->setProperty(COSGetPublicClient(), lit, nullptr), COSMsgException);
    cxDestroyArray(on);
    cxDestroyArray(v);
}

TEST(Names, InternedIdsCompareByText) {
    EXPECT_EQ(COSNameID("abc"), COSDictionary::getNameID("abc"));
    EXPECT_NE(COSNameID("abc"), COSNameID("abd"));
    EXPECT_TRUE(COSNameID(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_STREQ(COSNameID(std::string("x.y")).getName(), "x.y");
}

// ---- Host-language code

// What a script prints, then its error's id.
std::string runScript(const std::string& code) {
    // The scripts name the classes by text, so the package must be registered before the first one
    // runs.
    packageInfo();
    corvex_standin::ut::clearCapturedOutput();
    corvex_standin::ut::captureOutput(true);
    std::string error;
    try {
        corvex_standin::interp::runText(code, "qobs_script.m");
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        error = "ERROR " + e.GetIdentifier();
    }
    corvex_standin::ut::captureOutput(false);
    // Text printed before an error is kept and the error's id follows it, so a case can check
    // both.
    return corvex_standin::ut::capturedOutput() + error;
}

struct ScriptCase {
    const char* what;
    const char* code;
    // Compared exactly, with the padding and final newline of disp; an error line has no newline.
    const char* expected;
};

TEST(HostLanguage, ScriptsConstructCallAndDispatchToTheClasses) {
    // In the first case the script's 7 is a double, yet getCount yields an int32. In the second,
    // getSingles has no array to return for its empty vector and the script sees a 0 x 0 value.
    // g.setLevel() passes the object alone and is refused, whereas sq::invoke would fall back to
    // the first accepted method.
    const ScriptCase cases[] = {
        {"both call forms, scalars by value", "g = qtest.Gauge();\ng.setLevel(2.5);\ndisp(g.getLevel())\nsetCount(g, 7);\n"
                                              "c = getCount(g);\ndisp(class(c))\ndisp(c)\ng.setFlag(true);\ndisp(getFlag(g))",
         "    2.5000\nint32\n  7\n   1\n"},
        {"texts and vectors as host arrays", "g = qtest.Gauge;\ng.setLabel('tag');\ndisp(g.getLabel())\n"
                                             "g.setDoubles([1 2 3]);\ndisp(sum(g.getDoubles()))\ndisp(size(g.getSingles()))",
         "tag\n     6\n     0     0\n"},
        {"properties of a subclass, its superclass's methods", "d = qtest.Dial();\nd.Lit = 'on';\ndisp(d.lit)\nd.setLevel(4);\n"
                                                               "disp(d.getLevel())",
         "on\n     4\n"},
        {"an operator with the object on either side", "g = qtest.Gauge();\ng.setLevel(2);\ndisp(g + 1)\ndisp(10 + g)",
         "     3\n    12\n"},
        {"no such member", "g = qtest.Gauge();\ng.nothing(1)", "ERROR Corvex:interp:UnknownProperty"},
        {"too few inputs for the method", "g = qtest.Gauge();\ng.setLevel()", "ERROR qobs:dispatch:NoSuchMethod"},
        {"an input of the wrong type", "g = qtest.Gauge();\ng.setLevel('high')", "ERROR qobs:dispatch:WrongInput"},
        {"no such property", "d = qtest.Dial();\nd.Dim = 1;", "ERROR Corvex:interp:UnknownProperty"},
    };
    const long live = sq::liveInstances();
    for (const ScriptCase& c : cases) EXPECT_EQ(runScript(c.code), c.expected) << c.what;
    // Instances of handle classes live on after the script, as the host keeps them.
    EXPECT_GT(sq::liveInstances(), live);
}

}  // namespace
