// The network engine's private functions and the host's test of variable names.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex_standin/interp.hpp"

namespace si = corvex_standin::interp;
using namespace interp_test;

namespace {

// feval(ne_private(name), inputs...) with nlhs outputs; the caller owns them.
std::vector<cxArray*> callPrivate(const std::string& name, int nlhs, std::vector<cxArray*> inputs = {}) {
    cxArray* nameArray = cxCreateString(name.c_str());
    cxArray* handle = nullptr;
    inCallFcn(1, &handle, 1, &nameArray, "ne_private");
    cxDestroyArray(nameArray);
    // feval expects the function handle as its first input, so the inputs meant for the private
    // function follow it.
    std::vector<cxArray*> in{handle};
    in.insert(in.end(), inputs.begin(), inputs.end());
    // There is at least one slot even when no output is asked for, so a check may read out[0] and
    // find it null.
    std::vector<cxArray*> out(nlhs > 0 ? nlhs : 1, nullptr);
    try {
        inCallFcn(nlhs, out.data(), static_cast<int>(in.size()), in.data(), "feval");
    } catch (...) {
        for (cxArray* a : in) cxDestroyArray(a);
        throw;
    }
    for (cxArray* a : in) cxDestroyArray(a);
    // Slots the function left unset are still null and are passed over.
    for (cxArray* a : out)
        if (a) cxSetArrayScope(a, 0);
    return out;
}

// Destroys the arrays when the scope ends, on every way out of it. It keeps a reference, so the
// vector must outlive it: declare it after the vector.
struct Destroy {
    std::vector<cxArray*>& arrays;
    ~Destroy() {
        for (cxArray* a : arrays) cxDestroyArray(a);
    }
};

// One row of the table: the function's name, how many outputs to ask for and how many inputs to
// pass. The inputs are the scalars 0, 1 and so on up to nrhs - 1.
struct PrivateCase {
    const char* name;
    int nlhs;
    int nrhs;
    // Checks the outputs.
    std::function<void(const std::vector<cxArray*>&)> check;
};

class NePrivateDefault : public ::testing::TestWithParam<PrivateCase> {};

TEST_P(NePrivateDefault, AnswersAndIsRecorded) {
    const PrivateCase& c = GetParam();
    std::vector<cxArray*> in;
    for (int k = 0; k < c.nrhs; ++k) in.push_back(cxCreateDoubleScalar(k));
    // Emptied so that the count below covers this one call and not those of earlier work.
    si::clearCallLog();
    std::vector<cxArray*> out = callPrivate(c.name, c.nlhs, in);
    for (cxArray* a : in) cxDestroyArray(a);
    Destroy destroy{out};
    c.check(out);
    std::size_t recorded = 0;
    // Only entries with the group's prefix count, such as "ne_private/ne_linearize"; whatever else
    // the log holds does not disturb the result.
    for (const auto& r : si::callLog()) recorded += r.name == std::string("ne_private/") + c.name;
    EXPECT_EQ(recorded, 1u);
}

// Relies on the spare slot callPrivate adds when nlhs is 0; without it out[0] would read past an
// empty vector.
void nothing(const std::vector<cxArray*>& out) { EXPECT_EQ(out[0], nullptr); }

// The shared check for both diagnose functions: status 0, an empty second output and an empty
// text. The size is asserted first because the later lines read up to out[2]; a failed assertion
// leaves only this function, not the test calling it.
void diagnosis(const std::vector<cxArray*>& out) {
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(cxGetScalar(out[0]), 0.0);
    EXPECT_TRUE(cxIsEmpty(out[1]));
    EXPECT_EQ(textOf(out[2]), "");
    EXPECT_TRUE(cxIsChar(out[2]));
}

// Each row's name is also its test name, so names must stay unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Functions, NePrivateDefault,
    ::testing::Values(
        PrivateCase{"ne_runstartup", 0, 0, nothing}, PrivateCase{"ne_setupinfo", 0, 3, nothing},
        PrivateCase{"ne_prefinishbuilder", 0, 1, nothing}, PrivateCase{"ne_postfinishbuilder", 0, 1, nothing},
        PrivateCase{"ne_updatedependency", 0, 1, nothing}, PrivateCase{"ne_buildimpl", 0, 1, nothing},
        PrivateCase{"ne_postprocesscg", 0, 3, nothing},
        PrivateCase{"ne_pre_dc_diagnose", 3, 2, diagnosis}, PrivateCase{"ne_pre_transient_diagnose", 3, 2, diagnosis},
        PrivateCase{"ne_linearize", 4, 3,
                    [](const std::vector<cxArray*>& out) {
                        EXPECT_EQ(cxGetScalar(out[0]), 0.0);
                        EXPECT_TRUE(cxIsEmpty(out[1]));
                        EXPECT_EQ(textOf(out[2]), "");
                        EXPECT_EQ(textOf(out[3]), "");
                    }},
        PrivateCase{"ne_computationalunits", 1, 0,
                    [](const std::vector<cxArray*>& out) {
                        // Type and count are asserted before any cell is read, so a wrong answer
                        // ends the check instead of reading cells that are not there.
                        ASSERT_TRUE(cxIsCell(out[0]));
                        ASSERT_EQ(cxGetNumberOfElements(out[0]), 3u);
                        EXPECT_EQ(textOf(cxGetCell(out[0], 0)), "m");
                        EXPECT_EQ(textOf(cxGetCell(out[0], 1)), "s");
                        EXPECT_EQ(textOf(cxGetCell(out[0], 2)), "kg");
                    }},
        PrivateCase{"ne_ismodulecurrent", 1, 1,
                    [](const std::vector<cxArray*>& out) {
                        // The logical type is asserted first because the value is then read
                        // straight from the array's logical data.
                        ASSERT_TRUE(cxIsLogical(out[0]));
                        EXPECT_EQ(cxGetNumberOfElements(out[0]), 1u);
                        EXPECT_FALSE(cxGetLogicals(out[0])[0]);
                    }},
        PrivateCase{"ne_getmodulepath", 2, 1,
                    [](const std::vector<cxArray*>& out) {
                        // "/ne_modules/" has 12 characters, so only the end of the folder is
                        // compared; what stands before it depends on the environment.
                        EXPECT_EQ(textOf(out[0]).substr(textOf(out[0]).size() - 12), "/ne_modules/");
                        EXPECT_EQ(textOf(out[1]), "ne_module");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NePrivate, EveryFunctionCanBeScripted) {
    // Adding 1 + nrhs checks two things at once. The total is 1 only if the replacement ran once
    // and saw no inputs; had feval passed the handle along, it would be 2.
    int calls = 0;
    si::definePrivate("ne_private", "ne_runstartup", [&](int, cxArray**, int nrhs, cxArray**) { calls += 1 + nrhs; });
    callPrivate("ne_runstartup", 0);
    EXPECT_EQ(calls, 1);
    si::reset();
    callPrivate("ne_runstartup", 0);
    EXPECT_EQ(calls, 1) << "a reset restores the default";
}

TEST(NePrivate, AnUnknownNameIsRefusedByTheGroup) {
    EXPECT_EQ(envelopeOf([] { callPrivate("ne_nosuch", 0); }).GetIdentifier(), "Corvex:interp:UndefinedFunction");
}

// Sets TMPDIR for the life of the object.
struct TemporaryTmpdir {
    explicit TemporaryTmpdir(const std::string& folder) : had(std::getenv("TMPDIR") != nullptr) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        if (had) saved = std::getenv("TMPDIR");
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryTmpdir() {
        if (had)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // Tells a variable that was unset from one that was set but empty, so the destructor can
    // restore either state exactly.
    bool had;
    std::string saved;
};

// The module of an item without a source file, compiled by gcc with the library entry and
// loaded: "cxeFunction" hands its argument to the module's ne_eqn_gateway.
TEST(NePrivate, BuildModuleCompilesTheModuleSourceWithTheLibraryEntry) {
    // The order of these two matters: tmpdir is destroyed first, so TMPDIR has its old value back
    // before the destructor of temp runs.
    TempFolder temp;
    TemporaryTmpdir tmpdir(temp.str());
    // Asked before any source is written, because this call makes the folder the source goes into.
    std::vector<cxArray*> path = callPrivate("ne_getmodulepath", 2);
    const std::string folder = textOf(path[0]);
    const std::string name = textOf(path[1]);
    for (cxArray* a : path) cxDestroyArray(a);
    EXPECT_EQ(folder, temp.str() + "/ne_modules/");
    EXPECT_EQ(name, "ne_module");
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder is made for the emitter";

    // The folder exists by now but holds no ne_module.c, so the build must report the missing
    // source rather than a compile error.
    EXPECT_EQ(envelopeOf([] { callPrivate("ne_buildmodule", 0); }).GetIdentifier(),
              "Corvex:interp:ne_buildmodule:NoSource");
    temp.file("ne_modules/ne_module.c",
              "#include \"ne_kqi_pub.h\"\n"
              "static NeEquationGroup* setup(NeLibraryElementBuilder* b) { (void)b; return 0; }\n"
              "void ne_eqn_gateway(NeGatewayInfo* info) { ne_eqn_gateway_set_setup_fcn(info, setup); }\n"
              "int ne_module_answer(int x) { return 6 * x; }\n");
    callPrivate("ne_buildmodule", 0);
    // RTLD_NOW resolves every function reference while loading, so an unresolved one fails here
    // with a dlerror text and not at a later call. RTLD_LOCAL keeps the module's symbols out of
    // the lookups of libraries loaded afterwards.
    void* library = dlopen((folder + "ne_module.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto answer = reinterpret_cast<int (*)(int)>(dlsym(library, "ne_module_answer"));
    auto entry = reinterpret_cast<void (*)(void**)>(dlsym(library, "cxeFunction"));
    ASSERT_NE(answer, nullptr);
    ASSERT_NE(entry, nullptr);
    // A plain function with a known result, 6 * 7 = 42, shows that the library holds the source
    // written above.
    EXPECT_EQ(answer(7), 42);
    // All three words start as null, so a word that is not null afterwards was written by the
    // module. The gateway sets only the set-up function, and words 0 and 1 must stay as they were.
    void* words[3] = {nullptr, nullptr, nullptr};
    entry(words);
    EXPECT_EQ(words[0], nullptr);
    EXPECT_EQ(words[1], nullptr);
    EXPECT_NE(words[2], nullptr) << "the set-up function stored in word 2";
    // Comes after the last use of answer and entry, since both point into the library's code.
    dlclose(library);
}

TEST(NePrivate, ACompileErrorIsAHostErrorWithTheCompilersText) {
    TempFolder temp;
    si::setModuleFolder(temp.str() + "/modules");
    callPrivate("ne_getmodulepath", 2);
    temp.file("modules/ne_module.c", "void ne_eqn_gateway(void* info) { undeclared_name(info); }\nthis is not C\n");
    const auto e = envelopeOf([] { callPrivate("ne_buildmodule", 0); });
    EXPECT_EQ(e.GetIdentifier(), "Corvex:interp:ne_buildmodule:CompileFailed");
    EXPECT_NE(e.GetMessage().find("ne_module.so"), std::string::npos) << e.GetMessage();
    EXPECT_NE(e.GetMessage().find("error:"), std::string::npos) << "gcc's diagnostics: " << e.GetMessage();
    EXPECT_NE(e.GetMessage().find("ne_module.c:2"), std::string::npos) << "the line gcc names";
    // A failed build must leave no library behind that a later load could take for the result.
    EXPECT_FALSE(std::filesystem::exists(temp.str() + "/modules/ne_module.so"));
    si::reset();
    EXPECT_EQ(si::moduleFolder().substr(si::moduleFolder().size() - 12), "/ne_modules/") << "a reset forgets it";
}

TEST(NePrivate, ModuleCurrencyIsScripted) {
    auto current = [] {
        std::vector<cxArray*> out = callPrivate("ne_ismodulecurrent", 1);
        // Read out before the array is destroyed on the next line.
        const bool answer = cxIsLogicalScalarTrue(out[0]);
        cxDestroyArray(out[0]);
        return answer;
    };
    EXPECT_FALSE(current());
    si::setModuleCurrent(true);
    EXPECT_TRUE(current());
    si::reset();
    EXPECT_FALSE(current()) << "a reset makes modules stale";
}

// Module names are identifiers that keep the file name readable and tell folders apart.
TEST(NePrivate, ModuleNamesAreIdentifiersOfTheSourceFile) {
    const std::string spring = si::moduleName("/lib/spring.ssc");
    EXPECT_EQ(spring.substr(0, 7), "spring_");
    // "spring_" takes 7 characters, which leaves 8 for the part that tells equal file names in
    // different folders apart.
    EXPECT_EQ(spring.size(), 15u);
    EXPECT_EQ(si::moduleName("/lib/spring.ssc"), spring) << "the same file, the same module";
    EXPECT_NE(si::moduleName("/other/spring.ssc"), spring);
    EXPECT_EQ(si::moduleName(""), "ne_module");
    // The sources try a leading digit, blanks and punctuation, a leading dot and a long name. With
    // 60 letters, an underscore and 8 more characters the last would reach 69, beyond the 63 a
    // variable name may have, so it has to be shortened.
    for (const std::string& source : std::vector<std::string>{"/x/1st-try.v2.ssc", "/x/a b;rm -rf.ssc", "/x/.hidden", "/x/" + std::string(60, 'q')}) {
        const std::string name = si::moduleName(source);
        EXPECT_TRUE(inIsValidVariableName(name.c_str())) << source << " gives " << name;
    }
    // An identifier cannot start with a digit, hence the "m_" in front, and the hyphen becomes an
    // underscore. Only these 9 characters are compared, so the treatment of ".v2" is left open.
    EXPECT_EQ(si::moduleName("/x/1st-try.v2.ssc").substr(0, 9), "m_1st_try");
}

struct NameCase {
    const char* name;
    bool valid;
};

class VariableName : public ::testing::TestWithParam<NameCase> {};

TEST_P(VariableName, ALetterThenLettersDigitsAndUnderscores) {
    // One case passes a null name, which must not be streamed as a C string, so the message
    // substitutes a text for it.
    EXPECT_EQ(inIsValidVariableName(GetParam().name), GetParam().valid)
        << (GetParam().name ? GetParam().name : "(null)");
}

// The last two names mark the length limit: 63 characters are accepted and 64 refused. A leading
// underscore is refused although C would allow it, and so is a letter outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Names, VariableName,
    ::testing::Values(NameCase{"R1", true}, NameCase{"a", true}, NameCase{"Z_9_z", true}, NameCase{"build", true},
                      NameCase{"1a", false}, NameCase{"", false}, NameCase{"_x", false}, NameCase{"a.b", false},
                      NameCase{"a b", false}, NameCase{"\xe4x", false}, NameCase{nullptr, false},
                      NameCase{"a23456789012345678901234567890123456789012345678901234567890123", true},
                      NameCase{"a234567890123456789012345678901234567890123456789012345678901234", false}));

}  // namespace
