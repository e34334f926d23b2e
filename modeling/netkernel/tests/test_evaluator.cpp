// The dynamic-system object: its construction and teardown as the runtime methods see them,
// its reference count, record, tables and callbacks, the size checks of the method outputs,
// the IR builder, and the spring-mass-damper network evaluated and emitted as IR.
#include "EvalTest.hpp"
#include "NetworkTest.hpp"
#include "netkernel/eval/impl/EquationMethods.hpp"
#include "netkernel/eval/impl/PatternMethods.hpp"

namespace netkernel_test {
namespace {

using Doubles = std::vector<double>;
using Ints = std::vector<int32_t>;

Row row(std::vector<double> c, double offset = 0.0, double mass = 0.0) {
    Row r;
    r.c = std::move(c);
    r.offset = offset;
    r.mass = mass;
    return r;
}

// Logs its destruction: attached to an equation system, it shows when the system goes.
struct DeletionLog : AuxilliaryData {
    DeletionLog(std::vector<std::string>& log, std::string text) : fLog(log), fText(text) {}
    ~DeletionLog() override { fLog.push_back(fText); }
    std::vector<std::string>& fLog;
    std::string fText;
};

// A group set-up that logs when its data are handed back.
class LoggedSetup : public EquationGroupSetup {
public:
    explicit LoggedSetup(std::vector<std::string>& log) : fLog(log) {}
    void* createSetupData() override { return this; }
    void releaseSetupData(void*) override { fLog.push_back("set-up data released"); }

private:
    std::vector<std::string>& fLog;
};

// Wraps the method the id's own creator makes (a stub without one) and logs what the
// Evaluator does with it.
std::vector<std::string>* gLog = nullptr;
RuntimeMethodFactory::Creator gOriginal[NE_DS_NUM_METHODS];

class LoggedMethod : public RuntimeMethod {
public:
    LoggedMethod(Evaluator& evaluator, int id)
        : RuntimeMethod(evaluator),
          fId(id),
          fInner(gOriginal[id] ? gOriginal[id](evaluator)
                               : new StubRuntimeMethod(evaluator, NeDsMethodIdTag(id))) {
        log("create");
    }
    ~LoggedMethod() override {
        log("delete");
        Base::destroy(fInner);
    }
    void initialize() override {
        // Every method exists by now.
        for (int k = 0; k < NE_DS_NUM_METHODS; ++k) (void)getEvaluator().getMethod(k);
        log("initialize");
        fInner->initialize();
    }
    void finalize() override {
        // The record is complete by now.
        NeDynamicSystem const* record = getEvaluator().getRecord();
        bool complete = Evaluator::getOwner(record) == &getEvaluator() &&
                        record->mEquationData && record->mReleaseReference;
        log(complete ? "finalize" : "finalize before the record is complete");
        fInner->finalize();
    }
    int evaluate(void* output) override { return fInner->evaluate(output); }
    void* createOutput(NeAllocator* allocator) const override {
        return fInner->createOutput(allocator);
    }
    void visitOutputs(MethodOutputVisitor& visitor) const override {
        fInner->visitOutputs(visitor);
    }
    bool hasOutput() const override { return fInner->hasOutput(); }
    void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const override {
        fInner->emitIr(target, info);
    }
    void appendSizeFields(SizeFieldList& sizes) const override { fInner->appendSizeFields(sizes); }

private:
    void log(char const* what) { gLog->push_back(std::string(what) + " " + std::to_string(fId)); }

