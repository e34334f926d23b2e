// The block error of a dialog condition the user can cause: CC_GenericError with the text after
// the block's full path, the block attached.
#ifndef MECH_BLOCKS_IMPL_BLOCKERRORS_HPP
#define MECH_BLOCKS_IMPL_BLOCKERRORS_HPP

#include "mech/kernel/MechObj.hpp"

namespace mechblocks {

[[noreturn]] void throwBlockError(const MechObj& object, const char* text);

}  // namespace mechblocks

#endif
