/*
 * Ties each enumeration value to its name and its solver record by position, both being built once
 * on first use.
 */
#include "coreutil/StringUtil.hpp"
#include "nethost/linalg/LinearAlgebra.hpp"

namespace network_engine {

namespace {
// Must follow the enumeration's order, as must the record list below: SPARSE is 0 and FULL is 1.
char const* const kLinearAlgebraNames[LinearAlgebra::NUM_TYPES] = {"SPARSE", "FULL"};
}  // namespace

pmu::vector<pmu::string> const& LinearAlgebra::names() {
    static pmu::vector<pmu::string> const* names = [] {
        auto* list = new pmu::vector<pmu::string>;
        for (char const* name : kLinearAlgebraNames) list->push_back(pmu::lower(name));
        return list;
    }();
    return *names;
}

LinearAlgebraTable::LinearAlgebraTable()
    : fRecords{nek_get_umfpack_linear_algebra(), nek_get_lapack_linear_algebra()} {}

LinearAlgebraTable const& LinearAlgebraTable::get() {
    // Never being destroyed, the table stays usable in static destructors at exit.
    static LinearAlgebraTable const* table = new LinearAlgebraTable;
    return *table;
}

}  // namespace network_engine
