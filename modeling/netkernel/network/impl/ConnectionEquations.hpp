// The equations that join the domain variables of terminals and nodes. Each walks the items of
// the first manager's domain and takes the same items in the other managers; the kind bit
// (16 across, 32 through) is added to the flags.
#ifndef NETWORK_ENGINE_CONNECTIONEQUATIONS_HPP
#define NETWORK_ENGINE_CONNECTIONEQUATIONS_HPP

#include <cstdint>
#include <utility>

#include "coreutil/Allocate.hpp"

namespace network_engine {

class EquationGroupInfo;
class EquationSystemBuilder;
class SchemaCompileData;
class SchemaCompileDataManager;
class SchemaItem;

// The compile data in other of the item's counterpart: the same item, or in a manager of an
// equivalent domain (another schema object of the same path) the item of the same name and
// kind; null when there is none.
SchemaCompileData* counterpartOf(SchemaCompileDataManager& other, SchemaItem const& item);

// One term of a through sum: a coefficient and the domain data of a terminal or node.
using ThroughTerm = std::pair<double, SchemaCompileDataManager*>;

// Every across (makeAcrossZero) or through (makeThroughZero) variable of the domain is zero.
void makeAcrossZero(EquationSystemBuilder& builder, SchemaCompileDataManager& domain,
                    EquationGroupInfo const& info, uint32_t flags);
void makeThroughZero(EquationSystemBuilder& builder, SchemaCompileDataManager& domain,
                     EquationGroupInfo const& info, uint32_t flags);
// Every across variable of first equals the same variable of second.
void setAcrossEqual(EquationSystemBuilder& builder, SchemaCompileDataManager& first,
                    SchemaCompileDataManager& second, EquationGroupInfo const& info,
                    uint32_t flags);
// Per through variable of the first term's domain, the sum of coefficient times variable over
// the terms is zero; nothing for no terms.
void sumThroughToZero(EquationSystemBuilder& builder, pmu::vector<ThroughTerm> const& terms,
                      EquationGroupInfo const& info, uint32_t flags);

}  // namespace network_engine

#endif
