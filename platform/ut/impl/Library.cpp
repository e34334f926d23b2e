#include <dlfcn.h>

#include <string>

#include "UtInternal.hpp"
#include "corvex/ut.h"

namespace {

std::string& lastError() {
    static std::string* text = new std::string;  // never destroyed, see Allocation.cpp
    return *text;
}

void keepError(const char* fallback) {
    const char* text = dlerror();
    lastError() = text ? text : fallback;
}

}  // namespace

extern "C" {

void* utLoadLibrary(const char* path, int* err) {
    void* library = nullptr;
    if (!path || !*path)
        lastError() = "utLoadLibrary: no library path given";
    else if (!(library = dlopen(path, RTLD_NOW | RTLD_LOCAL)))
        keepError("utLoadLibrary: the library could not be loaded");
    if (err) *err = library ? 0 : 1;
    return library;
}

void* utFindSymbolInLibrary(void* library, const char* name) {
    // A null handle would make dlsym search the global scope: refuse it instead.
    if (!library || !name) return nullptr;
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) keepError("utFindSymbolInLibrary: symbol not found");
    return symbol;
}

void utUnloadLibrary(void* library) {
    if (library) dlclose(library);
}

const char* utLibraryError(void) { return lastError().c_str(); }

}  // extern "C"

namespace corvex_standin {
namespace ut {
namespace detail {
void resetLibraries() { lastError().clear(); }
}  // namespace detail
}  // namespace ut
}  // namespace corvex_standin
