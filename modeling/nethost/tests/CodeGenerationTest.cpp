// C module generation of dynamic systems. A hand-made record whose IR builder writes three
// methods shows the module's layout: the files and their post-processing, the create
// function's statements, the io arrays and data tables, the escaping of texts and the
// refusals. Then networks made through the kernel (the spring-mass-damper oscillator and a
// network with both engine equations and run-time blocks), the integrator network and the
// oscillator of library items made through the host classes are generated, compiled by gcc,
// loaded and compared with the in-process system: sizes, io, tables and all 37 methods on
// random inputs, the reference count and the blocks' cleanup, "generate" through the host
// classes, and the simulation of the kernel-made oscillator through "dae" and row 18 (that of
// the oscillator of library items is the main road's, with its tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvex_standin/cg.hpp"
#include "corvex_standin/interp.hpp"
#include "ir/Scope.hpp"
#include "ircodegen/Cg.hpp"
#include "netkernel/eval/DsIrBuilder.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"
#include "netkernel/testsupport/TranslationalLibrary.hpp"
#include "netsolver/netrtl/NeRtlBlocks.h"
#include "netsolver/netutil/NeVector.h"
#include "nethost/CgParams.hpp"
#include "nethost/CustomEquationManager.hpp"
#include "nethost/CustomEquationMethodCall.hpp"
#include "nethost/DynamicSystemCodeGenerator.hpp"
#include "nethost/DynamicSystemObc.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/SystemRecordInfos.hpp"
#include "nethost/testsupport/GeneratedModule.hpp"
#include "nethost/testsupport/IntegratorRoad.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"
#include "nethost/tests/HostNetworkTest.hpp"
#include "testutil/Random.hpp"

using namespace nethost_test;