    int fId;
    RuntimeMethod* fInner;
};

// A pattern method that its value method looks up by class: logged as a method of its own
// class, so that the lookup finds it.
template <class T>
class LoggedPattern : public T {
public:
    explicit LoggedPattern(Evaluator& evaluator) : T(evaluator) { log("create"); }
    ~LoggedPattern() override { log("delete"); }
    void initialize() override {
        log("initialize");
        T::initialize();
    }
    void finalize() override {
        log("finalize");
        T::finalize();
    }

private:
    void log(char const* what) { gLog->push_back(std::string(what) + " " + std::to_string(T::ID)); }
};

template <int kId>
RuntimeMethod* loggedCreator(Evaluator& evaluator) {
    switch (kId) {
        case NE_DS_METHOD_DXM2_P: return new LoggedPattern<Dxm2PMethod>(evaluator);
        case NE_DS_METHOD_DUM2_P: return new LoggedPattern<Dum2PMethod>(evaluator);
        case NE_DS_METHOD_DTM2_P: return new LoggedPattern<Dtm2PMethod>(evaluator);
        case NE_DS_METHOD_A_P: return new LoggedPattern<APMethod>(evaluator);
        case NE_DS_METHOD_B_P: return new LoggedPattern<BPMethod>(evaluator);
        case NE_DS_METHOD_C_P: return new LoggedPattern<CPMethod>(evaluator);
        case NE_DS_METHOD_DXF_P: return new LoggedPattern<DxfPMethod>(evaluator);
        case NE_DS_METHOD_DUF_P: return new LoggedPattern<DufPMethod>(evaluator);
        case NE_DS_METHOD_DTF_P: return new LoggedPattern<DtfPMethod>(evaluator);
        case NE_DS_METHOD_DXY_P: return new LoggedPattern<DxyPMethod>(evaluator);
        case NE_DS_METHOD_DUY_P: return new LoggedPattern<DuyPMethod>(evaluator);
        case NE_DS_METHOD_DTY_P: return new LoggedPattern<DtyPMethod>(evaluator);
        default: return new LoggedMethod(evaluator, kId);
    }
}
template <std::size_t... kIds>
void installLogged(std::index_sequence<kIds...>) {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    int unused[] = {
        (gOriginal[kIds] = factory->exchangeCreator(int(kIds), &loggedCreator<int(kIds)>), 0)...};
    (void)unused;
}

// A system where every method of this kernel has output: two differential states with M1
// and M2, an algebraic equation with F, a group with two modes and a zero-crossing, a system
// output.
class RichTest : public EvalTest {
protected:
    RichTest() {
        d1 = &state("d1");
        d2 = &state("d2");
        a = &state("a");
        p = addVariable(*builder, SolverVariableId::X, "p", t.unit("1"), pmu::Dimension(1, 1),
                        true);
        equation({d1, a}, row({2.0, 1.0}, 0.0, 4.0), "M1");
        equation({d2, a}, row({1.0, 1.0}, 0.0, 5.0), "M2");
        equation({a, p->getElement(0)}, row({1.0, -1.0}, 3.0));
        modeGroup(*a, 2, 1, 10);
    }
    // The element count of a method, from its output visit.
    unsigned long countOf(NeDsMethodIdTag id) {
        struct Count : MethodOutputVisitor {
            void visit(pmu::string const&, pmu::DataTypeId::Type, std::size_t n) override {
                count += n;
            }
            unsigned long count = 0;
        } count;
        evaluator().getMethod(id).visitOutputs(count);
        return count.count;
    }

