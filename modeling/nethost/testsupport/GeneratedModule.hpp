// Header-only, for the code-generation demo and the tests of libnethost: a C module that
// "generate" wrote for a dynamic system, compiled by gcc into a shared library with the
// libraries it links (the support library of generated modules, the run-time equation blocks)
// and loaded, with its create function.
#ifndef NETHOST_TESTSUPPORT_GENERATEDMODULE_HPP
#define NETHOST_TESTSUPPORT_GENERATEDMODULE_HPP

#include <memory>
#include <string>
#include <vector>

#include "corvex_standin/cg.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netutil/NeAllocator.h"

namespace nethost_road {

class GeneratedModule {
public:
    using Create = NeDynamicSystem* (*)(NeAllocator*, void const*);

    // <folder><module>.c compiled into <folder>lib<module>.so with the libraries, which it finds
    // at run time where they are, and loaded (folder ends in '/'). extra: more C sources, whose
    // definitions take precedence over the libraries'; warnings: more of gcc's warnings, which
    // are errors as all are.
    GeneratedModule(std::string const& folder, std::string const& module, std::vector<std::string> const& libraries,
                    char const* create = "create", std::vector<std::string> const& extra = {},
                    char const* warnings = nullptr) {
        namespace cg = corvex_standin::cg;
        fPath = folder + "lib" + module + ".so";
        std::vector<std::string> sources = {folder + module + ".c"};
        sources.insert(sources.end(), extra.begin(), extra.end());
        cg::BuildInputs inputs{{}, libraries, {"-Werror"}};
        if (warnings) inputs.options.push_back(warnings);
        cg::CompileResult const r = cg::compileSharedLibrary(sources, fPath, inputs);
        output = r.output;
        if (!r.ok()) return;
        fLibrary = std::make_unique<cg::SharedLibrary>(fPath);
        if (!fLibrary->isOpen()) {
            output = fLibrary->error();
            return;
        }
        fCreate = reinterpret_cast<Create>(fLibrary->symbol(create));
        if (!fCreate) output = fPath + " has no function " + create;
    }
    // Whether the module compiled, loaded and has its create function; output tells otherwise.
    bool ok() const { return fCreate != nullptr; }
    // A record of one reference; null when the allocator fails it.
    NeDynamicSystem* create(NeAllocator* allocator = ne_default_allocator()) const { return fCreate(allocator, nullptr); }
    template <class T>
    T* symbol(char const* name) const {
        return static_cast<T*>(fLibrary->symbol(name));
    }
    // The shared library's path.
    std::string const& library() const { return fPath; }

    std::string output;  // what gcc or the loader said

private:
    std::unique_ptr<corvex_standin::cg::SharedLibrary> fLibrary;
    Create fCreate = nullptr;
    std::string fPath;
};

}  // namespace nethost_road

#endif
