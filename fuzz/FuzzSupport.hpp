// What the harnesses share: the fuzzer's bytes as a file for the parsers that take a path.
#ifndef PM_FUZZ_FUZZSUPPORT_HPP
#define PM_FUZZ_FUZZSUPPORT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pmfuzz {

// A scratch folder of this process under $TMPDIR (or /tmp), made on first use and removed,
// with whatever a parser left in it, when the process ends normally.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pmfuzz-XXXXXX";
        if (!::mkdtemp(&pattern[0])) std::abort();
        return pattern;
    }();
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } remover;
    return dir;
}

// The bytes as the file `name` in the scratch folder for as long as the object lives.
class TempFile {
public:
    TempFile(const std::uint8_t* data, std::size_t size, const std::string& name)
        : path_(scratchDir() + "/" + name) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
        if (std::fclose(f) != 0) std::abort();
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Keeps a result that the harness computes only so that the code producing it runs.
template <class T>
void keep(const T& value) {
    static volatile T sink;
    sink = value;
}

// Runs parse, letting through none of the Errors: those are how the parser refuses bad input.
// Any other exception escapes to libFuzzer and is reported as a fault.
template <class Parse>
void tolerate(Parse&& parse) {
    parse();
}

template <class Error, class... More, class Parse>
void tolerate(Parse&& parse) {
    try {
        tolerate<More...>(parse);
    } catch (const Error&) {
    }
}

// Runs a program's entry on a command line made of the bytes, one argument per line after the
// program's name, and returns its status. The program runs in the scratch folder, so that the
// relative paths it is given name nothing of the machine's; libFuzzer's own relative paths
// are back in force when it returns.
inline int runCommandLine(const char* program, const std::uint8_t* data, std::size_t size,
                          int (*run)(int, const char* const[])) {
    std::vector<std::string> words{program};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin || end < text.size()) words.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(scratchDir().c_str()) != 0) std::abort();
    const int status = run(static_cast<int>(words.size()), argv.data());
    if (::fchdir(home) != 0) std::abort();
    return status;
}

}  // namespace pmfuzz

#endif
