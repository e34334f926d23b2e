// The method names of the dynamic-system, DAE and solver-system records, in the order of their
// method ids: the host methods of the classes and the names the profiler logs.
#ifndef NETWORK_ENGINE_SOLVERMETHODNAMES_HPP
#define NETWORK_ENGINE_SOLVERMETHODNAMES_HPP

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverSystem.h"

namespace network_engine {
namespace impl {

// The array length comes from the library's count. A surplus name does not compile, while a
// missing one would leave a null pointer at the end, which the check of the last name, "UPDATE",
// turns into a build error.
constexpr char const* kDsMethodNames[NE_DS_NUM_METHODS] = {
    "S",   "M1_I", "M1",    "M2_I",  "M2",    "VMM2",  "DXM2_P", "DXM2", "DUM2_P", "DUM2",
    "DTM2_P", "DTM2", "A_P", "A",     "B_P",   "B",     "C_P",    "C",    "F",      "VMF",
    "DXF_P", "DXF", "DUF_P", "DUF",   "DTF_P", "DTF",   "Y",      "DXY_P", "DXY",   "DUY_P",
    "DUY", "DTY_P", "DTY",  "MODE",  "ZC",    "CACHE", "UPDATE"};

// The position is the id, counted from zero: "XP0" is entry 18 and "UDOT_REQ_IF" entry 30, the
// last. A name inserted in the middle shifts all those after it.
constexpr char const* kDaeMethodNames[NE_DAE_NUM_METHODS] = {
    "M_P",   "M",      "DXM_P",    "DXM",       "DUM_P",  "DUM",       "F",   "DXF_P",
    "DXF",   "DUF_P",  "DUF",      "DTF_P",     "DTF",    "Y",         "DXY_P", "DXY",
    "DUY_P", "DUY",    "XP0",      "XP0_XF",    "ZC",     "PRETR_DC",  "PRETR_CIC", "CONSAT",
    "CONSAT_XF", "CIC", "CIC_MODE", "IC_MODE",  "MODE",   "UDOT_REQ_XF", "UDOT_REQ_IF"};

// The end differs from the dynamic-system list: here "UPDATE" comes before "CACHE", there after
// it.
constexpr char const* kSsMethodNames[NE_SS_NUM_METHODS] = {
    "M_P", "M",     "DXM_P", "DXM",   "DUM_P", "DUM",   "DTM_P",   "DTM",     "F",
    "VMF", "DXF_P", "DXF",   "DUF_P", "DUF",   "DTF_P", "DTF",     "Y",       "DXY_P",
    "DXY", "DUY_P", "DUY",   "DTY_P", "DTY",   "C",     "DXC_P",   "DXC",     "ZC",
    "MODE", "UDOT_REQ", "DXF_V_X", "DUF_V_X", "DTF_V_X", "UPDATE", "CACHE"};

// Written as a single recursive expression so that it can run at compile time. "M" against "MODE"
// matches on the first letter, then compares the terminator with 'O' and gives false. Equal texts
// stop at their shared terminator, so nothing is read past the end. Neither pointer may be null.
constexpr bool sameText(char const* a, char const* b) {
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}

// Spot checks of the lists against the libraries' ids.
static_assert(sameText(kDsMethodNames[NE_DS_METHOD_F], "F") &&
                  sameText(kDsMethodNames[NE_DS_METHOD_MODE], "MODE") &&
                  sameText(kDsMethodNames[NE_DS_METHOD_UPDATE], "UPDATE"),
              "dynamic-system method names");
// Only three positions are compared, including the last. Two names swapped between them would
// still compile, so the order elsewhere has to be kept by hand.
static_assert(sameText(kDaeMethodNames[NE_DAE_METHOD_XP0], "XP0") &&
                  sameText(kDaeMethodNames[NE_DAE_METHOD_IC_MODE], "IC_MODE") &&
                  sameText(kDaeMethodNames[NE_DAE_METHOD_UDOT_REQ_IF], "UDOT_REQ_IF"),
              "DAE method names");
static_assert(sameText(kSsMethodNames[NE_SS_METHOD_C], "C") &&
                  sameText(kSsMethodNames[NE_SS_METHOD_UDOT_REQ], "UDOT_REQ") &&
                  sameText(kSsMethodNames[NE_SS_METHOD_CACHE], "CACHE"),
              "solver-system method names");

}  // namespace impl
}  // namespace network_engine

#endif