namespace {

namespace ne = network_engine;
namespace cg = corvex_standin::cg;
namespace kts = netkernel_testsupport;

// Reads the bytes as they lie on disk, since binary mode keeps line ends untouched. A file that
// cannot be opened reads as an empty text rather than an error, so a positive search in it fails,
// while a search that expects nothing would succeed.
std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(std::string const& path) { return std::filesystem::exists(path); }

// Whether the texts occur in this order.
::testing::AssertionResult inOrder(std::string const& text, std::vector<std::string> const& parts) {
    // End of the previous match. The next search starts there, so matches cannot overlap and a
    // text listed twice must occur twice: in "abcabc" the parts "abc", "abc" are found at 0 and 3,
    // with this position going 0, 3, 6.
    std::size_t at = 0;
    for (std::string const& p : parts) {
        std::size_t found = text.find(p, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing in order: " << p;
        // Moving past the whole match, not just its first character, is what keeps the parts from
        // overlapping.
        at = found + p.size();
    }
    return ::testing::AssertionSuccess();
}

std::size_t occurrences(std::string const& text, std::string const& part) {
    std::size_t n = 0;
    // The search restarts one character after the last hit, so overlapping occurrences count too:
    // "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The body of the generated C function of that name.
std::string functionBody(std::string const& source, std::string const& name) {
    // The name may first turn up in a prototype or a call. The loop goes on until the character
    // before the line end is ")", which marks a definition; a prototype's line ends in ";". This
    // relies on the emitter writing a signature on one line with the brace on the next.
    std::size_t at = source.find(name + "(");
    while (at != std::string::npos && source.compare(source.find('\n', at) - 1, 1, ")") != 0)
        at = source.find(name + "(", at + 1);
    // An absent function gives an empty body, which makes inOrder fail on its first part.
    if (at == std::string::npos) return "";
    // The body runs from a brace alone in column zero to the next closing one in column zero.
    // Nested blocks are indented, so their braces do not match. The slice starts with the opening
    // brace's line and leaves out the closing brace.
    std::size_t open = source.find("\n{\n", at);
    std::size_t close = source.find("\n}\n", open);
    return open == std::string::npos ? "" : source.substr(open, close - open);
}

// ---- Allocation counted across copies of the allocator record (generated records keep one)

struct Counts {
    // Successful allocations minus frees of non-null pointers; zero at the end of a scenario means
    // nothing leaked.
    int live = 0;
    // Counts attempts, including the one that is made to fail.
    int allocations = 0;
    int frees = 0;
    int failAt = 0;  // the allocation of this number (from 1) fails; 0 none
};
// Global because the callbacks may be reached through a copy of the allocator: a generated record
// stores the allocator by value, so state kept next to gCounting would not be shared with that
// copy. Tests assign a new Counts before the phase they measure.
Counts gCounts;

void* countedCalloc(NeAllocator*, size_t n, size_t size) {
    // The counter is raised before the comparison, so it is at least 1 here and a failAt of 0
    // matches no call. The failed call leaves live as it was.
    if (++gCounts.allocations == gCounts.failAt) return nullptr;
    ++gCounts.live;
    // Memory comes zeroed, as callers of a calloc callback expect. The generated create function
    // passes the record's size first and 1 second; only the product matters.
    return std::calloc(n, size);
}
void countedFree(NeAllocator*, void* p) {
    // Freeing null is allowed and changes no count, so live cannot drop below the number of blocks
    // really held.
    if (!p) return;
    --gCounts.live;
    ++gCounts.frees;
    std::free(p);
}
// The order of the initialisers matters: allocation callback first, then the free callback.
NeAllocator gCounting{&countedCalloc, &countedFree};

// ---- A generated module compiled by gcc and loaded

// extra: more C sources, whose definitions take precedence over the libraries'.
struct Compiled : nethost_road::GeneratedModule {
    // Links the module against the two run-time libraries whose paths the build supplies as
    // macros. The name given as create has to match the parameters' CreateFcnName, "create" by
    // default. The tests assert ok() before they use the module, and print output, the compiler's
    // text, when that fails.
    Compiled(std::string const& folder, std::string const& module, char const* create = "create",
             std::vector<std::string> const& extra = {})
        : GeneratedModule(folder, module, {NEDSRT_LIBRARY_PATH, NETRTL_LIBRARY_PATH}, create, extra) {}
};

// ---- A record of the test's own, whose IR builder writes three methods

// Y = X0 (a scalar); F = {sqrt(X0) / X1, X1 * T}; DXF_P the pattern jc {0, 1, 2}, ir {0, 1}.
class FakeIrBuilder : public ne::DsIrBuilder {
public:
    FakeIrBuilder() : DsIrBuilder(*ne::get_kq_context()) {}
    // The methods not named here are absent: the generator gives their slots the shared stub
    // instead of a function of their own. The count of stubs in the create function test depends
    // on there being three names here.
    bool isNonEmpty(NeDsMethodIdTag id) const override {
        return id == NE_DS_METHOD_Y || id == NE_DS_METHOD_F || id == NE_DS_METHOD_DXF_P;
    }
    // Declares the element type and length of the fields that emitIr fills; the two must agree. A
    // pattern over two columns needs 2 + 1 = 3 column starts in mJc and one entry in mIr per
    // nonzero, here 2.
    void visitOutputs(NeDsMethodIdTag id, ne::MethodOutputVisitor& v) const override {
        if (id == NE_DS_METHOD_Y) v.visit("mX", pmu::DataTypeId::REAL, 1);
        if (id == NE_DS_METHOD_F) v.visit("mX", pmu::DataTypeId::REAL, 2);
        if (id == NE_DS_METHOD_DXF_P) {
            v.visit("mJc", pmu::DataTypeId::INTEGER, 3);
            v.visit("mIr", pmu::DataTypeId::INTEGER, 2);
        }
    }
    // The size members that go with the arrays of visitOutputs: mN is the vector's length, while a
    // pattern carries its column and row counts and not its array lengths.
    void collectSizes(NeDsMethodIdTag id, ne::SizeFieldList& sizes) const override {
        if (id == NE_DS_METHOD_Y) sizes.push_back({"mN", 1});
        if (id == NE_DS_METHOD_F) sizes.push_back({"mN", 2});
        if (id == NE_DS_METHOD_DXF_P) {
            sizes.push_back({"mNumCol", 2});
            sizes.push_back({"mNumRow", 2});
        }
    }
    // Writes the assignments of one method into the IR function being built. For the ids that
    // isNonEmpty denies, none of the branches applies and nothing is emitted.
    void emitIr(NeDsMethodIdTag id, ne::SystemInputIrInfo& in, ne::MethodOutputIrInfo& out) const override {
        pmir::Context const& c = in.getFunction().getContext();
        // Indexes an array expression with a constant, counted from zero.
        auto at = [&](pmir::Expression const& e, int i) { return e(pmir::Expression(c, i)); };
        // Inputs are addressed by position in the system input: 5 gives the states X here, and 2
        // gives the time T used in F below.
        pmir::Expression x = in.getInputFieldExpression(5);
        if (id == NE_DS_METHOD_Y) *at(out.getFieldExpression("mX"), 0) = at(x, 0);
        if (id == NE_DS_METHOD_F) {
            // With X = {2.25, 0.5} and T = 1.5 the two elements are 1.5 / 0.5 = 3 and 0.5 * 1.5 =
            // 0.75, the values that the test of the generated methods expects.
            pmir::Expression f = out.getFieldExpression("mX");
            *at(f, 0) = pmir::Expression(pmir::OpId::DIVISION, pmir::Expression(pmir::OpId::SQRT, at(x, 0)), at(x, 1));
            *at(f, 1) = pmir::Expression(pmir::OpId::MULTIPLY, at(x, 1), at(in.getInputFieldExpression(2), 0));
        }
        if (id == NE_DS_METHOD_DXF_P) {
            pmir::Expression jc = out.getFieldExpression("mJc"), ir = out.getFieldExpression("mIr");
            // Column k owns the entries jc[k] up to jc[k + 1] - 1. The starts 0, 1, 2 give one
            // entry to each of the two columns, and the rows 0, 1 put them on the diagonal.
            for (int k = 0; k < 3; ++k) *at(jc, k) = pmir::Expression(c, k);
            for (int k = 0; k < 2; ++k) *at(ir, k) = pmir::Expression(c, k);
        }
    }
};

// Two states, two equations, no discrete variables; inputs and outputs as the test sets them.
struct FakeSystem {
    FakeSystem() {
        // Zeroes the counts and pointers that are not set below, so the record starts with no
        // modes, no discrete variables, no inputs and no outputs. The expected "= 0" statements of
        // the create function for those counts come from here.
        std::memset(&ds, 0, sizeof ds);
        ds.mNumVariables = 2;
        ds.mNumDifferentialVariables = 2;
        ds.mNumEquations = 2;
        ds.mNumZcs = 0;
        ds.mIsOutputLinear = true;
        // A lambda without captures converts to the plain function pointer the record holds. Each
        // call makes a new builder on the heap.
        ds.mCreateIrBuilder = [](NeDynamicSystem*) -> void* { return new FakeIrBuilder; };
        equations[0] = {"sys.a", 0, 3, "object a", 2.5};
        // The line break in the path and the null object are deliberate: the first must be escaped
        // inside a C literal, the second must stay a null pointer and not become an empty text.
        equations[1] = {"sys.b\nsecond line", 1, 0, nullptr, 1};
        variables[0] = {"sys.x", 0, "x", 1, true, 0.25, false};
        variables[1] = {"sys.v", 1, "v", 0.5, false, 0, true};
        // The record points into this object's own arrays, so a FakeSystem must not be copied or
        // moved once built and has to outlive the generation that reads it.
        ds.mEquationData = equations;
        ds.mVariableData = variables;
    }
    // Replaces the inputs. The entries hold bare pointers to texts and indices, so whatever they
    // point to must stay alive until the generation is done.
    void inputs(std::vector<NeDsIoInfo> entries) {
        in = std::move(entries);
        ds.mNumIo[NE_INPUT_IO_TYPE] = static_cast<uint32_t>(in.size());
        // Taken after the move, since assigning the vector may change where its elements lie. With
        // no entries the count is zero and the pointer is of no use.
        ds.mIo[NE_INPUT_IO_TYPE] = in.data();
    }
    // Works as inputs does, with the same demand on the lifetime of the texts and indices.
    void outputs(std::vector<NeDsIoInfo> entries) {
        out = std::move(entries);
        ds.mNumIo[NE_OUTPUT_IO_TYPE] = static_cast<uint32_t>(out.size());
        ds.mIo[NE_OUTPUT_IO_TYPE] = out.data();
    }

    NeDynamicSystem ds;
    NeEquationData equations[2];
    NeVariableData variables[2];
    std::vector<NeDsIoInfo> in, out;
};

// Shared index values for the io entries. An entry points at its first index and reads mM * mN of
// them, so the six values just cover a 2 by 3 entry; kIndices + 1 lets a scalar entry have index
// 1.
int32_t const kIndices[] = {0, 1, 2, 3, 4, 5};

// ---- The fixture: a scratch folder, parameters and a generation

class CodeGeneration : public HostNetworkTest {
protected:
    CodeGeneration() : scratch("cg_module") {
        // The path already ends in a separator, as the tests append file names to it directly.
        params.setDirectory(scratch.path());
        // The record of library calls outlives a single test, so it is emptied here; otherwise the
        // expected count of one post-processing call would include those of earlier tests.
        interp::clearLibraryCalls();
    }
    // Runs after the test body, also when an ASSERT left it early or a generation was refused, and
    // so checks that the generator takes its data manager down on its error paths too.
    ~CodeGeneration() override { EXPECT_FALSE(ne::CustomEquationDataManager::hasCurrent()) << "no manager left current"; }

    // The id of what generate raises, "" when it returns.
    std::string generate(NeDynamicSystem* ds) {
        // Only the project's exception type is turned into an id; anything else passes through and
        // fails the test as an uncaught exception. The generator lives inside the try block, so an
        // error from its constructor is reported the same way.
        try {
            ne::DynamicSystemModuleGenerator generator(ds, &params);
            generator.generate();
        } catch (pmu::Exception const& e) {
            return e.id();
        }
        return "";
    }
    std::string source(char const* module = "module") { return readFile(scratch.path() + module + ".c"); }
    std::string header(char const* module = "module") { return readFile(scratch.path() + module + ".h"); }
    // Filters the recorded calls, because the interpreter also records calls of other library
    // functions. Copies are returned, so the result stays valid when the record is cleared.
    std::vector<interp::LibraryCall> postprocessCalls() const {
        std::vector<interp::LibraryCall> calls;
        for (interp::LibraryCall const& c : interp::libraryCalls())
            if (c.name == "ne_postprocesscg") calls.push_back(c);
        return calls;
    }

    cg::ScratchDir scratch;
    ne::CgParams params;
    FakeSystem fake;
};

// A working folder for the length of a test.
struct InFolder {
    // The old folder is read before the change, in the member initialiser. The destructor goes
    // back even when an ASSERT inside the scope returns from the test, which matters because the
    // working folder belongs to the whole process.
    explicit InFolder(std::string const& folder) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

// ---- Files, names and post-processing

TEST_F(CodeGeneration, DefaultParametersWriteModuleFilesInTheWorkingFolder) {
    ne::CgParams defaults;
    EXPECT_EQ(defaults.getDirectory(), ".");
    EXPECT_EQ(defaults.getModuleName(), "module");
    EXPECT_EQ(defaults.getCreateFcnName(), "create");
    EXPECT_EQ(defaults.getCommentsHeader(), "/* Davavuri Revurure target specific file */\n");
    // Drops the scratch directory that the fixture had set, so the directory is "." again and the
    // working folder decides where the files go. Hence the change of folder around the generation.
    params = defaults;
    {
        InFolder here(scratch.path());
        ASSERT_EQ(generate(&fake.ds), "");
    }
    EXPECT_TRUE(exists(scratch.path() + "module.c"));
    EXPECT_TRUE(exists(scratch.path() + "module.h"));
    EXPECT_NE(header().find("create("), std::string::npos) << header();
    std::vector<interp::LibraryCall> calls = postprocessCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The call gets the two file names, made of the directory, a slash and the module name, and
    // then the comments header as its third argument. With "." this gives "./module.c".
    EXPECT_EQ(calls[0].inputs, (std::vector<std::string>{"./module.c", "./module.h", defaults.getCommentsHeader().str()}));
}

TEST_F(CodeGeneration, ADirectoryEndingInASlashGetsTheSlashTwiceInThePostProcessedNames) {
    // The folder is made beforehand, so the test does not depend on the generator creating it.
    std::filesystem::create_directory(scratch.path() + "out");
    params.setDirectory("out/");
    params.setCommentsHeader("/* plant */\n");
    {
        InFolder here(scratch.path());
        ASSERT_EQ(generate(&fake.ds), "");
    }
    EXPECT_TRUE(exists(scratch.path() + "out/module.c"));
    std::vector<interp::LibraryCall> calls = postprocessCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The slash is added without a look at the directory's end: "out/" plus "/" plus "module.c"
    // gives "out//module.c". The file system takes the doubled slash as one, so the file is still
    // found at out/module.c.
    EXPECT_EQ(calls[0].inputs, (std::vector<std::string>{"out//module.c", "out//module.h", "/* plant */\n"}));
}

TEST_F(CodeGeneration, TheModuleNameNamesBothFilesAndTheCreateFunctionItsOwnName) {
    params.setModuleName("plant");
    params.setCreateFcnName("make_plant");
    ASSERT_EQ(generate(&fake.ds), "");
    EXPECT_TRUE(exists(scratch.path() + "plant.c"));
    EXPECT_TRUE(exists(scratch.path() + "plant.h"));
    EXPECT_FALSE(exists(scratch.path() + "module.c"));
    EXPECT_NE(header("plant").find("#include \"ne_ds.h\""), std::string::npos);
    EXPECT_NE(header("plant").find("make_plant("), std::string::npos);
    // The third argument must follow the name set above, as the loader would otherwise look for a
    // function called "create".
    Compiled module(scratch.path(), "plant", "make_plant");
    ASSERT_TRUE(module.ok()) << module.output;
}

TEST_F(CodeGeneration, SystemsWithoutIrBuilderAndBadModuleNamesAreRefusedBeforeAnythingIsWritten) {
    // Two ways of having no builder: the record has no function for it, or the function returns
    // null. Both must end in the same error id.
    fake.ds.mCreateIrBuilder = nullptr;
    EXPECT_EQ(generate(&fake.ds), "network_engine:system:NoIrBuilder");
    fake.ds.mCreateIrBuilder = [](NeDynamicSystem*) -> void* { return nullptr; };
    EXPECT_EQ(generate(&fake.ds), "network_engine:system:NoIrBuilder");
    // A fresh system with a working builder, so that the errors below can come from the module
    // name alone and not from the builder just broken in fake.
    FakeSystem other;
    // A blank inside, a leading digit, a slash and an empty name: none of these is an identifier.
    for (char const* name : {"two words", "1st", "a/b", ""}) {
        params.setModuleName(name);
        EXPECT_EQ(generate(&other.ds), "pmir:scope:InvalidIdentifier") << '"' << name << '"';
    }
    // Covers all the refusals above at once: a file opened before one of the checks would remain
    // in the scratch folder.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    EXPECT_TRUE(postprocessCalls().empty());
}

TEST_F(CodeGeneration, AFailingPostProcessingReachesTheCallerAfterTheFilesAreWritten) {
    // Puts a failing function in the place of the post-processing. It raises a host error, and
    // generate must see that error's own id and not a generic one.
    interp::definePrivate("ne_private", "ne_postprocesscg", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("test:postprocess:Failed", "%s", "no target");
    });
    EXPECT_EQ(generate(&fake.ds), "test:postprocess:Failed");
    // Both files exist despite the error, which shows that the post-processing comes after the
    // writing and that a failure does not remove what was written.
    EXPECT_TRUE(exists(scratch.path() + "module.c"));
    EXPECT_TRUE(exists(scratch.path() + "module.h"));
    // Takes the failing function out again so that later tests do not call it. The checks before
    // it are EXPECTs, so a failed one still lets control get here.
    interp::reset();
}


// ---- The create function, the io arrays and the data tables

TEST_F(CodeGeneration, TheCreateFunctionFillsTheRecordItAllocatedInItsFourteenSteps) {
    ASSERT_EQ(generate(&fake.ds), "");
    std::string const create = functionBody(source(), "create");
    // The order is part of what is checked. The allocation and its null check come first, since
    // the rest writes through ds. The zero counts are expected as statements too, not left to the
    // zeroed memory.
    EXPECT_TRUE(inOrder(create, {
        "/* allocate dynamic system data and extended data */",
        "_ds = ((_NeDynamicSystem *)((allocator)->mCallocFcn)(allocator, sizeof(_NeDynamicSystem), 1));",
        "if ((_ds != NULL)) {", "(_ds)->mAlloc = (*allocator);", "(_ds)->mRefCnt = 1;", "ds = (&(_ds)->mBase);",
        "/* setup sizes */", "(ds)->mNumVariables = 2;", "(ds)->mNumDifferentialVariables = 2;",
        "(ds)->mNumDiscreteRealVariables = 0;", "(ds)->mNumEquations = 2;", "(ds)->mNumModes = 0;",
        "(ds)->mNumMajorModes = 0;", "(ds)->mNumZcs = 0;", "(ds)->mIsOutputLinear = 1;",
        "/* setup io */", "(ds)->mNumIo[NE_INPUT_IO_TYPE] = 0;", "(ds)->mNumIo[NE_OUTPUT_IO_TYPE] = 0;",
        "/* setup administration methods */", "(ds)->mReleaseReference = release_reference;",
        "(ds)->mGetReference = get_reference;",
        "/* setup evaluation methods */", "(ds)->mMethods[NE_DS_METHOD_S] = stub_method;",
        "(ds)->mMakeOutput[NE_DS_METHOD_S] = ds_output_s;", "(ds)->mMethods[NE_DS_METHOD_F] = ds_f;",
        "(ds)->mMethods[NE_DS_METHOD_DXF_P] = ds_dxf_p;", "(ds)->mMethods[NE_DS_METHOD_Y] = ds_y;",
        "(ds)->mMakeOutput[NE_DS_METHOD_UPDATE] = ds_output_update;",
        "/* equation data */", "(ds)->mEquationData = s_equation_data;",
        "/* continuous variable data */", "(ds)->mVariableData = s_variable_data;",
        "/* discrete variable data */", "(ds)->mDiscreteData = s_discrete_data;",
        "out = ((NeDynamicSystem *)_ds);"}));
    // One slot per method, less the three that FakeIrBuilder writes: with 37 methods, 34 slots
    // hold the stub.
    EXPECT_EQ(occurrences(create, "stub_method;"), NE_DS_NUM_METHODS - 3u);
    // The custom data section appears only for systems with custom equations; the mixed network's
    // test shows it.
    EXPECT_EQ(create.find("setup custom data"), std::string::npos);
    EXPECT_EQ(create.find("input_index"), std::string::npos) << "no inputs, nothing but the count";

    // The callbacks and makers are the module's own, the create function its one export; the
    // lowered IR functions were inlined into the callbacks.
    std::string const c = source();
    for (char const* local : {"static int32_t ds_y(", "static int32_t stub_method(", "static NeDsMethodOutput *ds_output_mode(",
                              "static void release_reference(", "static void get_reference("})
        EXPECT_NE(c.find(local), std::string::npos) << local;
    // "s_y(" is also part of "ds_y(", so the two counts are equal exactly when no occurrence
    // stands on its own. A leftover definition or call of the lowered function s_y would raise
    // only the left count.
    EXPECT_EQ(occurrences(c, "s_y("), occurrences(c, "ds_y("));
    EXPECT_NE(header().find("extern NeDynamicSystem *create(NeAllocator *allocator, const void *params);"), std::string::npos);
    EXPECT_NE(header().find("typedef struct _NeDynamicSystemTag {"), std::string::npos);
    // Without custom equations the extended record has no member for block entries.
    EXPECT_EQ(header().find("mRtlData"), std::string::npos);
    // The math of the support header.
    EXPECT_NE(c.find("ne_div(ne_sqrt("), std::string::npos);
    // No discrete variables: a null table.
    EXPECT_NE(c.find("static NeVariableData *s_discrete_data = NULL;"), std::string::npos);
    // The array's length is the number of equations, which the fake system sets to 2.
    EXPECT_NE(c.find("static NeEquationData s_equation_data[2] = "), std::string::npos);
}

TEST_F(CodeGeneration, ASystemWithoutEquationsSetsANullTable) {
    // Only the count is changed; the pointer to the equation table stays set. The count must
    // therefore decide whether a table is written.
    fake.ds.mNumEquations = 0;
    ASSERT_EQ(generate(&fake.ds), "");
    // Standard C has no arrays of length zero, so an empty table becomes a null pointer of the
    // same name. That lets the create function keep one form of assignment for both cases.
    EXPECT_NE(source().find("static NeEquationData *s_equation_data = NULL;"), std::string::npos);
    EXPECT_NE(functionBody(source(), "create").find("(ds)->mEquationData = s_equation_data;"), std::string::npos);
    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* ds = module.create();
    EXPECT_EQ(ds->mEquationData, nullptr);
    EXPECT_EQ(ds->mDiscreteData, nullptr);
    ds->mReleaseReference(ds);
}

// One io layout: what goes in, and the texts it must produce in the create function. The two lists
// of texts are searched separately, each in order from the start of the body.
struct IoCase {
    char const* name;
    std::vector<NeDsIoInfo> inputs;
    std::vector<std::string> declarations;  // the create function's static arrays
    std::vector<std::string> statements;    // in order
};

// Google Test picks this up by its name and argument and prints the case's name in messages, in
// place of the raw bytes of the struct.
void PrintTo(IoCase const& c, std::ostream* os) { *os << c.name; }

// Takes its cases from the instantiation below; the generation helpers come from the fixture.
class IoArrays : public CodeGeneration, public ::testing::WithParamInterface<IoCase> {};

TEST_P(IoArrays, HoldEveryIndexAndOneInfoPerEntry) {
    fake.inputs(GetParam().inputs);
    ASSERT_EQ(generate(&fake.ds), "");
    std::string const create = functionBody(source(), "create");
    EXPECT_TRUE(inOrder(create, GetParam().declarations)) << create;
    EXPECT_TRUE(inOrder(create, GetParam().statements)) << create;
    // With no outputs there must be no output arrays, just the zero count. The exact text below,
    // line break and indentation included, shows that the next section follows that count at once.
    EXPECT_EQ(create.find("output_index"), std::string::npos);
    EXPECT_NE(create.find("(ds)->mNumIo[NE_OUTPUT_IO_TYPE] = 0;\n        /* setup administration methods */"), std::string::npos);

    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* ds = module.create();
    // Asserted before the loop, which uses the expected count to index the generated entries.
    ASSERT_EQ(ds->mNumIo[NE_INPUT_IO_TYPE], GetParam().inputs.size());
    for (std::size_t e = 0; e < GetParam().inputs.size(); ++e) {
        NeDsIoInfo const& want = GetParam().inputs[e];
        NeDsIoInfo const& got = ds->mIo[NE_INPUT_IO_TYPE][e];
        EXPECT_STREQ(got.mName, want.mName);
        EXPECT_STREQ(got.mUnit, want.mUnit);
        EXPECT_STREQ(got.mDescriptor, want.mDescriptor);
        EXPECT_EQ(got.mM, want.mM);
        EXPECT_EQ(got.mN, want.mN);
        // An entry has mM * mN indices: 1 for a scalar, 6 for the 2 by 3 matrix. Values are
        // compared and not addresses, because the module has arrays of its own.
        for (uint32_t k = 0; k < want.mM * want.mN; ++k) EXPECT_EQ(got.mIndex[k], want.mIndex[k]) << e << " " << k;
    }
    EXPECT_EQ(ds->mNumIo[NE_OUTPUT_IO_TYPE], 0u);
    ds->mReleaseReference(ds);
}

// The indices of all entries go into one array, and an entry starts where the one before it ended.
// For two scalars the offsets are 0 and 1; the 2 by 3 entry takes six indices but needs a single
// info. The lambda at the end turns the case's name into the test's suffix, which must be letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Inputs, IoArrays,
    ::testing::Values(
        IoCase{"TwoScalars",
               {{"u1", 1, 1, "m", kIndices, "first"}, {"u2", 1, 1, "s", kIndices + 1, "second"}},
               {"static int32_t input_index[2] = { 0, 1 };", "static NeDsIoInfo input_info[2] = {0};"},
               {"(ds)->mNumIo[NE_INPUT_IO_TYPE] = 2;", "input_info[0].mDescriptor = \"first\";",
                "input_info[0].mIndex = (input_index + 0);", "input_info[0].mM = 1;", "input_info[0].mN = 1;",
                "input_info[0].mName = \"u1\";", "input_info[0].mUnit = \"m\";",
                "input_info[1].mIndex = (input_index + 1);", "(ds)->mIo[NE_INPUT_IO_TYPE] = input_info;"}},
        IoCase{"OneTwoByThree",
               {{"w", 2, 3, "1", kIndices, "a matrix"}},
               // One info for the one entry, however many indices it has.
               {"static int32_t input_index[6] = { 0, 1, 2, 3, 4, 5 };", "static NeDsIoInfo input_info[1] = {0};"},
               {"(ds)->mNumIo[NE_INPUT_IO_TYPE] = 1;", "input_info[0].mM = 2;", "input_info[0].mN = 3;",
                "(ds)->mIo[NE_INPUT_IO_TYPE] = input_info;"}}),
    [](auto const& info) { return std::string(info.param.name); });

// Texts of the model reach the C as literals, whatever they hold and however long they are.
TEST_F(CodeGeneration, TextsOfTheModelReadBackByteForByte) {
    // Holds the things that could end a C literal or change its meaning: quotes, a backslash, a
    // line break, a comment end and a trigraph. The spelling with a backslash between the question
    // marks keeps this file's own compiler from seeing the trigraph; the text itself has the two
    // marks side by side.
    std::string const descriptor = "a\"); system(\"touch pwned\"); (\"\nsecond line \\ ?\?= */ end";
    std::string const unit = "m\n/s";
    std::string const name = "u\"1\t*/";
    // The backslash followed by n is two characters here, not a line break, and must come back as
    // two. The include after the comment end would become a directive if the text ever left its
    // literal.
    std::string const path = "sys.\"x\"\\n */ #include <stdio.h>\n";
    // Longer than the 4095 characters that C99 obliges a compiler to accept in one literal.
    std::string const longText(5000, 'd');
    // The loop below appends the current length to each piece: "sys.stage3.stage10.stage18" and so
    // on, up to at least 3000 characters. As the pieces differ, a lost or swapped part of the path
    // would show in the comparison.
    std::string longPath = "sys";
    while (longPath.size() < 3000) longPath += ".stage" + std::to_string(longPath.size());
    // The entries keep pointers into the local strings above, which live until the end of the test
    // and so through the generation.
    fake.inputs({{name.c_str(), 1, 1, unit.c_str(), kIndices, descriptor.c_str()}});
    fake.outputs({{"y", 1, 1, "1", kIndices, longText.c_str()}});
    fake.variables[0].mFullPath = path.c_str();
    fake.variables[1].mFullPath = longPath.c_str();
    fake.equations[0].mObject = descriptor.c_str();
    fake.equations[0].mFullPath = longPath.c_str();
    ASSERT_EQ(generate(&fake.ds), "");
    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* ds = module.create();
    EXPECT_EQ(std::string(ds->mIo[NE_INPUT_IO_TYPE][0].mDescriptor), descriptor);
    EXPECT_EQ(std::string(ds->mIo[NE_INPUT_IO_TYPE][0].mUnit), unit);
    EXPECT_EQ(std::string(ds->mIo[NE_INPUT_IO_TYPE][0].mName), name);
    EXPECT_EQ(std::string(ds->mIo[NE_OUTPUT_IO_TYPE][0].mDescriptor), longText);
    EXPECT_EQ(std::string(ds->mVariableData[0].mFullPath), path);
    EXPECT_EQ(std::string(ds->mVariableData[1].mFullPath), longPath);
    EXPECT_EQ(std::string(ds->mEquationData[0].mObject), descriptor);
    // The same long path is used in both tables, so the two table writers are each checked with
    // it.
    EXPECT_EQ(std::string(ds->mEquationData[0].mFullPath), longPath);
    EXPECT_EQ(ds->mEquationData[1].mObject, nullptr) << "a null text stays null";
    EXPECT_EQ(std::string(ds->mEquationData[1].mFullPath), "sys.b\nsecond line");
    EXPECT_FALSE(exists(scratch.path() + "pwned"));
    ds->mReleaseReference(ds);
}

// ---- The methods, the output makers and the reference count of the record

TEST_F(CodeGeneration, TheGeneratedMethodsComputeWhatTheIrSays) {
    // One input, so that the data made from the generated record has a u of length 1 and shows
    // that the io count reached it.
    fake.inputs({{"u", 1, 1, "1", kIndices, ""}});
    ASSERT_EQ(generate(&fake.ds), "");
    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* ds = module.create();
    EXPECT_EQ(ds->mCreateIrBuilder, nullptr) << "a generated system cannot be generated again";
    kts::SystemInputData data = kts::inputFor(*ds);
    ASSERT_EQ(data.u.size(), 1u);
    data.t = {1.5};
    // Chosen so that the results are exact in binary: the root of 2.25 is 1.5. The checks can then
    // compare with plain equality.
    data.x = {2.25, 0.5};
    NeSystemInput in = data.record();
    kts::MethodOutput y(ds, NE_DS_METHOD_Y), f(ds, NE_DS_METHOD_F), p(ds, NE_DS_METHOD_DXF_P), mode(ds, NE_DS_METHOD_MODE);
    EXPECT_EQ(ds->mMethods[NE_DS_METHOD_Y](ds, &in, y.get()), 0);
    // The result of 0 is the method's status; the value itself is written into the output record
    // passed last.
    EXPECT_EQ(y.reals(), std::vector<double>{2.25});
    EXPECT_EQ(ds->mMethods[NE_DS_METHOD_F](ds, &in, f.get()), 0);
    EXPECT_EQ(f.reals(), (std::vector<double>{1.5 / 0.5, 0.5 * 1.5}));
    EXPECT_EQ(ds->mMethods[NE_DS_METHOD_DXF_P](ds, &in, p.get()), 0);
    NeSparsityPattern const& pattern = p.get()->mPattern;
    EXPECT_EQ(pattern.mNumCol, 2u);
    EXPECT_EQ(pattern.mNumRow, 2u);
    // There is one column start more than there are columns, hence 3 entries for 2 columns; the
    // last start, 2, is the number of row entries read on the next line.
    EXPECT_EQ(std::vector<int32_t>(pattern.mJc, pattern.mJc + 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(std::vector<int32_t>(pattern.mIr, pattern.mIr + 2), (std::vector<int32_t>{0, 1}));
    // An absent method: the stub, and a record with nothing in it.
    EXPECT_EQ(ds->mMethods[NE_DS_METHOD_MODE], ds->mMethods[NE_DS_METHOD_S]);
    EXPECT_EQ(ds->mMethods[NE_DS_METHOD_MODE](ds, &in, mode.get()), 0);
    EXPECT_EQ(mode.get()->mInt.mN, 0u);
    EXPECT_EQ(mode.get()->mInt.mX, nullptr);
    ds->mReleaseReference(ds);
}

TEST_F(CodeGeneration, TheRecordIsFreedAtTheLastReleaseAndFailedAllocationsGiveNull) {
    ASSERT_EQ(generate(&fake.ds), "");
    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    // Starts the count just before the create call, so the numbers below belong to this record
    // alone.
    gCounts = Counts();
    NeDynamicSystem* ds = module.create(&gCounting);
    ASSERT_NE(ds, nullptr);
    // Base record and extended data are one block, hence a single allocation and, later, a single
    // free.
    EXPECT_EQ(gCounts.live, 1);
    // The count of references starts at 1 in the create function, goes to 3 here, back to 1 after
    // two releases, and reaches 0 with the third, which frees the record. After that ds must not
    // be used.
    ds->mGetReference(ds);
    ds->mGetReference(ds);
    ds->mReleaseReference(ds);
    ds->mReleaseReference(ds);
    EXPECT_EQ(gCounts.live, 1) << "two references left, then one";
    ds->mReleaseReference(ds);
    EXPECT_EQ(gCounts.live, 0);
    EXPECT_EQ(gCounts.frees, 1);

    gCounts = Counts();
    // Fails the first allocation, the only one the create function makes here. It must then return
    // null without touching the record.
    gCounts.failAt = 1;
    EXPECT_EQ(module.create(&gCounting), nullptr);
    EXPECT_EQ(gCounts.live, 0);

    // An output maker whose array cannot be had gives back the record it took.
    NeDynamicSystem* made = module.create();
    // A pattern output takes three blocks: the record and its two index arrays. When allocation
    // number n fails, the n - 1 blocks before it must be given back, which the zero in live shows
    // for n = 1, 2 and 3. The system itself was made with the default allocator, so it does not
    // enter the counts.
    for (int fail : {1, 2, 3}) {
        gCounts = Counts();
        gCounts.failAt = fail;
        NeDsMethodOutput* out = made->mMakeOutput[NE_DS_METHOD_DXF_P](made, &gCounting);
        EXPECT_EQ(out, nullptr) << fail;
        EXPECT_EQ(gCounts.live, 0) << fail;
    }
    gCounts = Counts();
    NeDsMethodOutput* out = made->mMakeOutput[NE_DS_METHOD_DXF_P](made, &gCounting);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(gCounts.live, 3);
    // Brings live from 3 to 0 in one call, so it frees the two arrays and the output record with
    // them; out must not be used after it.
    neu_destroy_sparsity_pattern(&out->mPattern, &gCounting);
    EXPECT_EQ(gCounts.live, 0);
    made->mReleaseReference(made);
}

// ---- The method IR functions

// A custom equation's parameter values reach its block's set-up as arrays of their own element
// types in storage order, with their element counts.
TEST_F(CodeGeneration, CustomDataArraysHoldEachValueInItsOwnTypeWithItsElementCount) {
    kts::KernelTestContext t;
    ne::CustomEquationData data("block", 7);
    // A real 2 by 2 value, so 4 elements, followed by an integer scalar. Different types and
    // lengths show that neither is carried over from one value to the next.
    data.addValue(t.real({1.5, -2, 3.25, 4}, "1", pmu::Dimension(2, 2)));
    int32_t const count = -3;
    data.addValue(data_manager::Value(*t.data, data_manager::ValueTraitId::RESOLVED, pmu::DataTypeId::INTEGER,
                                      pmu::Dimension(1, 1), t.unit("1"), &count));
    // The function take stands in for a block's set-up. It copies what it gets into globals,
    // because the arrays belong to the function pass, and the test reads the results after pass
    // has returned.
    std::string const folder = scratch.path();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the compiler reads it.
    std::ofstream(folder + "take.h") << "#include <stdint.h>\nvoid take(const void* const* data, const uint32_t* sizes);\n";
    std::ofstream(folder + "take.c")
        << "#include <string.h>\n#include \"take.h\"\n"
           "double taken_real[4];\nint32_t taken_int;\nuint32_t taken_sizes[2];\n"
           "void take(const void* const* data, const uint32_t* sizes) {\n"
           "    memcpy(taken_real, data[0], sizeof taken_real);\n"
           "    taken_int = *(const int32_t*)data[1];\n"
           "    memcpy(taken_sizes, sizes, sizeof taken_sizes);\n}\n";

    cg::RecordingContext recording;
    CG_Ctx* ctx = recording.handle();
    CG::Scope* m = CG::Scope::fromHandle(cg_scope_create(cg_ctx_global_scope(ctx), "values", nullptr));
    CG::Scope* declarations = CG::Scope::fromHandle(cg_scope_create(m->handle(), "take", nullptr));
    // The quotes are part of the text, so the generated source can name the header in the quoted
    // form of an include.
    declarations->setUsage(CG::Ctx::fromHandle(ctx)->string("\"take.h\""));
    // Makes the header's declaration known to the module. The build below turns warnings into
    // errors, so a call of an undeclared take would fail it.
    m->addImport(declarations);
    CG::Fcn* pass = CG::FcnBuilder(*m, "pass", nullptr, false).create();
    // Without the export the function could be local to the generated file, and looking it up in
    // the shared library would find nothing.
    pass->setFlags(CG_FLAG_EXPORT);
    CG::NodeFactory nodes(pass->cfg());
    CG::VarFactory vars(pass->localScope());
    // The last argument is the block's number and becomes part of the array names: value k of
    // block 0 is held in _custom_data_0_k, as checked below.
    CG::Var* values = data.createDataArray(vars, nodes, 0);
    CG::Var* sizes = data.createSizeArray(vars, nodes, 0);
    CG::FcnBuilder takeBuilder(CG::Ctx::fromHandle(ctx)->globalScope(), "take", nullptr, true);
    CG::TypeFactory types(*ctx);
    // Both parameters are untyped pointers, in line with the prototype in take.h, which takes an
    // array of pointers and an array of counts.
    takeBuilder.createInput(types.untypedType(), nullptr);
    takeBuilder.createInput(types.untypedType(), nullptr);
    CG::Fcn* take = takeBuilder.create();
    CG::Expr* args[] = {nodes.derefExpr(nodes.varExpr(values)), nodes.derefExpr(nodes.varExpr(sizes))};
    CG::RegionFactory regions(nodes, nullptr);
    // Inserted at the function's end edge, so the call is part of the body that runs before pass
    // returns.
    pass->cfg().insert(pass->cfg().endEdge(),
                       regions.basicBlock(nodes.exprStmt(nodes.callExpr(nodes.constExpr(take), args, 2, types.voidType()))));
    ASSERT_EQ(cg_c_emit_module(m->handle(), folder.c_str(), false), 0) << recording.printed();

    std::string const c = readFile(folder + "values.c");
    EXPECT_NE(c.find("_custom_data_0_0"), std::string::npos) << c;
    EXPECT_NE(c.find("_custom_data_0_1"), std::string::npos) << c;
    // With warnings as errors, a call whose arguments do not fit the prototype in take.h fails the
    // build instead of slipping through.
    cg::CompileResult r = cg::compileSharedLibrary({folder + "values.c", folder + "take.c"}, folder + "libvalues.so", {"-Werror"});
    ASSERT_TRUE(r.ok()) << r.output << c;
    cg::SharedLibrary lib(folder + "libvalues.so");
    ASSERT_TRUE(lib.isOpen()) << lib.error();
    // Has to run before the symbols below are read, since take fills them during this call.
    reinterpret_cast<void (*)()>(lib.symbol("pass"))();
    double const* reals = static_cast<double const*>(lib.symbol("taken_real"));
    EXPECT_EQ(std::vector<double>(reals, reals + 4), (std::vector<double>{1.5, -2, 3.25, 4}));
    EXPECT_EQ(*static_cast<int32_t const*>(lib.symbol("taken_int")), -3);
    uint32_t const* counts = static_cast<uint32_t const*>(lib.symbol("taken_sizes"));
    // Element counts, not bytes or dimensions: 2 * 2 = 4 for the matrix and 1 for the scalar.
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 2), (std::vector<uint32_t>{4, 1}));
}

TEST_F(CodeGeneration, MethodIrFunctionsTakeTheUsedMembersAndGiveTheOutputFields) {
    // The field's leading m is dropped and the rest put in lower case between the method name and
    // "_out", as mJc gives dxf_p_jc_out. The main field mX adds nothing, so y gives y_out.
    EXPECT_EQ(ne::DynamicSystemCodeGenerator::outputName("y", "mX"), "y_out");
    EXPECT_EQ(ne::DynamicSystemCodeGenerator::outputName("m1_i", "mX"), "m1_i_out");
    EXPECT_EQ(ne::DynamicSystemCodeGenerator::outputName("dxf_p", "mJc"), "dxf_p_jc_out");
    EXPECT_EQ(ne::DynamicSystemCodeGenerator::outputName("dxy_p", "mIr"), "dxy_p_ir_out");
    EXPECT_EQ(ne::DynamicSystemCodeGenerator::outputName("f", "mXp"), "f_xp_out") << "no longer y_out's twin";

    std::unique_ptr<pmir::Context> ir(ne::create_ir_context());
    auto& module = dynamic_cast<pmir::Module&>(ir->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "m"));
    // Takes the name s_y beforehand, so that the generator's own function has to move on to s_y1.
    module.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "s_y");
    ne::IrFunctionImporter importer(module.getModuleScope());
    // No generate() here: the method functions are made one by one in a module of the test's own,
    // so their IR can be read before it is lowered to C.
    ne::DynamicSystemCodeGenerator generator(&fake.ds, &params);
    pmir::Function& y = generator.createMethodFunction(NE_DS_METHOD_Y, module, importer);
    EXPECT_EQ(y.getName(), "s_y1") << "unique in the module";
    EXPECT_TRUE(y.isExported());
    std::string const text = y.asString().str();
    // A position of 0 means that the text begins with this signature. X has the length
    // mNumVariables, 2, and y_out the length 1 from visitOutputs.
    EXPECT_EQ(text.find("export function s_y1(T: REAL[1x1], X: REAL[2x1]) -> (y_out: REAL[1x1])"), 0u) << text;
    pmir::Function& p = generator.createMethodFunction(NE_DS_METHOD_DXF_P, module, importer);
    // The two arrays of a pattern become two separate outputs, with the lengths 3 and 2 that
    // visitOutputs gives.
    EXPECT_NE(p.asString().find("-> (dxf_p_jc_out: INTEGER[3x1], dxf_p_ir_out: INTEGER[2x1])"), std::string::npos)
        << p.asString();