    VariableElement *d1, *d2, *a;
    SolverVariable* p;
};

// Construction, teardown and the record.

class EvaluatorOrderTest : public RichTest {
protected:
    void SetUp() override {
        gLog = &log;
        installLogged(std::make_index_sequence<NE_DS_NUM_METHODS>());
    }
    void TearDown() override {
        for (int id = 0; id < NE_DS_NUM_METHODS; ++id)
            RuntimeMethodFactory::get()->exchangeCreator(id, gOriginal[id]);
        gLog = nullptr;
    }
    static std::vector<std::string> each(char const* what) {
        std::vector<std::string> lines;
        for (int id = 0; id < NE_DS_NUM_METHODS; ++id)
            lines.push_back(std::string(what) + " " + std::to_string(id));
        return lines;
    }
    std::vector<std::string> log;
};

TEST_F(EvaluatorOrderTest, MethodsAreMadeSetUpAndDeletedInIdOrder) {
    LoggedSetup setup(log);
    EquationGroup& g = *builder->addEquationGroup(noItem);
    g.addInput(a);
    g.setSetup(&setup);
    build();
    system->attachGenericAuxilliaryData(new DeletionLog(log, "system deleted"));
    dynamicSystem();
    std::vector<std::string> expected = each("create");
    for (char const* what : {"initialize", "finalize"})
        for (std::string const& line : each(what)) expected.push_back(line);
    EXPECT_EQ(expected, log);

    // The Evaluator's reference keeps the system; its last release deletes the methods, then
    // the data manager (which hands back the groups' set-up data), then drops the system.
    log.clear();
    system.reset();
    EXPECT_TRUE(log.empty());
    record.reset();
    expected = each("delete");
    expected.push_back("set-up data released");
    expected.push_back("system deleted");
    EXPECT_EQ(expected, log);
}

// F without its creator while a test runs.
class StubTest : public RichTest {
protected:
    void SetUp() override { fSaved = RuntimeMethodFactory::get()->exchangeCreator(kId, nullptr); }
    void TearDown() override { RuntimeMethodFactory::get()->exchangeCreator(kId, fSaved); }
    static NeDsMethodIdTag const kId = NE_DS_METHOD_F;
    RuntimeMethodFactory::Creator fSaved = nullptr;
};

TEST_F(StubTest, AnIdWithoutACreatorHasAStub) {
    dynamicSystem();
    RuntimeMethod& f = evaluator().getMethod(NE_DS_METHOD_F);
    EXPECT_NE(nullptr, dynamic_cast<StubRuntimeMethod*>(&f));
    EXPECT_EQ(nullptr, record->mMakeOutput[NE_DS_METHOD_F](record.get(), ne_default_allocator()));
    double values[4] = {1.5, -2.5, 3.5, 4.5};
    NeRealVector output{4, values};
    NeRealVector before = output;
    SystemInputData in = input();
    EXPECT_EQ(0, call(NE_DS_METHOD_F, in, &output));
    EXPECT_EQ(0, std::memcmp(&before, &output, sizeof output));
    EXPECT_EQ((Doubles{1.5, -2.5, 3.5, 4.5}), Doubles(values, values + 4));
    // The IR builder: no output, no fields, no sizes, no statements.
    std::unique_ptr<DsIrBuilder> ir = irBuilderOf(record.get());
    EXPECT_FALSE(ir->isNonEmpty(NE_DS_METHOD_F));
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    out.declare(*ir, NE_DS_METHOD_F);
    SizeFieldList sizes;
    ir->collectSizes(NE_DS_METHOD_F, sizes);
    EXPECT_TRUE(sizes.empty());
    ir->emitIr(NE_DS_METHOD_F, target, out);
    EXPECT_EQ(
        "function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> ()\nend\n",
        target.getFunction().asString().str());
}

TEST_F(RichTest, TheRecordIsReferenceCountedThroughItsCallbacks) {
    std::vector<std::string> log;
    build();
    system->attachGenericAuxilliaryData(new DeletionLog(log, "system deleted"));
    NeDynamicSystem& ds = dynamicSystem();
    system.reset();
    ds.mGetReference(nullptr);
    ds.mReleaseReference(nullptr);
    EXPECT_EQ(1u, evaluator().getReferenceCount());
    ds.mGetReference(&ds);
    EXPECT_EQ(2u, evaluator().getReferenceCount());
    ds.mReleaseReference(&ds);
    EXPECT_TRUE(log.empty());
    // Still usable.
    SystemInputData in = input();
    EXPECT_EQ(3u, reals(NE_DS_METHOD_F, in).size());
    ds.mReleaseReference(record.release());
    EXPECT_EQ((std::vector<std::string>{"system deleted"}), log);
}

TEST_F(RichTest, TheRecordDescribesTheSystem) {
    NeDynamicSystem& ds = dynamicSystem();
    EquationSystemInternal& s = internal();
    EXPECT_EQ(s.getNumSolverElements(SolverVariableId::X), ds.mNumVariables);
    EXPECT_EQ(2u, ds.mNumDifferentialVariables);
    EXPECT_EQ(3u, ds.mNumEquations);
    EXPECT_EQ(2u, ds.mNumModes);
    EXPECT_EQ(0u, ds.mNumMajorModes);
    EXPECT_EQ(1u, ds.mNumZcs);
    EXPECT_EQ(0u, ds.mNumDiscreteRealVariables);
    EXPECT_EQ(nullptr, ds.mDiscreteData);
    EXPECT_TRUE(ds.mIsOutputLinear);
    for (unsigned i = 0; i < ds.mNumEquations; ++i) {
        EXPECT_EQ(0u, ds.mEquationData[i].mIndex);
        EXPECT_EQ(evaluator().getEquationDataManager().getRowScales()[i],
                  ds.mEquationData[i].mScale);
    }
    // The io tables are the system's own.
    EXPECT_EQ(0u, ds.mNumIo[NE_INPUT_IO_TYPE]);
    EXPECT_EQ(nullptr, ds.mIo[NE_INPUT_IO_TYPE]);
    ASSERT_EQ(1u, ds.mNumIo[NE_OUTPUT_IO_TYPE]);
    EXPECT_EQ(s.getIoRecords(NE_OUTPUT_IO_TYPE).data(), ds.mIo[NE_OUTPUT_IO_TYPE]);
    EXPECT_EQ(reinterpret_cast<unsigned char const*>(&ds) + 712,
              reinterpret_cast<unsigned char const*>(&ds) + Evaluator::OWNER_OFFSET);
    EXPECT_EQ(&evaluator(), Evaluator::getOwner(&ds));
    // Every id whose method has output has a maker, and every record a maker makes is
    // evaluated without complaint.
    corvex_standin::ut::clearAssertions();
    SystemInputData in = input();
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
        MethodOutput out(record.get(), NeDsMethodIdTag(id));
        if (evaluator().getMethod(id).hasOutput()) {
            EXPECT_NE(nullptr, out.get()) << id;
        }
        if (out.get()) {
            EXPECT_EQ(0, call(NeDsMethodIdTag(id), in, out.get())) << id;
        }
    }
    EXPECT_TRUE(corvex_standin::ut::assertions().empty());
}

TEST_F(EvalTest, TablesCarryPathsObjectsFlagsAndInitialValues) {
    static unsigned char const digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    builder = newBuilder(context(), "sys", digest);
    auto* object = new NamedObject(context(), "x's block");
    VariableElement* x;
    {
        CurrentObjectManager current = builder->pushObject(object);
        x = &state("x", "m", "km");
    }
    object->releaseReference();
    VariableElement& y = state("y");
    VariableElement& d = element(SolverVariableId::D, "d");
    // x: differential, reinitializable, 500 mm at first (0.0005 km), not required; d: a
    // discrete value that is required.
    x->getSolverVariable().getInfo().setInitialValue(t.real(500.0, "mm"), false);
    d.getSolverVariable().getInfo().setInitialValue(t.real(2.0), true);
    auto* groupObject = new NamedObject(context(), "the group's block");
    Origin origin("sys.g", groupObject);
    EquationGroup& g = *builder->addEquationGroup(origin);
    RowSetup& setup = newSetup(row({1.0, 1.0, 0.0}, 0.0, 1.0));
    rowsOf[&g] = &setup.row;
    g.addInput(x);
    g.addInput(&y);
    g.addInput(&d);
    g.setSetup(&setup);
    g.addFlags(4);
    g.addFlags(8);
    g.addReinitializableInput(0);
    Equation& e = g.addEquation();
    e.setMethod(NE_EQ_M1, &rows::mass);
    e.setDifferentialInput(0);
    NeDynamicSystem& ds = dynamicSystem();
    groupObject->releaseReference();

    ASSERT_EQ(1u, ds.mNumEquations);
    EXPECT_STREQ("sys.g", ds.mEquationData[0].mFullPath);
    EXPECT_EQ(12u, ds.mEquationData[0].mFlags);
    EXPECT_STREQ("the group's block", ds.mEquationData[0].mObject);
    ASSERT_EQ(2u, ds.mNumVariables);
    NeVariableData const& xd = ds.mVariableData[x->getSpaceIndex(SolverVariableId::X)];
    EXPECT_STREQ("sys.x_scope.x", xd.mFullPath);
    EXPECT_STREQ("x's block", xd.mObject);
    EXPECT_EQ(0u, xd.mIndex);
    EXPECT_EQ(1000.0, xd.mScale);
    EXPECT_FALSE(xd.mICEnabled);
    EXPECT_DOUBLE_EQ(0.0005, xd.mICValue);
    EXPECT_TRUE(xd.mIsReinitializable);
    NeVariableData const& yd = ds.mVariableData[y.getSpaceIndex(SolverVariableId::X)];
    EXPECT_EQ(nullptr, yd.mObject);
    EXPECT_FALSE(yd.mIsReinitializable);
    ASSERT_EQ(1u, ds.mNumDiscreteRealVariables);
    EXPECT_STREQ("sys.d", ds.mDiscreteData[0].mFullPath);
    EXPECT_TRUE(ds.mDiscreteData[0].mICEnabled);
    EXPECT_EQ(2.0, ds.mDiscreteData[0].mICValue);
    EXPECT_EQ(0, std::memcmp(digest, ds.mChecksum, sizeof digest));
}

TEST_F(EvalTest, AnEmptySystemHasNoTables) {
    NeDynamicSystem& ds = dynamicSystem();
    EXPECT_EQ(0u, ds.mNumEquations);
    EXPECT_EQ(nullptr, ds.mEquationData);
    EXPECT_EQ(nullptr, ds.mVariableData);
    EXPECT_EQ(nullptr, ds.mDiscreteData);
    EXPECT_EQ(nullptr, ds.mIo[NE_INPUT_IO_TYPE]);
    EXPECT_EQ(nullptr, ds.mIo[NE_OUTPUT_IO_TYPE]);
    for (NeDsMethodIdTag id : {NE_DS_METHOD_F, NE_DS_METHOD_S, NE_DS_METHOD_Y, NE_DS_METHOD_MODE}) {
        EXPECT_FALSE(evaluator().getMethod(id).hasOutput()) << id;
        MethodOutput out(record.get(), id);
        ASSERT_NE(nullptr, out.get()) << id;
        EXPECT_EQ(0u, out.get()->mReal.mN) << id;
    }
}

TEST_F(EvalTest, AnInitialValueRequiredOfAnAlgebraicStateIsRefused) {
    std::vector<std::string> log;
    VariableElement& a = state("a");
    a.getSolverVariable().getInfo().setInitialValue(t.real(1.0), true);
    equation({&a}, row({1.0}));
    build();
    system->attachGenericAuxilliaryData(new DeletionLog(log, "system deleted"));
    RaisedError error = raised([&] { system->createDynamicSystem(); });
    EXPECT_EQ("network_engine:eval:AlgebraicVariableIC", error.id);
    EXPECT_EQ((std::vector<std::string>{"sys.a", "", "", ""}), error.args);
    // What the construction had acquired is released: the set-up data, and the reference on
    // the system, whose last one is now the test's.
    EXPECT_EQ(setups.front().created, setups.front().released);
    EXPECT_TRUE(log.empty());
    system.reset();
    EXPECT_EQ((std::vector<std::string>{"system deleted"}), log);
}

// The variable table is filled in the order the elements were made, but of several algebraic
// states with initial values the one first in the table is named, as a pass in table order
// would.
TEST_F(EvalTest, OfSeveralAlgebraicStatesWithInitialValuesTheFirstInTheTableIsNamed) {
    VariableElement& x = state("x");
    std::vector<VariableElement*> states{&x};
    for (char const* name : {"a", "b", "c", "d"}) {
        states.push_back(&state(name));
        states.back()->getSolverVariable().getInfo().setInitialValue(t.real(1.0), true);
    }
    equation({&x}, row({1.0}, 0.0, 1.0), "M1", 0);
    equation(states, row({1.0, 1.0, 1.0, 1.0, 1.0}));
    build();
    auto const& s = dynamic_cast<EquationSystemInternal const&>(*system);
    pmu::string first;
    for (unsigned long j = 0; j < s.getNumSolverElements(SolverVariableId::X) && first.empty(); ++j)
        if (s.getSolverElement(SolverVariableId::X, j) != &x)
            s.getSolverElement(SolverVariableId::X, j)->getSolverVariable().buildPath(first);
    // The partition has put another state before a.
    ASSERT_NE("sys.a", first);
    RaisedError error = raised([&] { system->createDynamicSystem(); });
    EXPECT_EQ("network_engine:eval:AlgebraicVariableIC", error.id);
    EXPECT_EQ((std::vector<std::string>{first.c_str(), "", "", ""}), error.args);
}

// The method-creator table.

TEST_F(RichTest, TheFirstCreatorOfAnIdStays) {
    RuntimeMethodFactory* factory = RuntimeMethodFactory::get();
    auto other = [](Evaluator& e) -> RuntimeMethod* {
        return new StubRuntimeMethod(e, NE_DS_METHOD_F);
    };
    EXPECT_TRUE(factory->registerCreator(NE_DS_METHOD_F, other));
    EXPECT_TRUE(factory->registerCreator(NE_DS_NUM_METHODS, other));
    EXPECT_TRUE(factory->registerCreator(-1, other));
    dynamicSystem();
    EXPECT_NE(nullptr, dynamic_cast<FMethod*>(&evaluator().getMethod(NE_DS_METHOD_F)));
    EXPECT_EQ(nullptr, factory->exchangeCreator(NE_DS_NUM_METHODS, other));
    // The method ids' record kinds are those of the record's makers.
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id)
        EXPECT_EQ(ne_ds_method_output_kind(NeDsMethodIdTag(id)), methodOutputKind(id)) << id;
}

