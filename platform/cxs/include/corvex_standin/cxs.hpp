// Control of the engine stand-in. The engine runs nothing: it records each command and
// answers. Environment variables steer it, so that a program a test starts is steered too:
//   CORVEX_STANDIN_CXS      "" or "ok": engines open and take every command;
//                           "unavailable": cxsOpen gives NULL;
//                           "evalfail": every evaluation fails (non-zero);
//                           "die-after=N": an engine takes N evaluations, then is gone (every
//                           later evaluation on it fails).
//   CORVEX_STANDIN_CXS_LOG  a file to which each evaluated command is appended as one line.
// cxsOpen reads the mode, so an engine keeps the mode it was opened under; the log is looked
// up at each evaluation. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_CXS_HPP
#define CORVEX_STANDIN_CXS_HPP

#include <string>
#include <vector>

#include "corvex/cxs.h"

namespace corvex_standin {
namespace cxs {

// The number of engines open now, opened and closed since the last reset.
CXS_EXPORT long openEngines();
CXS_EXPORT long enginesOpened();
CXS_EXPORT long enginesClosed();
// Every command evaluated in this process since the last reset, in order.
CXS_EXPORT const std::vector<std::string>& commands();
// Forgets the counts and commands; open engines stay open.
CXS_EXPORT void reset();

}  // namespace cxs
}  // namespace corvex_standin

#endif