    // A function that two methods call is copied into the module once.
    auto& other = dynamic_cast<pmir::Module&>(ir->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "lib"));
    auto& helper = dynamic_cast<pmir::Function&>(other.getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "helper"));
    pmir::Function& first = importer.importFunction(helper);
    // The importer remembers what it has copied: the second call must return the very same
    // function, not an equal one. The copy lies in the importer's module, not in the one that
    // helper comes from.
    EXPECT_EQ(&importer.importFunction(helper), &first);
    EXPECT_EQ(&first.getScope(), &module.getModuleScope());
}


// ---- Networks: the generated record against the in-process one

std::string textOf(char const* text) { return text ? std::string(text) : std::string("<null>"); }

// Compares by value, as the generated record has tables of its own. The ASSERTs leave this
// function only; the calling test goes on with its next statement.
void expectSameRecord(NeDynamicSystem const& live, NeDynamicSystem const& made) {
    for (int t = 0; t < NE_NUM_IO_TYPES; ++t) {
        // Asserted and not just expected, because the loop below uses the live record's count to
        // index both records.
        ASSERT_EQ(made.mNumIo[t], live.mNumIo[t]) << t;
        for (uint32_t e = 0; e < live.mNumIo[t]; ++e) {
            NeDsIoInfo const &a = live.mIo[t][e], &b = made.mIo[t][e];
            EXPECT_EQ(textOf(b.mName), textOf(a.mName));
            EXPECT_EQ(textOf(b.mUnit), textOf(a.mUnit));
            EXPECT_EQ(textOf(b.mDescriptor), textOf(a.mDescriptor));
            // The two dimensions must agree before mM * mN indices are read from both entries.
            ASSERT_EQ(b.mM, a.mM);
            ASSERT_EQ(b.mN, a.mN);
            for (uint32_t k = 0; k < a.mM * a.mN; ++k) EXPECT_EQ(b.mIndex[k], a.mIndex[k]);
        }
    }
    EXPECT_EQ(made.mNumVariables, live.mNumVariables);
    EXPECT_EQ(made.mNumDiscreteRealVariables, live.mNumDiscreteRealVariables);
    EXPECT_EQ(made.mNumDifferentialVariables, live.mNumDifferentialVariables);
    EXPECT_EQ(made.mNumEquations, live.mNumEquations);
    EXPECT_EQ(made.mNumModes, live.mNumModes);
    EXPECT_EQ(made.mNumMajorModes, live.mNumMajorModes);
    EXPECT_EQ(made.mNumZcs, live.mNumZcs);
    EXPECT_EQ(made.mIsOutputLinear, live.mIsOutputLinear);
    for (uint32_t i = 0; i < live.mNumEquations; ++i) {
        NeEquationData const &a = live.mEquationData[i], &b = made.mEquationData[i];
        EXPECT_EQ(textOf(b.mFullPath), textOf(a.mFullPath));
        EXPECT_EQ(textOf(b.mObject), textOf(a.mObject));
        EXPECT_EQ(b.mIndex, a.mIndex);
        EXPECT_EQ(b.mFlags, a.mFlags);
        // Compared exactly, so the generated source has to write its numbers with enough digits to
        // read back as the same double.
        EXPECT_EQ(b.mScale, a.mScale);
    }
    // Shared by the continuous and the discrete table. With a count of zero the pointers are not
    // followed, so the null table of a system without discrete variables is fine.
    auto sameVariables = [](NeVariableData const* a, NeVariableData const* b, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(textOf(b[i].mFullPath), textOf(a[i].mFullPath));
            EXPECT_EQ(textOf(b[i].mObject), textOf(a[i].mObject));
            EXPECT_EQ(b[i].mIndex, a[i].mIndex);
            EXPECT_EQ(b[i].mScale, a[i].mScale);
            EXPECT_EQ(b[i].mICEnabled, a[i].mICEnabled);
            EXPECT_EQ(b[i].mICValue, a[i].mICValue);
            EXPECT_EQ(b[i].mIsReinitializable, a[i].mIsReinitializable);
        }
    };
    sameVariables(live.mVariableData, made.mVariableData, live.mNumVariables);
    sameVariables(live.mDiscreteData, made.mDiscreteData, live.mNumDiscreteRealVariables);
}

