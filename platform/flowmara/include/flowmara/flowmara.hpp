// Block-diagram environment (Flowmara): error records on blocks, the environment's objects for
// block paths and handles, block diagrams with their model records, and the evaluation of a
// block's engine parameters. The environment registers the host functions "bdroot" (the root
// diagram of a block: a handle gives the root's handle, a path the root's name) and
// "getfullname" (the full path of a block handle).
#ifndef FLOWMARA_FLOWMARA_HPP
#define FLOWMARA_FLOWMARA_HPP

#include <cstdint>

#include "corvex/cx.h"

#define FLOWMARA_API __attribute__((visibility("default")))

class OBInterface;

extern "C" {

// An error reported on blocks: blocks holds count entries, each a block's simulation object
// (zfObjectBlockHandle) or null for a path that names no block; blocks may be null when count
// is 0. id is a message number of a table registered with the host's message service; its
// template is formatted with the arguments that follow (%s takes a text, NULL prints as "").
// Returns the environment's error record, never null; the environment owns it.
FLOWMARA_API void* zfObjectError(const void* const* blocks, int count, unsigned id, ...);

// Evaluates the dialog parameters of the block with that diagram handle for the engine. A
// handle that names no block raises the host error "Flowmara:block:InvalidHandle".
FLOWMARA_API void pmEvaluateEngineBlockParams(double blockHandle);

}  // extern "C"

// The environment's object for a block given as a host array: a char array with the block's
// full path or a double scalar with its handle. Null when the array names no block. The caller
// owns the object and deletes it (OBInterface::operator delete).
FLOWMARA_API OBInterface* ArrayToZFObject(const cxArray* array);
// The block's simulation object behind such an object.
FLOWMARA_API const void* zfObjectBlockHandle(const OBInterface* object);

// A block diagram (a model) and its model record.
struct zfBlockDiagram;
struct zfModel {
    int32_t simulationType;  // how the model is being simulated; 3 for a linearization
};
// The open block diagram of that name, null when there is none.
FLOWMARA_API zfBlockDiagram* name_to_block_diagram(const char* name);
// The model record of a block diagram (null for null).
FLOWMARA_API zfModel* gbd_model(zfBlockDiagram* diagram);

#endif
