// The block errors of dialog conditions the user can cause: CC_GenericError with the text after
// the block's full path, the block attached; and the blocks of further objects added to an
// error (an object without a block adds none).
#ifndef MECH_BLOCKS_IMPL_BLOCKERRORS_HPP
#define MECH_BLOCKS_IMPL_BLOCKERRORS_HPP

#include <initializer_list>

#include "mech/data/MechErrors.hpp"
#include "mech/kernel/MechObj.hpp"

namespace mechblocks {

ErrExcept* makeBlockError(const MechObj& object, const char* text);
[[noreturn]] void throwBlockError(const MechObj& object, const char* text);
void addObjectBlock(ErrExcept* error, const MechObj* object);
void addObjectBlocks(ErrExcept* error, std::initializer_list<const MechObj*> objects);
// A message of the table with one argument and the blocks of the objects.
ErrExcept* makeObjectsError(std::initializer_list<const MechObj*> objects, uint64_t id,
                            const char* argument = nullptr);

}  // namespace mechblocks

#endif
