/*
 * The null id for text the table does not know is what lets plain descriptions pass through
 * unchanged.
 */
#include "netkernel/foundation/impl/Description.hpp"

#include "coreutil/MessageTable.hpp"

namespace network_engine {

pmu::string describe(pmu::string const& text) {
    pmu::MessageTable* table = pmu::MessageTable::get();
    char const* id = table->getId(text);
    if (!id) return text;
    return table->formatMessage(id, "", "", "", "");
}

}  // namespace network_engine
