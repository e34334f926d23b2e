// The equation manager of a compiled equation library: it loads the library by path, runs its
// entry once, and lets the library's set-up function declare the element's equation group
// through the builder interface (ne_kqi_pub.h) each time an instance of the element is built.
#ifndef NETWORK_ENGINE_LIBRARYEQUATIONMANAGER_HPP
#define NETWORK_ENGINE_LIBRARYEQUATIONMANAGER_HPP

#include "coreutil/String.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class NETHOST_EXPORT LibraryEquationManager : public EquationManager {
public:
    // Loads the library (the host's loader) and calls its entry "cxeFunction", else
    // "_cxeFunction", with the zero-filled gateway record. A library that cannot be loaded,
    // or has neither entry: "network_engine:library_equation_manager:UnableToLoadLibrary" (four
    // empty arguments; a library without an entry is unloaded first). A path whose file has
    // changed (another file, size or modification time) since a manager that still lives
    // loaded it: "network_engine:library_equation_manager:LibraryChangedWhileLoaded" (the
    // path), because the loader would hand back the image loaded first.
    explicit LibraryEquationManager(pmu::string const& path);
    // Unloads the library.
    ~LibraryEquationManager() override;
    LibraryEquationManager(LibraryEquationManager const&) = delete;
    LibraryEquationManager& operator=(LibraryEquationManager const&) = delete;

    // What the library's set-up function returns for the builder: a new group of the element.
    // Null when the entry stored no set-up function.
    EquationGroup* setupEquations(LibraryElementBuilder& builder) override;
    // The path exactly as given.
    pmu::string const& getName() const override { return fPath; }

private:
    // The NeGatewayInfo record of ne_kqi_pub.h: three pointer-sized words, zero when the entry
    // runs; the entry stores the library's set-up function in word 2.
    struct GatewayInfo {
        void* reserved0;
        void* reserved1;
        void* setup;
    };

    pmu::string fPath;
    void* fLibrary;        // the loader's handle, null when none is loaded
    pmu::string fLoadKey;  // the file's resolved path while it counts as loaded here, else empty
    GatewayInfo fGateway;
};

// Whether path names a regular file directly inside folder, both resolved (symbolic links, "."
// and ".." followed; a trailing '/' of the folder does not matter): the check a caller makes
// before it loads a library it only knows by a path the host may have written. False when
// either does not exist.
NETHOST_EXPORT bool is_library_in_folder(pmu::string const& path, pmu::string const& folder);

}  // namespace network_engine

#endif
