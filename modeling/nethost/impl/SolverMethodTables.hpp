// The static method tables of "DynamicSystem" (37 rows), "Dae" (31) and "SolverSystem" (34):
// each row's id is the solver libraries' method id, the index of the record's callback and
// output maker; the names are the host methods and, behind a prefix, what the profiler logs.
#ifndef NETWORK_ENGINE_SOLVERMETHODTABLES_HPP
#define NETWORK_ENGINE_SOLVERMETHODTABLES_HPP

#include "nethost/SystemRecordInfos.hpp"

namespace network_engine {
namespace impl {

// Each instance is the address of a creator function for one output type. All have the type
// MethodInfoCreator, which lets rows with different outputs share one array.
template <class Tag>
constexpr MethodInfoCreator kDs = &create_general_method<NeDsGeneralMethodMi, Tag>;
// Differs from kDs in the method-info class alone. "F" yields reals in both tables, yet its rows
// need different creators because they belong to different records.
template <class Tag>
constexpr MethodInfoCreator kDae = &create_general_method<NeDaeGeneralMethodMi, Tag>;
template <class Tag>
constexpr MethodInfoCreator kSs = &create_general_method<NeSsGeneralMethodMi, Tag>;

using IntTag = NeIntVectorTag;
using RealTag = NeRealVectorTag;
using BoolTag = NeBoolVectorTag;
using CharTag = NeCharVectorTag;
using PatternTag = NeSparsityPatternTag;
using StateTag = NeSystemStateTag;

// The tag states what kind of output the method yields, and the checks at the end of this header
// compare ids, not tags, so a wrong tag still compiles. A name ending in _P takes PatternTag and
// is followed by the RealTag row of the same name without the suffix, as with DXF_P and DXF. Names
// ending in _I are integer vectors.
inline constexpr MethodTableRow kDsMethodTable[] = {
    {"S", NE_DS_METHOD_S, kDs<IntTag>},
    {"M1_I", NE_DS_METHOD_M1_I, kDs<IntTag>},
    {"M1", NE_DS_METHOD_M1, kDs<RealTag>},
    {"M2_I", NE_DS_METHOD_M2_I, kDs<IntTag>},
    {"M2", NE_DS_METHOD_M2, kDs<RealTag>},
    {"VMM2", NE_DS_METHOD_VMM2, kDs<BoolTag>},
    {"DXM2_P", NE_DS_METHOD_DXM2_P, kDs<PatternTag>},
    {"DXM2", NE_DS_METHOD_DXM2, kDs<RealTag>},
    {"DUM2_P", NE_DS_METHOD_DUM2_P, kDs<PatternTag>},
    {"DUM2", NE_DS_METHOD_DUM2, kDs<RealTag>},
    {"DTM2_P", NE_DS_METHOD_DTM2_P, kDs<PatternTag>},
    {"DTM2", NE_DS_METHOD_DTM2, kDs<RealTag>},
    {"A_P", NE_DS_METHOD_A_P, kDs<PatternTag>},
    {"A", NE_DS_METHOD_A, kDs<RealTag>},
    {"B_P", NE_DS_METHOD_B_P, kDs<PatternTag>},
    {"B", NE_DS_METHOD_B, kDs<RealTag>},
    {"C_P", NE_DS_METHOD_C_P, kDs<PatternTag>},
    {"C", NE_DS_METHOD_C, kDs<RealTag>},
    {"F", NE_DS_METHOD_F, kDs<RealTag>},
    {"VMF", NE_DS_METHOD_VMF, kDs<BoolTag>},
    {"DXF_P", NE_DS_METHOD_DXF_P, kDs<PatternTag>},
    {"DXF", NE_DS_METHOD_DXF, kDs<RealTag>},
    {"DUF_P", NE_DS_METHOD_DUF_P, kDs<PatternTag>},
    {"DUF", NE_DS_METHOD_DUF, kDs<RealTag>},
    {"DTF_P", NE_DS_METHOD_DTF_P, kDs<PatternTag>},
    {"DTF", NE_DS_METHOD_DTF, kDs<RealTag>},
    {"Y", NE_DS_METHOD_Y, kDs<RealTag>},
    {"DXY_P", NE_DS_METHOD_DXY_P, kDs<PatternTag>},
    {"DXY", NE_DS_METHOD_DXY, kDs<RealTag>},
    {"DUY_P", NE_DS_METHOD_DUY_P, kDs<PatternTag>},
    {"DUY", NE_DS_METHOD_DUY, kDs<RealTag>},
    {"DTY_P", NE_DS_METHOD_DTY_P, kDs<PatternTag>},
    {"DTY", NE_DS_METHOD_DTY, kDs<RealTag>},
    {"MODE", NE_DS_METHOD_MODE, kDs<IntTag>},
    {"ZC", NE_DS_METHOD_ZC, kDs<RealTag>},
    {"CACHE", NE_DS_METHOD_CACHE, kDs<RealTag>},
    {"UPDATE", NE_DS_METHOD_UPDATE, kDs<RealTag>},
};

// Ids are private to each table even where names agree: "MODE" is 33 for the dynamic system, 28
// here and 27 for the solver system. A row copied from another table therefore needs this table's
// id constant and kDae. This is the one table with CharTag and StateTag rows, the latter for the
// two methods that yield a whole system state instead of a single vector.
inline constexpr MethodTableRow kDaeMethodTable[] = {
    {"M_P", NE_DAE_METHOD_M_P, kDae<PatternTag>},
    {"M", NE_DAE_METHOD_M, kDae<RealTag>},
    {"DXM_P", NE_DAE_METHOD_DXM_P, kDae<PatternTag>},
    {"DXM", NE_DAE_METHOD_DXM, kDae<RealTag>},
    {"DUM_P", NE_DAE_METHOD_DUM_P, kDae<PatternTag>},
    {"DUM", NE_DAE_METHOD_DUM, kDae<RealTag>},
    {"F", NE_DAE_METHOD_F, kDae<RealTag>},
    {"DXF_P", NE_DAE_METHOD_DXF_P, kDae<PatternTag>},
    {"DXF", NE_DAE_METHOD_DXF, kDae<RealTag>},
    {"DUF_P", NE_DAE_METHOD_DUF_P, kDae<PatternTag>},
    {"DUF", NE_DAE_METHOD_DUF, kDae<RealTag>},
    {"DTF_P", NE_DAE_METHOD_DTF_P, kDae<PatternTag>},
    {"DTF", NE_DAE_METHOD_DTF, kDae<RealTag>},
    {"Y", NE_DAE_METHOD_Y, kDae<RealTag>},
    {"DXY_P", NE_DAE_METHOD_DXY_P, kDae<PatternTag>},
    {"DXY", NE_DAE_METHOD_DXY, kDae<RealTag>},
    {"DUY_P", NE_DAE_METHOD_DUY_P, kDae<PatternTag>},
    {"DUY", NE_DAE_METHOD_DUY, kDae<RealTag>},
    {"XP0", NE_DAE_METHOD_XP0, kDae<RealTag>},
    {"XP0_XF", NE_DAE_METHOD_XP0_XF, kDae<RealTag>},
    {"ZC", NE_DAE_METHOD_ZC, kDae<RealTag>},
    {"PRETR_DC", NE_DAE_METHOD_PRETR_DC, kDae<CharTag>},
    {"PRETR_CIC", NE_DAE_METHOD_PRETR_CIC, kDae<CharTag>},
    {"CONSAT", NE_DAE_METHOD_CONSAT, kDae<RealTag>},
    {"CONSAT_XF", NE_DAE_METHOD_CONSAT_XF, kDae<RealTag>},
    {"CIC", NE_DAE_METHOD_CIC, kDae<RealTag>},
    {"CIC_MODE", NE_DAE_METHOD_CIC_MODE, kDae<StateTag>},
    {"IC_MODE", NE_DAE_METHOD_IC_MODE, kDae<StateTag>},
    {"MODE", NE_DAE_METHOD_MODE, kDae<IntTag>},
    {"UDOT_REQ_XF", NE_DAE_METHOD_UDOT_REQ_XF, kDae<IntTag>},
    {"UDOT_REQ_IF", NE_DAE_METHOD_UDOT_REQ_IF, kDae<IntTag>},
};

// "C" has no pattern row here, unlike in the dynamic-system table, where C_P precedes it. The
// three names ending in _V_X yield booleans, as VMF does, although they begin like the real-valued
// DXF, DUF and DTF. The last two rows are UPDATE, then CACHE, the reverse of the dynamic-system
// order.
inline constexpr MethodTableRow kSsMethodTable[] = {
    {"M_P", NE_SS_METHOD_M_P, kSs<PatternTag>},
    {"M", NE_SS_METHOD_M, kSs<RealTag>},
    {"DXM_P", NE_SS_METHOD_DXM_P, kSs<PatternTag>},
    {"DXM", NE_SS_METHOD_DXM, kSs<RealTag>},
    {"DUM_P", NE_SS_METHOD_DUM_P, kSs<PatternTag>},
    {"DUM", NE_SS_METHOD_DUM, kSs<RealTag>},
    {"DTM_P", NE_SS_METHOD_DTM_P, kSs<PatternTag>},
    {"DTM", NE_SS_METHOD_DTM, kSs<RealTag>},
    {"F", NE_SS_METHOD_F, kSs<RealTag>},
    {"VMF", NE_SS_METHOD_VMF, kSs<BoolTag>},
    {"DXF_P", NE_SS_METHOD_DXF_P, kSs<PatternTag>},
    {"DXF", NE_SS_METHOD_DXF, kSs<RealTag>},
    {"DUF_P", NE_SS_METHOD_DUF_P, kSs<PatternTag>},
    {"DUF", NE_SS_METHOD_DUF, kSs<RealTag>},
    {"DTF_P", NE_SS_METHOD_DTF_P, kSs<PatternTag>},
    {"DTF", NE_SS_METHOD_DTF, kSs<RealTag>},
    {"Y", NE_SS_METHOD_Y, kSs<RealTag>},
    {"DXY_P", NE_SS_METHOD_DXY_P, kSs<PatternTag>},
    {"DXY", NE_SS_METHOD_DXY, kSs<RealTag>},
    {"DUY_P", NE_SS_METHOD_DUY_P, kSs<PatternTag>},
    {"DUY", NE_SS_METHOD_DUY, kSs<RealTag>},
    {"DTY_P", NE_SS_METHOD_DTY_P, kSs<PatternTag>},
    {"DTY", NE_SS_METHOD_DTY, kSs<RealTag>},
    {"C", NE_SS_METHOD_C, kSs<RealTag>},
    {"DXC_P", NE_SS_METHOD_DXC_P, kSs<PatternTag>},
    {"DXC", NE_SS_METHOD_DXC, kSs<RealTag>},
    {"ZC", NE_SS_METHOD_ZC, kSs<RealTag>},
    {"MODE", NE_SS_METHOD_MODE, kSs<IntTag>},
    {"UDOT_REQ", NE_SS_METHOD_UDOT_REQ, kSs<IntTag>},
    {"DXF_V_X", NE_SS_METHOD_DXF_V_X, kSs<BoolTag>},
    {"DUF_V_X", NE_SS_METHOD_DUF_V_X, kSs<BoolTag>},
    {"DTF_V_X", NE_SS_METHOD_DTF_V_X, kSs<BoolTag>},
    {"UPDATE", NE_SS_METHOD_UPDATE, kSs<RealTag>},
    {"CACHE", NE_SS_METHOD_CACHE, kSs<RealTag>},
};

// Every row sits at the place of its id, and a table has one row per id.
template <std::size_t N>
constexpr bool rowsInIdOrder(MethodTableRow const (&rows)[N]) {
    // The index is cast to the signed type of the comparison, so signed and unsigned values are
    // not mixed. With the first two rows swapped, k = 0 meets id 1 and the result is false at
    // once.
    for (std::size_t k = 0; k < N; ++k)
        if (rows[k].id != static_cast<int64_t>(k)) return false;
    // Getting here means the ids are exactly 0 to N-1, each once, so a row can be found by using
    // its id as the index.
    return true;
}

// Both conditions are needed. If the last row were dropped, the other 36 would still be in order
// and only the count of 37 would catch it; if two rows were swapped, the count would hold and only
// the order check would fail. A method added to the library's ids stops the build here until it
// gets a row.
static_assert(sizeof kDsMethodTable / sizeof kDsMethodTable[0] == NE_DS_NUM_METHODS &&
                  rowsInIdOrder(kDsMethodTable),
              "dynamic-system method table");
// The names are not part of this check. They are also listed in kDaeMethodNames, so a renamed
// method has to be changed in both places.
static_assert(sizeof kDaeMethodTable / sizeof kDaeMethodTable[0] == NE_DAE_NUM_METHODS &&
                  rowsInIdOrder(kDaeMethodTable),
              "DAE method table");
// The row count is taken from the initialisers, since the array is declared without a length. That
// is what makes the comparison with the library's count meaningful: a fixed length would hide a
// missing row behind a zeroed one.
static_assert(sizeof kSsMethodTable / sizeof kSsMethodTable[0] == NE_SS_NUM_METHODS &&
                  rowsInIdOrder(kSsMethodTable),
              "solver-system method table");

}  // namespace impl
}  // namespace network_engine

#endif