// The size checks of the output records: a record one element short is refused with the
// assertion, nothing is written, and the callback says so; one of the right size is written
// up to its end and not beyond.

class SizeCheckTest : public RichTest, public ::testing::WithParamInterface<NeDsMethodIdTag> {};

TEST_P(SizeCheckTest, ShortRecordsAreRefusedUntouched) {
    NeDsMethodIdTag id = GetParam();
    dynamicSystem();
    unsigned long n = countOf(id);
    ASSERT_GT(n, 0u);
    unsigned char const fill = 0xA5;
    SystemInputData in = input();
    for (unsigned long capacity : {n, n - 1}) {
        corvex_standin::ut::clearAssertions();
        // Room for n + 1 elements of 8 bytes whatever the kind; the last one is the canary.
        std::vector<unsigned char> buffer((n + 1) * 8, fill);
        NeRealVector output{static_cast<uint32_t>(capacity),
                            reinterpret_cast<double*>(buffer.data())};
        int status = call(id, in, &output);
        std::size_t element = ne_ds_method_output_kind(id) == NE_DS_REAL_VECTOR_OUTPUT ? 8
                              : ne_ds_method_output_kind(id) == NE_DS_INT_VECTOR_OUTPUT ? 4
                                                                                       : 1;
        bool canary = std::all_of(buffer.begin() + n * element, buffer.end(),
                                  [&](unsigned char b) { return b == fill; });
        EXPECT_TRUE(canary) << capacity;
        EXPECT_EQ(capacity, output.mN);
        if (capacity == n) {
            EXPECT_EQ(0, status);
            EXPECT_TRUE(corvex_standin::ut::assertions().empty());
        } else {
            EXPECT_NE(0, status);
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                                    [&](unsigned char b) { return b == fill; }));
            EXPECT_EQ((std::vector<std::string>{"network_engine:eval:InvalidOutputSize"}),
                      assertionTexts());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, SizeCheckTest,
                         ::testing::Values(NE_DS_METHOD_S, NE_DS_METHOD_M1_I, NE_DS_METHOD_M1,
                                           NE_DS_METHOD_M2_I, NE_DS_METHOD_M2, NE_DS_METHOD_VMM2,
                                           NE_DS_METHOD_F, NE_DS_METHOD_VMF, NE_DS_METHOD_Y,
                                           NE_DS_METHOD_MODE, NE_DS_METHOD_ZC));

