// A context whose callbacks count blocks and record fatal errors, prints and assertions, and
// the steps from an emitted module to loaded code.
#ifndef CG_TESTS_CGTESTSUPPORT_HPP
#define CG_TESTS_CGTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cg.hpp"
#include "corvex_standin/cg.hpp"

namespace cgtest {

// A file that is missing or cannot be opened gives an empty string, so a caller that searches or
// compares the text fails its check instead of meeting an exception.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) { return std::ifstream(path.c_str()).good(); }

class CgTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, not in the order written here:
    // recording must stay ahead of handle, and handle ahead of ctx and types, which are made from
    // it.
    CgTest() : handle(recording.handle()), ctx(*CG::Ctx::fromHandle(handle)), types(*handle) {}
    ~CgTest() override {
        // The count is taken after destroy(), since before it the context still holds its own
        // blocks. This covers each test that uses the fixture.
        recording.destroy();
        EXPECT_EQ(0, recording.liveBlocks()) << "blocks left after cg_ctx_destroy";
    }
    void TearDown() override {
        // gtest runs TearDown before the fixture's destructor, so after a failed test the emitted
        // sources and libraries can still be kept for inspection.
        if (HasFailure() && scratch) scratch->keep();
    }

    CG::Scope* module(const char* name) {
        return CG::Scope::fromHandle(cg_scope_create(cg_ctx_global_scope(handle), name, nullptr));
    }
    const std::string& dir() {
        // The folder is made on the first request and then reused, so hand-written headers and
        // sources lie beside the emitted ones, where quoted includes find them.
        if (!scratch) scratch.reset(new corvex_standin::cg::ScratchDir("test"));
        return scratch->path();
    }
    // Emits the scope and compiles it (with extra sources) into a library in the scratch
    // folder; null (with a test failure) when either step fails.
    std::unique_ptr<corvex_standin::cg::SharedLibrary> build(CG::Scope* scope,
                                                              const std::vector<std::string>& extra = {},
                                                              const std::vector<std::string>& args = {}) {
        std::string folder = dir();
        if (cg_c_emit_module(scope, folder.c_str(), false) != 0) {
            ADD_FAILURE() << "emission failed: " << recording.printed();
            return nullptr;
        }
        // The paths are joined without a separator because dir() ends in "/": a module "texts"
        // gives texts.c and libtexts.so.
        std::vector<std::string> sources = {folder + scope->name() + ".c"};
        sources.insert(sources.end(), extra.begin(), extra.end());
        std::string lib = folder + "lib" + scope->name() + ".so";
        corvex_standin::cg::CompileResult r = corvex_standin::cg::compileSharedLibrary(sources, lib, args);
        if (!r.ok()) {
            ADD_FAILURE() << "gcc failed:\n" << r.output << "\n" << readFile(sources[0]);
            return nullptr;
        }
        auto loaded = std::make_unique<corvex_standin::cg::SharedLibrary>(lib);
        if (!loaded->isOpen()) {
            ADD_FAILURE() << loaded->error();
            return nullptr;
        }
        return loaded;
    }
    std::string source(CG::Scope* scope) { return readFile(dir() + scope->name() + ".c"); }
    std::string header(CG::Scope* scope) { return readFile(dir() + scope->name() + ".h"); }

    corvex_standin::cg::RecordingContext recording;
    CG_Ctx* handle;
    CG::Ctx& ctx;
    CG::TypeFactory types;
    std::unique_ptr<corvex_standin::cg::ScratchDir> scratch;
};

}  // namespace cgtest

#endif