bool close(double a, double b) {
    // The plain equality covers equal infinities, whose difference would be NaN, and two zeros.
    // Otherwise the tolerance is relative: around 2 a difference of 2e-12 passes, while 0 against
    // 1e-15 fails, because the limit shrinks with the values. NaN matches only NaN.
    return (std::isnan(a) && std::isnan(b)) || a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// Every method of both records at random points: the same status and outputs; returns how
// many methods had output somewhere.
std::size_t expectSameMethods(NeDynamicSystem& live, NeDynamicSystem& made, uint64_t seed) {
    // A fixed seed from the caller makes a failure repeatable.
    pmtest::Random random(seed);
    std::size_t present = 0;
    for (int draw = 0; draw < 4; ++draw) {
        // Sized after the live record and used for both, which is why the tests compare the two
        // records first.
        kts::SystemInputData data = kts::inputFor(live);
        // Integer inputs and modes are drawn as 0 or 1, so they act as switches, and over the
        // draws the methods can take different branches.
        for (int32_t& q : data.q) q = static_cast<int32_t>(random.integer(0, 1));
        for (int32_t& m : data.m) m = static_cast<int32_t>(random.integer(0, 1));
        data.t = {random.uniform(0, 5)};
        for (std::vector<double>* v : {&data.u, &data.v, &data.x, &data.d})
            for (double& e : *v) e = random.uniform(-2, 2);
        NeSystemInput in = data.record();
        for (int i = 0; i < NE_DS_NUM_METHODS; ++i) {
            NeDsMethodIdTag const id = static_cast<NeDsMethodIdTag>(i);
            // Each output is made by its own system's maker, so the generated makers are tested
            // along with the methods that fill their records.
            kts::MethodOutput a(&live, id), b(&made, id);
            if (!a.get() || !b.get()) {
                ADD_FAILURE() << "no output record for method " << i;
                continue;
            }
            // Both methods run inside this check, and the comparisons below read what they wrote.
            // The status is compared too, so a method that fails must fail alike in both.
            EXPECT_EQ(made.mMethods[id](&made, &in, b.get()), live.mMethods[id](&live, &in, a.get())) << i;
            NeDsMethodOutput const &x = *a.get(), &y = *b.get();
            // The kind tells which member of the output record is in use; only that one may be
            // read.
            switch (ne_ds_method_output_kind(id)) {
                case NE_DS_PATTERN_OUTPUT: {
                    NeSparsityPattern const &p = x.mPattern, &r = y.mPattern;
                    EXPECT_EQ(r.mNumCol, p.mNumCol) << i;
                    EXPECT_EQ(r.mNumRow, p.mNumRow) << i;
                    // An empty pattern may have no column starts at all, and with differing column
                    // counts the arrays cannot be compared. Either way the method is left here and
                    // does not count as present.
                    if (!p.mJc || r.mNumCol != p.mNumCol) break;
                    EXPECT_EQ(std::vector<int32_t>(r.mJc, r.mJc + r.mNumCol + 1), std::vector<int32_t>(p.mJc, p.mJc + p.mNumCol + 1)) << i;
                    // The last column start is the number of entries: 2 for the starts {0, 1, 2}.
                    int32_t const nnz = p.mJc[p.mNumCol];
                    if (nnz > 0) {
                        EXPECT_EQ(std::vector<int32_t>(r.mIr, r.mIr + nnz), std::vector<int32_t>(p.mIr, p.mIr + nnz)) << i;
                    }
                    // Adds 1 or 0, and only in the first draw, so that a method counts once and
                    // not once per draw. The other kinds below do the same with their lengths.
                    present += nnz > 0 && draw == 0;
                    break;
                }
                case NE_DS_INT_VECTOR_OUTPUT:
                    EXPECT_EQ(b.ints(), a.ints()) << i;
                    present += x.mInt.mN > 0 && draw == 0;
                    break;
                case NE_DS_BOOL_VECTOR_OUTPUT:
                    EXPECT_EQ(b.bools(), a.bools()) << i;
                    present += x.mBool.mN > 0 && draw == 0;
                    break;
                default: {
                    std::vector<double> const p = a.reals(), r = b.reals();
                    EXPECT_EQ(r.size(), p.size()) << i;
                    // Bounded by both lengths, so that a mismatch, already reported above, does
                    // not lead past the end of the shorter vector.
                    for (std::size_t k = 0; k < p.size() && k < r.size(); ++k) EXPECT_TRUE(close(r[k], p[k])) << i << "[" << k << "] " << r[k] << " " << p[k];
                    present += !p.empty() && draw == 0;
                }
            }
        }
    }
    return present;
}

// A kernel-made system, released before its network.
struct KernelSystem {
    // Errors of the build are caught and reported as failures with their ids. The system then
    // stays null and the record empty, so the tests assert on the record before using it.
    explicit KernelSystem(ne::Network& network) {
        kts::BuildExceptionPtr failure = kts::buildFailure([&] { system = network.build(); });
        if (failure) ADD_FAILURE() << ::testing::PrintToString(kts::idsOf(*failure));
        if (system) record.reset(system->createDynamicSystem());
    }
    ~KernelSystem() {
        // Reset by hand because a member's own destructor would run after this body, when the
        // equation system behind the record is already gone.
        record.reset();
        if (system) ne::EquationSystem::destroy(system);
    }
    ne::EquationSystem* system = nullptr;
    kts::DynamicSystemPtr record;
};

// The spring-mass-damper network of the translational library made through the kernel.
struct Oscillator {
    // The order of the members matters: each is built from those before it, and they are destroyed
    // in reverse, so the system goes before the network and the network before its library and
    // kernel.
    kts::KernelTestContext t;
    kts::TranslationalLibrary library{t};
    kts::SpringMassDamper smd{*t.kernel, library};
    KernelSystem built{*smd.network};
};

// A component whose equations are a run-time block's over the declared values: its ports and
// variables of its own (states from their initial values, discrete variables).
class BlockComponent : public ne::LibraryElementSetupInfo, public ne::LibraryElementSetupEquation {
public:
    // A variable that the component adds itself. The block's other values are ports, which come
    // from the element's schema.
    struct Own {
        char const* name;
        ne::SolverVariableId::Type kind;
        double initial;
    };
    BlockComponent(kts::KernelTestContext& t, char const* block, std::vector<char const*> const& values,
                   std::vector<Own> own, std::vector<std::pair<char const*, double>> parameters)
        : fT(t), fOwn(std::move(own)), fParameters(std::move(parameters)), fInfo(block) {
        // The info lists the values by name, ports and own variables alike. For "integrator" these
        // are six names, of which x and cached are its own and u, trigger, reset and y are ports.
        for (auto const& p : fParameters) fInfo.addParameter(p.first);
        for (char const* v : values) fInfo.addVariable(v, 0);
        // Made last, from an info that already holds the parameters and variables. As fInfo is
        // declared before fManager, it is also destroyed after it.
        fManager = std::make_unique<ne::CustomEquationManager>(fInfo);
    }
    // First step of the set-up: declares the variables and parameters, then registers this same
    // object for the equations.
    void setup(ne::LibraryElementBuilder& b, unsigned long level) override {
        for (Own const& v : fOwn)
            b.addVariable(v.name, pmu::Dimension(1, 1), fT.unit("1"), v.kind)->getInfo().setInitialValue(fT.real(v.initial), true);
        for (auto const& p : fParameters) b.addParameter(p.first, fT.real(p.second));
        b.addSetupEquation(this, level);
    }
    // Second step, reached through the registration above: the manager writes the block's
    // equations over the variables that now exist.
    void setup(ne::LibraryElementBuilder& b) override { fManager->setupEquations(b); }

private:
    kts::KernelTestContext& fT;
    std::vector<Own> fOwn;
    std::vector<std::pair<char const*, double>> fParameters;
    ne::CustomEquationInfo fInfo;
    std::unique_ptr<ne::CustomEquationManager> fManager;
};

// Both kinds of element in one network: the oscillator; the block "integrator" (element I,
// added first) fed by the inputs in1, in2 and in3, its output taken out as "pos"; and the
// block "bouncing_mass" (element B) accelerated by the input "accel", with four parameters.
struct MixedNetwork {
    MixedNetwork()
        : integrator(t, "integrator", {"u", "trigger", "reset", "y", "x", "cached"},
                     {{"x", ne::SolverVariableId::X, 0}, {"cached", ne::SolverVariableId::D, 0}}, {}),
          bouncing(t, "bouncing_mass", {"a", "pos", "vel", "cached"},
                   {{"pos", ne::SolverVariableId::X, 0.5}, {"vel", ne::SolverVariableId::X, 0},
                    {"cached", ne::SolverVariableId::D, 0.5}},
                   {{"d0", 0}, {"d1", -1}, {"d2", 1}, {"d3", 0.8}}) {
        // Schema items must exist before elements are made from the schema, as the connections
        // below look the ports up by name.
        ne::ElementSchema& i = library.newElement("Integrator", "blocks.Integrator");
        for (char const* name : {"u", "trigger", "reset"}) port(i, ne::SchemaItemTypeId::INPUT, name);
        port(i, ne::SchemaItemTypeId::OUTPUT, "y");
        // The schema gets a pointer to a member of this struct. Both block components are declared
        // before smd and so outlive the network that uses them.
        i.setSetupInfo(&integrator);
        ne::ElementSchema& b = library.newElement("BouncingMass", "blocks.BouncingMass");
        port(b, ne::SchemaItemTypeId::INPUT, "a");
        b.setSetupInfo(&bouncing);

        ne::Assembly& a = smd.assembly;
        ne::LibraryElement& I = kts::SpringMassDamper::addElement(a, i, "I");
        ne::LibraryElement& B = kts::SpringMassDamper::addElement(a, b, "B");
        struct Feed {
            char const* signal;
            ne::LibraryElement* element;
            char const* port;
        } const feeds[] = {{"in1", &I, "u"}, {"in2", &I, "trigger"}, {"in3", &I, "reset"}, {"accel", &B, "a"}};
        // Every feed becomes an input signal of the assembly, connected to the port of its
        // element; together they give the system its four inputs in1, in2, in3 and accel.
        for (Feed const& f : feeds)
            a.connect(kts::instanceData<ne::InputData>(*f.element, f.port),
                      dynamic_cast<ne::InputSignal&>(*a.addItem(ne::AssemblyItemTypeId::INPUT_SIGNAL, f.signal, &real)));
        a.addItem(ne::AssemblyItemTypeId::OUTPUT_SIGNAL, "pos", &kts::instanceData<ne::OutputData>(I, "y"));
        // Building happens in KernelSystem's constructor, so it has to wait until the elements and
        // signals are added. That is why built is a pointer here and a plain member in Oscillator.
        built = std::make_unique<KernelSystem>(*smd.network);
    }
    // Real and dimensionless, as a port starts.
    static void port(ne::ElementSchema& schema, ne::SchemaItemTypeId::Type kind, char const* name) {
        schema.getSchemaManager().createItem(kind, name);
    }

    kts::KernelTestContext t;
    kts::TranslationalLibrary library{t};
    // The type of the input signals: a dimensionless real scalar, which fits the ports as created
    // by port.
    data_manager::DataTypeRec real{*t.data, pmu::DataTypeId::REAL, pmu::Dimension(1, 1), t.unit("1")};
    BlockComponent integrator;
    BlockComponent bouncing;
    kts::SpringMassDamper smd{*t.kernel, library};
    std::unique_ptr<KernelSystem> built;
};

TEST_F(CodeGeneration, TheOscillatorsModuleIsTheInProcessSystem) {
    Oscillator o;
    ASSERT_TRUE(o.built.record);
    // Still owned by the oscillator's KernelSystem, so only the generated record is released by
    // hand at the end.
    NeDynamicSystem& live = *o.built.record;
    ASSERT_EQ(generate(&live), "");
    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* made = module.create();
    ASSERT_NE(made, nullptr);
    expectSameRecord(live, *made);
    // A lower bound on methods with output. Without it, two systems whose methods all come out
    // empty would pass as equal.
    EXPECT_GT(expectSameMethods(live, *made, 0x05c1), 10u);
    EXPECT_EQ(source().find("ne_rtl_"), std::string::npos) << "no custom equations";
    made->mReleaseReference(made);
}

TEST_F(CodeGeneration, ANetworkOfBothKindsOfElementKeepsOneBlockEntryEachCleanedAtTheLastRelease) {
    MixedNetwork n;
    ASSERT_TRUE(n.built->record);
    NeDynamicSystem& live = *n.built->record;
    ASSERT_EQ(generate(&live), "");
    std::string const c = source();
    // Registered in the order their calls were lowered, each once however many calls it has.
    EXPECT_TRUE(inOrder(functionBody(c, "create"),
                        {"/* setup custom data */", "(_ds)->mRtlData[0].mMethods = nertl_integrator();",
                         "(_ds)->mRtlData[0].mData = ne_rtl_setup((_ds)->mRtlData[0].mMethods, 0, _custom_data_0, _custom_data_size_0);",
                         "(_ds)->mRtlData[1].mMethods = nertl_bouncing_mass();",
                         "(_ds)->mRtlData[1].mData = ne_rtl_setup((_ds)->mRtlData[1].mMethods, 4, _custom_data_1, _custom_data_size_1);",
                         "/* setup sizes */"}));
    // One mention per block, although several methods call into it: they must go through the
    // stored entries and not ask for the block again. The "ne_rtl_" functions do not match this
    // text.
    EXPECT_EQ(occurrences(c, "nertl_"), 2u);
    EXPECT_NE(header().find("NeRtlEqInfo mRtlData[2];"), std::string::npos) << header();
    // The cleanups must come before the free, because the block entries are part of the record
    // that is freed.
    EXPECT_TRUE(inOrder(functionBody(c, "release_reference"),
                        {"ne_rtl_cleanup((_ds)->mRtlData[0].mMethods, (_ds)->mRtlData[0].mData);",
                         "ne_rtl_cleanup((_ds)->mRtlData[1].mMethods, (_ds)->mRtlData[1].mData);", "mFreeFcn"}));
    EXPECT_EQ(c.find("_get_methods"), std::string::npos);
    EXPECT_EQ(c.find("_get_data"), std::string::npos);
    EXPECT_NE(c.find("ne_rtl_call_group_method("), std::string::npos);
    EXPECT_NE(c.find("NE_EQ_GROUP_MODE"), std::string::npos);

    // The module's block cleanups are counted (then done) by a cleanup of the test's own.
    std::string const counting = scratch.path() + "counting.c";
    // Replaces the library's cleanup inside the module. It notes the first four blocks in order,
    // counts on beyond that, and then calls the block's own cleanup, so the data is still given
    // back.
    std::ofstream(counting) << "/* A block descriptor starts with its set-up and cleanup functions. */\n"
                               "typedef struct { void* setup; void (*cleanup)(void*); } Head;\n"
                               "const void* ne_test_cleaned[4];\nint ne_test_cleanups;\n"
                               "void ne_rtl_cleanup(const void* block, void* data) {\n"
                               "    if (ne_test_cleanups < 4) ne_test_cleaned[ne_test_cleanups] = block;\n"
                               "    ++ne_test_cleanups;\n"
                               "    const Head* h = block;\n"
                               "    if (h && h->cleanup) h->cleanup(data);\n}\n";
    Compiled module(scratch.path(), "module", "create", {counting});
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* made = module.create();
    ASSERT_NE(made, nullptr);
    expectSameRecord(live, *made);
    EXPECT_GT(expectSameMethods(live, *made, 0x0b1e), 10u);
    // A reference into the loaded module and not a copy, so the checks below see the count change
    // with each release.
    int const& cleanups = *module.symbol<int>("ne_test_cleanups");
    // The references go 1, 2, 1: this release is not the last and must leave the blocks alone.
    made->mGetReference(made);
    made->mReleaseReference(made);
    EXPECT_EQ(cleanups, 0) << "a reference is left";
    made->mReleaseReference(made);
    ASSERT_EQ(cleanups, 2) << "once per block entry";
    void const* const* cleaned = module.symbol<void const*>("ne_test_cleaned");
    // Entry 0 is cleaned first, in the order of registration. The addresses can be compared
    // because module and test get the descriptors from the same library.
    EXPECT_EQ(cleaned[0], static_cast<void const*>(nertl_integrator()));
    EXPECT_EQ(cleaned[1], static_cast<void const*>(nertl_bouncing_mass()));
}

// ---- Through the host classes: "generate" of "DynamicSystem" with a "CgParams" object

TEST_F(CodeGeneration, TheIntegratorNetworkBuiltByTheHostGeneratesItsOwnSystem) {
    Owned setup = setupFunction("integrator_setup", [](cxArray* b) { nethost_road::declareIntegrator(b, nethost_road::integratorValues()); });
    Owned schema = nethost_road::integratorSchema(setup.get(), folder.file("Integrator.ssc", "component\n"));
    Owned net = nethost_road::integratorNetwork(schema.get());
    Owned system = call(net.get(), "build");
    // The test gives back no reference of its own to this record, so the host object in system
    // must stay in scope as long as live is used.
    NeDynamicSystem* live = ne::wrapped_record<ne::NeDynamicSystemTag>(objectIn(system.get()));
    ASSERT_NE(live, nullptr);

    Owned parameters = construct("CgParams", {});
    EXPECT_EQ(classOf(parameters.get()), "RozizarAdizir.CgParams");
    EXPECT_EQ(corvex_standin::cx::textOf(get(parameters.get(), "Directory").get()), ".");
    EXPECT_EQ(corvex_standin::cx::textOf(get(parameters.get(), "ModuleName").get()), "module");
    EXPECT_EQ(corvex_standin::cx::textOf(get(parameters.get(), "CreateFcnName").get()), "create");
    Owned directory = own(text(scratch.path()));
    Owned name = own(text("plant"));
    set(parameters.get(), "Directory", directory.get());
    set(parameters.get(), "ModuleName", name.get());
    // A void method of the host class: success shows as a null result, and an error would be
    // raised instead.
    EXPECT_TRUE(call(system.get(), "generate", {parameters.get()}) == nullptr) << "no result";
    EXPECT_EQ(postprocessCalls().size(), 1u);
    EXPECT_NE(source("plant").find("nertl_integrator()"), std::string::npos);

    // Only the module name differs from the defaults; the create function is still called
    // "create", which Compiled assumes.
    Compiled module(scratch.path(), "plant");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* made = module.create();
    ASSERT_NE(made, nullptr);
    expectSameRecord(*live, *made);
    EXPECT_GT(expectSameMethods(*live, *made, 0x1f7e), 10u);
    made->mReleaseReference(made);
}

// The oscillator of library items: the module takes in the method functions of the schemas'
// equation libraries that the system's methods call, and so computes on its own.
TEST_F(CodeGeneration, TheOscillatorOfLibraryItemsGeneratesItsOwnSystem) {
    interp::setModuleFolder(folder.str() + "/modules/");
    nethost_road::defineOscillatorFunctions();
    for (char const* name : nethost_road::oscillatorFunctions()) functions.push_back(name);
    nethost_road::OscillatorSchemas const schemas = nethost_road::oscillatorSchemas(folder.str() + "/");
    Owned net = nethost_road::oscillatorChain(schemas, 1, "oscillator");
    Owned system = call(net.get(), "build");
    NeDynamicSystem* live = ne::wrapped_record<ne::NeDynamicSystemTag>(objectIn(system.get()));
    ASSERT_NE(live, nullptr);
    // Calls the generator directly on the record taken from the host object, with the fixture's
    // parameters, so the file names are the default ones in the scratch folder.
    ASSERT_EQ(generate(live), "");
    EXPECT_EQ(source().find("ne_rtl_"), std::string::npos) << "no custom equations";

    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* made = module.create();
    ASSERT_NE(made, nullptr);
    expectSameRecord(*live, *made);
    EXPECT_GE(expectSameMethods(*live, *made, 0x05ca), 9u) << "no outputs: Y and its derivatives stay empty";
    made->mReleaseReference(made);
}

// The test system of row 21 is a record of C functions without IR: nothing to generate from.
TEST_F(CodeGeneration, ASystemWithoutIrRaisesTheHostErrorAndWritesNothing) {
    Owned system = nethost_road::testSystem(host);
    Owned parameters = construct("CgParams", {});
    Owned directory = own(text(scratch.path()));
    set(parameters.get(), "Directory", directory.get());
    // The refusal met in the kernel test as an exception must arrive through the host call with
    // the same id.
    EXPECT_EQ(hostErrorId([&] { call(system.get(), "generate", {parameters.get()}); }), "network_engine:system:NoIrBuilder");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    EXPECT_TRUE(postprocessCalls().empty());
}

// ---- The oscillator simulated: the generated record as a host object, "dae" and row 18

struct SimulationCase {
    char const* solver;
    std::vector<std::pair<char const*, double>> parameters;
    // An absolute bound, used for both the times and the outputs.
    double tolerance;  // of the generated trajectory against the in-process one
};

class OscillatorSimulation : public CodeGeneration, public ::testing::WithParamInterface<SimulationCase> {
protected:
    // Times and outputs of row 18 over [0, 3] on the record, wrapped in a host object.
    std::pair<std::vector<double>, std::vector<double>> simulate(NeDynamicSystem* ds) {
        // Wraps the record for the host interface. The caller keeps its own reference: the test
        // releases the generated record itself after both runs.
        Owned system = own(ne_dynamic_system_to_cxarray(ds));
        Owned dae = nethost_road::daeOf(system.get(), "sparse");
        Owned name = own(text(GetParam().solver)), times = own(row({0, 3}));
        Owned parameters = nethost_road::solverParameters(GetParam().parameters);
        // Asks for two results, the times and the outputs, of the solver named by the case.
        cxe::CallResult r = callRow(18, 2, {dae.get(), name.get(), times.get(), parameters.get()});
        EXPECT_TRUE(r.ok()) << errorId(r) << " " << (r.ok() ? "" : r.error().message);
        // After a failed run the vectors are empty, and the size checks in the test then stop it
        // before it indexes them.
        if (!r.ok()) return {};
        return {valuesOf(r.output(0)), valuesOf(r.output(1))};
    }

    SolversReleased solvers;
};

TEST_P(OscillatorSimulation, TheGeneratedSystemFollowsTheInProcessTrajectory) {
    Oscillator o;
    ASSERT_TRUE(o.built.record);
    ASSERT_EQ(generate(o.built.record.get()), "");
    Compiled module(scratch.path(), "module");
    ASSERT_TRUE(module.ok()) << module.output;
    NeDynamicSystem* made = module.create();
    ASSERT_NE(made, nullptr);
    // Both runs use the same solver, interval and parameters, so the record is the only difference
    // between them.
    auto const live = simulate(o.built.record.get());
    auto const generated = simulate(made);
    made->mReleaseReference(made);

    // Rules out a run that stopped after a few steps, for which agreement would say little.
    ASSERT_GT(live.first.size(), 20u);
    EXPECT_EQ(live.first.back(), 3);
    // One output value per time, so the same index can be used for times and outputs in the loop
    // below.
    ASSERT_EQ(live.second.size(), live.first.size()) << "one output";
    ASSERT_EQ(generated.first.size(), live.first.size());
    ASSERT_EQ(generated.second.size(), live.second.size());
    double worst = 0, swing = 0;
    for (std::size_t i = 0; i < live.first.size(); ++i) {
        // The times are compared as well, since a solver that chooses its own steps could place
        // them differently for the two systems.
        EXPECT_NEAR(generated.first[i], live.first[i], GetParam().tolerance);
        worst = std::max(worst, std::fabs(generated.second[i] - live.second[i]));
        swing = std::max(swing, std::fabs(live.second[i]));
    }
    EXPECT_LE(worst, GetParam().tolerance) << GetParam().solver;
    // Two trajectories that both stay at zero would agree perfectly; this demands a real motion in
    // the live one.
    EXPECT_GT(swing, 0.1) << "the mass moves";
}

// The first case sets error tolerances and a largest step, so small rounding differences can
// influence the steps chosen and the bound is wider, 1e-6. The second has a fixed step: 3 / 1e-3 =
// 3000 equal steps in both runs, so only rounding is left and 1e-10 will do.
INSTANTIATE_TEST_SUITE_P(Solvers, OscillatorSimulation,
                         ::testing::Values(SimulationCase{"ida", {{"RelTol", 1e-8}, {"AbsTol", 1e-8}, {"MaxStepSize", 0.05}}, 1e-6},
                                           SimulationCase{"beuler", {{"FixedStepSize", 1e-3}}, 1e-10}),
                         [](auto const& info) { return std::string(info.param.solver); });

}  // namespace