// The IR builder.

TEST_F(RichTest, IrBuildersForwardToTheMethods) {
    dynamicSystem();
    std::unique_ptr<DsIrBuilder> first = irBuilderOf(record.get());
    std::unique_ptr<DsIrBuilder> second = irBuilderOf(record.get());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    struct Fields : MethodOutputVisitor {
        void visit(pmu::string const& name, pmu::DataTypeId::Type type, std::size_t n) override {
            text += name.str() + ":" + std::to_string(type) + ":" + std::to_string(n) + " ";
        }
        std::string text;
    };
    auto describe = [](DsIrBuilder const& b, NeDsMethodIdTag id) {
        Fields fields;
        b.visitOutputs(id, fields);
        SizeFieldList sizes;
        b.collectSizes(id, sizes);
        for (auto const& size : sizes)
            fields.text += size.first.str() + "=" + std::to_string(size.second) + " ";
        return std::to_string(b.isNonEmpty(id)) + " " + fields.text;
    };
    std::vector<std::string> answers;
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) {
        answers.push_back(describe(*first, NeDsMethodIdTag(id)));
        EXPECT_EQ(answers.back(), describe(*second, NeDsMethodIdTag(id))) << id;
    }
    EXPECT_EQ("1 mX:1:3 mN=3 ", answers[NE_DS_METHOD_F]);
    EXPECT_EQ("1 mX:0:3 mN=3 ", answers[NE_DS_METHOD_VMF]);
    EXPECT_EQ("1 mX:2:2 mN=2 ", answers[NE_DS_METHOD_MODE]);
    // Deleting a builder leaves the Evaluator; a new builder answers the same.
    first.reset();
    second.reset();
    std::unique_ptr<DsIrBuilder> third = irBuilderOf(record.get());
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id)
        EXPECT_EQ(answers[id], describe(*third, NeDsMethodIdTag(id))) << id;
    SystemInputData in = input();
    EXPECT_EQ(3u, reals(NE_DS_METHOD_F, in).size());
}

