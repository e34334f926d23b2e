// The message catalogue server: in the host's compiled runtime it reads the family's catalogue
// files ("pmmsg" entries on the host path) into the message table. libhostctx queues one when
// it loads, together with its warning and location hooks.
#ifndef PMC_KQMESSAGESERVER_HPP
#define PMC_KQMESSAGESERVER_HPP

#include "coreutil/Location.hpp"
#include "coreutil/MessageTable.hpp"
#include "hostctx/HostCtxExport.hpp"

namespace pmc {

class HOSTCTX_EXPORT KqMessageServer : public pmu::MessageServer {
public:
    ~KqMessageServer() override;
    // Outside the compiled runtime nothing is added and no store is made.
    void load(pmu::MessageTable& table) override;
    // Frees the stores the table's entries point into.
    void unload() override;

private:
    // Null until the first file is read.
    pmu::list<pmu::vector<char>>* fIds = nullptr;
    pmu::list<pmu::vector<wchar_t>>* fTexts = nullptr;
};

// The hooks installed at load: a location as "pmc:location:LocationString" of its file and line
// (file:line when the catalogue has no text for it), and warnings raised as host warnings with
// their text shown literally.
HOSTCTX_EXPORT pmu::string location_to_string(pmu::Location const& location);
HOSTCTX_EXPORT void issue_host_warning(char const* id, pmu::vector<pmu::string> const& args);

}  // namespace pmc

#endif
