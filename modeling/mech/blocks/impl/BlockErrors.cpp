#include "BlockErrors.hpp"

#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace mechblocks {

void throwBlockError(const MechObj& object, const char* text) {
    pmu::string message = object.getFullName();
    message += ": ";
    message += text;
    const void* blocks[1] = {object.getBlock()};
    throw new ErrExcept(blocks, blocks[0] ? 1 : 0, CC_GenericError, message.c_str());
}

}  // namespace mechblocks