TEST_F(RichTest, ModesAreEmittedIntoTheirGroupsSlices) {
    dynamicSystem();
    std::unique_ptr<DsIrBuilder> ir = irBuilderOf(record.get());
    InputIrInfo target;
    OutputIrInfo out(target.getFunction());
    out.declare(*ir, NE_DS_METHOD_MODE);
    ir->emitIr(NE_DS_METHOD_MODE, target, out);
    EXPECT_EQ("function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> "
              "(mX: INTEGER[2x1])\n"
              "  mX[0:2) = M[0:2)\n"
              "end\n",
              target.getFunction().asString().str());
}

// The spring-mass-damper network.

class SpringMassDamperTest : public NetworkTest {
protected:
    SpringMassDamperTest() : smd(context(), library), system(build(*smd.network)) {
        record.reset(system->createDynamicSystem());
    }
    // X from the physical values by the variable paths of the record's table.
    SystemInputData at(std::map<std::string, double> const& values) {
        SystemInputData in = inputFor(*record);
        for (unsigned j = 0; j < record->mNumVariables; ++j) {
            auto found = values.find(record->mVariableData[j].mFullPath);
            EXPECT_NE(values.end(), found) << record->mVariableData[j].mFullPath;
            if (found != values.end()) in.x[j] = found->second / record->mVariableData[j].mScale;
        }
        return in;
    }
    // The state of extension x and velocity v with the algebraic values that fit them:
    // spring force k x, damper force b v, the mass's flow -(k x + b v), all velocities v.
    SystemInputData at(double x, double v) {
        double k = 10.0, b = 3.0;
        return at({{"smd.spring.x", x},
                   {"smd.mass.v", v},
                   {"smd.spring.v", v},
                   {"smd.damper.v", v},
                   {"smd.y", v},
                   {"smd.spring.f", k * x},
                   {"smd.damper.f", b * v},
                   {"smd.mass.M.f", -(k * x + b * v)}});
    }
    Doubles reals(NeDsMethodIdTag id, SystemInputData& in) {
        MethodOutput out(record.get(), id);
        NeSystemInput input = in.record();
        EXPECT_EQ(0, record->mMethods[id](record.get(), &input, out.get()));
        return out.reals();
    }
    // The IR of the methods, emitted in order into one function.
    std::string ir(std::vector<NeDsMethodIdTag> const& ids) {
        std::unique_ptr<DsIrBuilder> builder = irBuilderOf(record.get());
        InputIrInfo target;
        OutputIrInfo out(target.getFunction());
        out.declare(*builder, ids.front());
        for (NeDsMethodIdTag id : ids) builder->emitIr(id, target, out);
        return target.getFunction().asString().str();
    }
    // The IR of the X element of a variable path.
    std::string x(char const* path) {
        for (unsigned j = 0; j < record->mNumVariables; ++j)
            if (std::string(record->mVariableData[j].mFullPath) == path)
                return "X(" + std::to_string(j) + ", 0)";
        ADD_FAILURE() << path;
        return "";
    }

