// Control of the host data-file stand-in: fault injection and the reader's state. Only
// stand-ins, tools and tests include this header.
#ifndef CORVEX_STANDIN_CXD_HPP
#define CORVEX_STANDIN_CXD_HPP

#include <string>

#include "corvex/cxd.h"
#include "corvex/cxd_export.h"

namespace corvex_standin {
namespace cxd {

// Switches fault injection off and clears the call counter.
CXD_EXPORT void reset();

// Only the k-th cxdPutVariable call from now (counting from 1) fails, appending nothing;
// k <= 0 switches the failure off.
CXD_EXPORT void failPutVariableAt(long k);
CXD_EXPORT long putVariableCalls();  // cxdPutVariable calls since the last reset

// Why the last cxdGetNextVariable of a file returned NULL: the clean end of the file, or a
// damaged record (with a description of the damage).
enum class ReadState { Reading, End, Damaged };
CXD_EXPORT ReadState readState(const CXDFile* file);
CXD_EXPORT const std::string& damage(const CXDFile* file);  // empty unless Damaged

}  // namespace cxd
}  // namespace corvex_standin

#endif
