/*
 * Builds and throws errors that carry the blocks at fault along with the text, so a message can be
 * traced to its place in the model.
 */
#include "BlockErrors.hpp"

#include "mech/data/MechMessages.hpp"

namespace mechblocks {

ErrExcept* makeBlockError(const MechObj& object, const char* text) {
    pmu::string message = object.getFullName();
    message += ": ";
    message += text;
    // An object without a block still gets its message: the count passed is then 0 and the null is
    // not offered as a block.
    const void* blocks[1] = {object.getBlock()};
    return new ErrExcept(blocks, blocks[0] ? 1 : 0, CC_GenericError, message.c_str());
}

void throwBlockError(const MechObj& object, const char* text) { throw makeBlockError(object, text); }

void addObjectBlock(ErrExcept* error, const MechObj* object) {
    if (object && object->getBlock()) error->addBlock(object->getBlock());
}

void addObjectBlocks(ErrExcept* error, std::initializer_list<const MechObj*> objects) {
    for (const MechObj* o : objects) addObjectBlock(error, o);
}

ErrExcept* makeObjectsError(std::initializer_list<const MechObj*> objects, uint64_t id, const char* argument) {
    auto* error = new ErrExcept(id, argument);
    addObjectBlocks(error, objects);
    return error;
}

}  // namespace mechblocks