    SpringMassDamper smd;
    SystemPtr system;
    DynamicSystemPtr record;
};

TEST_F(SpringMassDamperTest, MethodsAtAStateGiveTheHandWorkedValues) {
    NeDynamicSystem& ds = *record;
    ASSERT_EQ(8u, ds.mNumEquations);
    ASSERT_EQ(8u, ds.mNumVariables);
    ASSERT_EQ(2u, ds.mNumDifferentialVariables);
    EXPECT_EQ(0u, ds.mNumModes);
    // The rows: der(x) = v of the spring, der(v) = M.f of the mass, then the other equations
    // in group order; row scales 1 over the largest state coefficient (Hooke's k = 10, the
    // damper's b = 3).
    std::vector<std::string> paths;
    Doubles scales;
    for (unsigned i = 0; i < ds.mNumEquations; ++i) {
        paths.push_back(ds.mEquationData[i].mFullPath);
        scales.push_back(ds.mEquationData[i].mScale);
    }
    EXPECT_EQ((std::vector<std::string>{"smd.spring", "smd.mass", "smd.spring", "smd.spring",
                                        "smd.damper", "smd.damper", "smd.mass", "smd.n1"}),
              paths);
    EXPECT_EQ((Doubles{1.0, 1.0, 1.0, 0.1, 1.0, 1.0 / 3.0, 1.0, 1.0}), scales);
    EXPECT_STREQ("smd.spring.x", ds.mVariableData[0].mFullPath);
    EXPECT_TRUE(ds.mVariableData[0].mICEnabled);
    EXPECT_EQ(0.1, ds.mVariableData[0].mICValue);
    EXPECT_STREQ("smd.mass.v", ds.mVariableData[1].mFullPath);
    EXPECT_TRUE(ds.mVariableData[1].mICEnabled);

    struct State {
        double x, v;
    };
    for (State s : {State{0.1, 0.0}, State{0.1, 0.5}}) {
        SystemInputData in = at(s.x, s.v);
        double force = -(10.0 * s.x + 3.0 * s.v);
        // F: der(x) = v; der(v) = M.f / m; the damper's row b v - f vanishes at a consistent
        // state; the linear rows have no F.
        Doubles f = reals(NE_DS_METHOD_F, in);
        EXPECT_EQ((Doubles{s.v, force, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}), f) << s.v;
        EXPECT_EQ(f, reals(NE_DS_METHOD_F, in));
        EXPECT_EQ((Doubles{1.0}), reals(NE_DS_METHOD_M1, in));  // spring: 1 * 1 * 1
        EXPECT_EQ((Doubles{1.0}), reals(NE_DS_METHOD_M2, in));  // mass: m * 1 * 1
        EXPECT_EQ((Doubles{s.v}), reals(NE_DS_METHOD_Y, in));   // y = v
        MethodOutput sOut(record.get(), NE_DS_METHOD_S);
        NeSystemInput input = in.record();
        ASSERT_EQ(0, ds.mMethods[NE_DS_METHOD_S](&ds, &input, sOut.get()));
        EXPECT_EQ((Ints{1, 1, 0, 0, 0, 0, 0, 0}), sOut.ints());
    }
}

