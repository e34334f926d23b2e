// The build step of generated C in the stand-in: gcc through posix_spawnp with an argument
// vector; scratch folders; opening the built library.
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corvex/ut_output_file.hpp"
#include "corvex_standin/cg.hpp"

extern char** environ;

namespace corvex_standin {
namespace cg {

std::string rtDirectory() { return CG_RT_DIR; }

CompileResult compileSharedLibrary(const std::vector<std::string>& sources, const std::string& output,
                                   const std::vector<std::string>& extraArgs) {
    return compileSharedLibrary(sources, output, BuildInputs{{}, {}, extraArgs});
}

CompileResult compileSharedLibrary(const std::vector<std::string>& sources,
                                   const std::string& output, const BuildInputs& inputs) {
    // -Bsymbolic: the library's own calls stay inside it even where an exported name is also
    // the name of a function already loaded (libc's step, for one).
    // The --param caps bound gcc's alias queries per access and per store and its table of
    // memory locations: without them the straight-line functions of a large generated module
    // cost compile time that grows faster than the function, while the caps leave the code of
    // ordinary functions as it was.
    std::vector<std::string> args = {"gcc", "-shared", "-fPIC", "-O2", "-std=c11", "-Wall",
                                      "-ffp-contract=off", "-fexceptions",
                                      "--param=sccvn-max-alias-queries-per-access=100",
                                      "--param=dse-max-alias-queries-per-store=32",
                                      "--param=max-cselib-memory-locations=50", "-Wl,-Bsymbolic", "-I" + rtDirectory()};
    for (std::string const& folder : inputs.includeFolders) args.push_back("-I" + folder);
    for (std::string const& library : inputs.libraries) {
        std::error_code failed;
        std::filesystem::path const path = std::filesystem::absolute(library, failed);
        args.push_back("-Wl,-rpath," +
                       (failed ? std::filesystem::path(library) : path).parent_path().string());
    }
    args.insert(args.end(), inputs.options.begin(), inputs.options.end());
    args.insert(args.end(), sources.begin(), sources.end());
    args.insert(args.end(), inputs.libraries.begin(), inputs.libraries.end());
    CompileResult result;
    // The log is opened here rather than by the child so that a folder that is missing or
    // cannot be written is reported as such, not as a compiler that would not start.
    std::string logPath = output + ".log";
    int const logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) {
        std::size_t const slash = output.rfind('/');
        std::string const folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
        result.output = "cannot write into the output folder \"" + folder + "\": " + std::strerror(errno);
        return result;
    }
    // gcc writes a new library beside the old one, which is replaced only by a complete build.
    // A failed build takes the old one away too: it was built from sources that have been
    // changed since, and must not be loaded in place of theirs.
    utio::OutputFile library(output);
    if (!library.ok()) {
        close(logFd);
        std::remove(logPath.c_str());
        result.output = library.error();
        return result;
    }
    args.push_back("-o");
    args.push_back(library.path());
    args.push_back("-lm");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    pid_t pid = 0;
    int const rc = posix_spawnp(&pid, "gcc", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(logFd);
    if (rc != 0) {
        result.output = std::string("could not start gcc: ") + std::strerror(rc);
        std::remove(logPath.c_str());
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::ifstream log(logPath.c_str(), std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    std::remove(logPath.c_str());
    if (result.status == 0 && !library.commit()) {
        result.status = 1;
        result.output += library.error() + "\n";
    }
    if (result.status != 0) {
        library.discard();
        std::error_code ignored;
        if (std::filesystem::is_regular_file(library.target(), ignored)) std::remove(library.target().c_str());
    }
    return result;
}

ScratchDir::ScratchDir(const std::string& label) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = base + "/cg_" + label + "_XXXXXX";
    for (char& c : pattern)
        if (c == ' ') c = '_';
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = std::string(buffer.data()) + "/";
}

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
}  // namespace

ScratchDir::~ScratchDir() {
    if (!keep_ && !path_.empty()) nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

RecordingContext::RecordingContext() {
    ctx_ = cg_ctx_create(allocate, this, release, this, fatal, this, print, this, assertion, this, nullptr, nullptr);
}

RecordingContext::~RecordingContext() { destroy(); }

void RecordingContext::destroy() {
    cg_ctx_destroy(ctx_);
    ctx_ = nullptr;
}

void* RecordingContext::allocate(size_t size, void* self) {
    auto* r = static_cast<RecordingContext*>(self);
    void* block = std::calloc(1, size);
    if (block) {
        ++r->live_;
        ++r->allocations_;
    }
    return block;
}

void RecordingContext::release(void* block, void* self) {
    auto* r = static_cast<RecordingContext*>(self);
    if (!block) return;
    --r->live_;
    std::free(block);
}

void RecordingContext::fatal(int code, void* self) { static_cast<RecordingContext*>(self)->fatal_.push_back(code); }

void RecordingContext::print(void* self, const char* format, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<RecordingContext*>(self)->printed_ += text;
}

void RecordingContext::assertion(void* self, const char* file, int line, const char* text) {
    static_cast<RecordingContext*>(self)->assertions_.push_back(std::string(file) + ":" + std::to_string(line) + ": " +
                                                               text);
}

SharedLibrary::SharedLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "dlopen failed";
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace cg
}  // namespace corvex_standin
