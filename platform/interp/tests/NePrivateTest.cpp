// The network engine's private functions and the host's test of variable names.
#include <dlfcn.h>

#include <cstdlib>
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
    std::vector<cxArray*> in{handle};
    in.insert(in.end(), inputs.begin(), inputs.end());
    std::vector<cxArray*> out(nlhs > 0 ? nlhs : 1, nullptr);
    try {
        inCallFcn(nlhs, out.data(), static_cast<int>(in.size()), in.data(), "feval");
    } catch (...) {
        for (cxArray* a : in) cxDestroyArray(a);
        throw;
    }
    for (cxArray* a : in) cxDestroyArray(a);
    for (cxArray* a : out)
        if (a) cxSetArrayScope(a, 0);
    return out;
}

struct Destroy {
    std::vector<cxArray*>& arrays;
    ~Destroy() {
        for (cxArray* a : arrays) cxDestroyArray(a);
    }
};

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
    si::clearCallLog();
    std::vector<cxArray*> out = callPrivate(c.name, c.nlhs, in);
    for (cxArray* a : in) cxDestroyArray(a);
    Destroy destroy{out};
    c.check(out);
    std::size_t recorded = 0;
    for (const auto& r : si::callLog()) recorded += r.name == std::string("ne_private/") + c.name;
    EXPECT_EQ(recorded, 1u);
}

void nothing(const std::vector<cxArray*>& out) { EXPECT_EQ(out[0], nullptr); }

void diagnosis(const std::vector<cxArray*>& out) {
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(cxGetScalar(out[0]), 0.0);
    EXPECT_TRUE(cxIsEmpty(out[1]));
    EXPECT_EQ(textOf(out[2]), "");
    EXPECT_TRUE(cxIsChar(out[2]));
}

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
                        ASSERT_TRUE(cxIsCell(out[0]));
                        ASSERT_EQ(cxGetNumberOfElements(out[0]), 3u);
                        EXPECT_EQ(textOf(cxGetCell(out[0], 0)), "m");
                        EXPECT_EQ(textOf(cxGetCell(out[0], 1)), "s");
                        EXPECT_EQ(textOf(cxGetCell(out[0], 2)), "kg");
                    }},
        PrivateCase{"ne_ismodulecurrent", 1, 1,
                    [](const std::vector<cxArray*>& out) {
                        ASSERT_TRUE(cxIsLogical(out[0]));
                        EXPECT_EQ(cxGetNumberOfElements(out[0]), 1u);
                        EXPECT_FALSE(cxGetLogicals(out[0])[0]);
                    }},
        PrivateCase{"ne_getmodulepath", 2, 1,
                    [](const std::vector<cxArray*>& out) {
                        EXPECT_EQ(textOf(out[0]).substr(textOf(out[0]).size() - 11), "/ne_modules");
                        EXPECT_EQ(textOf(out[1]), "ne_module");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NePrivate, EveryFunctionCanBeScripted) {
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

// The module of the default path, compiled by gcc and loaded.
TEST(NePrivate, BuildModuleCompilesTheModuleSourceOfTheDefaultPath) {
    TempFolder temp;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", temp.str().c_str(), 1);
    std::vector<cxArray*> path = callPrivate("ne_getmodulepath", 2);
    const std::string folder = textOf(path[0]);
    for (cxArray* a : path) cxDestroyArray(a);
    EXPECT_EQ(folder, temp.str() + "/ne_modules");

    EXPECT_EQ(envelopeOf([] { callPrivate("ne_buildmodule", 0); }).GetIdentifier(),
              "Corvex:interp:ne_buildmodule:NoSource");
    temp.file("ne_modules/ne_module.c", "int ne_module_answer(int x) { return 6 * x + 0; }\n");
    callPrivate("ne_buildmodule", 0);
    void* library = dlopen((folder + "/ne_module.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto answer = reinterpret_cast<int (*)(int)>(dlsym(library, "ne_module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(7), 42);
    dlclose(library);

    temp.file("ne_modules/ne_module.c", "this is not C\n");
    EXPECT_EQ(envelopeOf([] { callPrivate("ne_buildmodule", 0); }).GetIdentifier(),
              "Corvex:interp:ne_buildmodule:CompileFailed");
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

struct NameCase {
    const char* name;
    bool valid;
};

class VariableName : public ::testing::TestWithParam<NameCase> {};

TEST_P(VariableName, ALetterThenLettersDigitsAndUnderscores) {
    EXPECT_EQ(inIsValidVariableName(GetParam().name), GetParam().valid)
        << (GetParam().name ? GetParam().name : "(null)");
}

INSTANTIATE_TEST_SUITE_P(
    Names, VariableName,
    ::testing::Values(NameCase{"R1", true}, NameCase{"a", true}, NameCase{"Z_9_z", true}, NameCase{"build", true},
                      NameCase{"1a", false}, NameCase{"", false}, NameCase{"_x", false}, NameCase{"a.b", false},
                      NameCase{"a b", false}, NameCase{"\xe4x", false}, NameCase{nullptr, false},
                      NameCase{"a23456789012345678901234567890123456789012345678901234567890123", true},
                      NameCase{"a234567890123456789012345678901234567890123456789012345678901234", false}));

}  // namespace
