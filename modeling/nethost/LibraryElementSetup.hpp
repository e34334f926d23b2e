// The set-up function of an element schema, given by the builder method "setup": the kernel
// calls it, through the set-up info it keeps, for every element of the schema it builds.
#ifndef NETWORK_ENGINE_LIBRARYELEMENTSETUP_HPP
#define NETWORK_ENGINE_LIBRARYELEMENTSETUP_HPP

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "netkernel/network/Element.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Calls the host function with an equation builder object (host "feval"), which is ended when
// the call returns or fails. An error of the function keeps its id, stack and causes, and its
// text is led by the element's path ("network_engine:library:ErrorInSetup").
class NETHOST_EXPORT KqLibraryElementSetupInfo : public LibraryElementSetupInfo {
public:
    // Keeps a duplicate of the function handle beyond the host call.
    explicit KqLibraryElementSetupInfo(cxArray const* function);
    ~KqLibraryElementSetupInfo() override;
    KqLibraryElementSetupInfo(KqLibraryElementSetupInfo const&) = delete;
    KqLibraryElementSetupInfo& operator=(KqLibraryElementSetupInfo const&) = delete;
    void setup(LibraryElementBuilder& builder, unsigned long level) override;

private:
    cxArray* fFunction;  // owned
};

// "setup"(builder object, function handle) of the class: the function becomes the schema's
// set-up function (the one given last wins; every one given lives as long as the schema).
// Anything but a function handle: "network_engine:library:InvalidSetupFunction", nothing
// changed.
NETHOST_EXPORT OBMethodInfo* make_library_element_setup_method(OBClass* elementSchemaBuilder);

}  // namespace network_engine

#endif