TEST_F(SpringMassDamperTest, MethodsAreEmittedAsIr) {
    // F with its row scales as literals, then M2 into the same function: its local "x" is
    // named anew.
    std::string v = x("smd.spring.v"), f = x("smd.mass.M.f"), dv = x("smd.damper.v"),
                df = x("smd.damper.f");
    std::string head =
        "function f(Q: REAL, M: REAL, T: REAL, U: REAL, V: REAL, X: REAL, D: REAL) -> ";
    EXPECT_EQ(head + "(mX: REAL[8x1])\n"
                     "  var x: REAL[8x1]\n"
                     "  var x1: REAL[1x1]\n"
                     "  x(0, 0) = 0.0\n"
                     "  x(1, 0) = 0.0\n"
                     "  x(2, 0) = 0.0\n"
                     "  x(3, 0) = 0.0\n"
                     "  x(4, 0) = 0.0\n"
                     "  x(5, 0) = 0.0\n"
                     "  x(6, 0) = 0.0\n"
                     "  x(7, 0) = 0.0\n"
                     "  x[0:1) = 1.0 * " + v + "\n"
                     "  x[1:2) = 1.0 * " + f + "\n"
                     "  x[5:6) = 3.0 * (1.0 * " + dv + ") - 1.0 * " + df + "\n"
                     "  mX(0, 0) = 1.0 * x(0, 0)\n"
                     "  mX(1, 0) = 1.0 * x(1, 0)\n"
                     "  mX(2, 0) = 1.0 * x(2, 0)\n"
                     "  mX(3, 0) = 0.1 * x(3, 0)\n"
                     "  mX(4, 0) = 1.0 * x(4, 0)\n"
                     "  mX(5, 0) = 0.3333333333333333 * x(5, 0)\n"
                     "  mX(6, 0) = 1.0 * x(6, 0)\n"
                     "  mX(7, 0) = 1.0 * x(7, 0)\n"
                     "  x1(0, 0) = 0.0\n"
                     "  x1[0:1) = 1.0\n"
                     "  mX(0, 0) = 1.0 * x1(0, 0)\n"
                     "end\n",
              ir({NE_DS_METHOD_F, NE_DS_METHOD_M2}));
    // S: integer constants, one per equation.
    EXPECT_EQ(head + "(mX: INTEGER[8x1])\n"
                     "  mX(0, 0) = 1\n"
                     "  mX(1, 0) = 1\n"
                     "  mX(2, 0) = 0\n"
                     "  mX(3, 0) = 0\n"
                     "  mX(4, 0) = 0\n"
                     "  mX(5, 0) = 0\n"
                     "  mX(6, 0) = 0\n"
                     "  mX(7, 0) = 0\n"
                     "end\n",
              ir({NE_DS_METHOD_S}));
    // Y: the output's element, a state.
    EXPECT_EQ(head + "(mX: REAL[1x1])\n"
                     "  mX(0, 0) = 1.0 * " + x("smd.y") + "\n"
                     "end\n",
              ir({NE_DS_METHOD_Y}));
    // MODE: the network has no modes, so nothing.
    std::unique_ptr<DsIrBuilder> builder = irBuilderOf(record.get());
    EXPECT_FALSE(builder->isNonEmpty(NE_DS_METHOD_MODE));
    EXPECT_EQ(head + "(mX: INTEGER[0x1])\nend\n", ir({NE_DS_METHOD_MODE}));
}

}  // namespace
}  // namespace netkernel_test
