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

// ---- Error queues, warnings, diagnostic features and in-callback flags
// A block's simulation object, as pmGetBlockSimObject and zfObjectBlockHandle give it.
struct zfBlock;

extern "C" {

// Appends record (a record of zfObjectError, with any records queued behind it) to the queue
// that *head starts; an empty queue (*head null) starts with record. The flag is passed on by
// the environment and changes nothing here.
FLOWMARA_API void zfAddErrorToQueue(void** head, void* record, bool flag);

// Reports a warning: id is a message number of a registered table, formatted with the
// arguments that follow as zfObjectError formats them.
FLOWMARA_API void zfWarning(unsigned id, ...);

// A feature's switch hook and its gateway (reached through the host function "feature").
typedef void (*svFeatureHook)(void* context, cxArray** slot);
typedef void (*svFeatureGateway)(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs);
// Registers a diagnostic feature with its default value; the first registration of a name
// wins.
FLOWMARA_API void svRegisterFeature(const char* name, int value, svFeatureHook hook,
                                    svFeatureGateway gateway);
// The value of a registered feature, 0 for an unknown name.
FLOWMARA_API int svIsFeatureEnabled(const char* name);

// A block's in-callback flag (false until set); a null block reads false and is not set.
FLOWMARA_API bool pmGetInCallback(zfBlock* block);
FLOWMARA_API void pmSetInCallback(zfBlock* block, bool inCallback);

// Whether the diagram being compiled has reported errors.
FLOWMARA_API bool pmHaveErrors(void);

}  // extern "C"

// The host functions of block parameters:
// - "get_param"(block, name): the value of the block's parameter; block is a handle (0 for the
//   root, the current system) or a full path. "Handle" is the block's handle; the others are
//   what "set_param" or "mech_set_param" stored. A model that was given none has the
//   "SimulationStatus" "stopped" and the "SimulationMode" "normal". An unknown block or
//   parameter is a host error.
// - "set_param"(block, name, value, ...): stores each name-value pair (copies of the values).
// - "mech_set_param"(block, name, value, ...): the same, and the call is logged with the
//   block's in-callback flag at the time of the call.
// Parameter names compare without regard to case ("MachineID" and "MachineId" are one
// parameter), and a parameter keeps the spelling it was first stored under.


// ---- Domains: the description of a block library's domain, which the library fills when the
// environment asks it to register the domain, and the callbacks through which the environment
// then drives the library's compile.

// A domain callback. The argument is the model name (const char*) for compile start (0),
// compile end (2) and simulation stop (3), the machine data (PMMachineData_tag*) for each
// connected mechanism (1) and a pointer to the block handle (const double*) for port help (4).
// The result is null for success, otherwise an error record of zfObjectError.
typedef void* (*zfDomainCallback)(const void* argument);
constexpr int kZfDomainCallbackCount = 5;

// An icon as the environment's icon loader makes it from an image file.
struct zfIcon;

// The kind of connection line between ports of a domain.
class FLOWMARA_API ZfPortType {
public:
    virtual ~ZfPortType();
    virtual void setIcon(zfIcon* icon) = 0;
    // The port type's record of two 16-bit fields, which the environment interprets.
    virtual void setRecord(uint16_t first, uint16_t second) = 0;
    // Lines may join ports of this type to ports of other (which may be this type).
    virtual void addCompatible(ZfPortType* other) = 0;
};

// The description of a domain, held by a host object of class "Flowmara.ZfDomainInfo". The
// environment keeps what is set on it once the registration returns.
class FLOWMARA_API ZfDomainInfo {
public:
    virtual ~ZfDomainInfo();
    virtual void setName(const char* name) = 0;
    virtual void setVersion(const char* version) = 0;
    // The host function that loads the icons of the domain's blocks.
    virtual void setIconLoader(const char* function) = 0;
    // Callback index 0 to 4 (see zfDomainCallback); another index is ignored.
    virtual void setCallback(int index, zfDomainCallback callback) = 0;
    // A further setting of the domain, which the environment interprets.
    virtual void setting(int value) = 0;
    // A new port type of the domain (the domain owns it).
    virtual ZfPortType* createPortType(const char* name) = 0;
    // The icon of an image file (the domain owns it).
    virtual zfIcon* loadIcon(const char* file) = 0;
};


// ---- Machine data: the blocks of one connected mechanism as the environment lists them
// A mechanism is a list of items, one per block. An item's first connection stands for the
// block itself; the connections that follow it in its chain stand for the blocks connected to
// it, one per line at one of its ports. The chains are symmetric: when block A's chain has a
// connection for B, B's chain has one for A. Everything belongs to the environment.
struct PMMachineData_tag;
struct ListItem_tag;
struct Connection_tag;

// Which end of a connection's line a port query reads: 0 the port of the block whose chain
// holds the connection, 1 the port of the block the connection stands for. A block's own
// connection has no line: its port handles are -1 and its port tag null.
enum pmPortOrient { PM_PORT_ORIENT_LOCAL = 0, PM_PORT_ORIENT_REMOTE = 1 };

// Receives one evaluated dialog parameter of a block: its name and value (valid during the
// call of pmGetBlockData only).
typedef void (*pmBlockDataFcn)(const char* name, const cxArray* value, void* userData);

// The record a back-door call of the per-mechanism callback carries: the callee may set the
// outputs.
struct pmMachineBackDoor {
    void* passThrough;
    uint32_t numOutputs;
    cxArray** outputs;
    uint32_t numInputs;
    cxArray** inputs;
};

extern "C" {

// The first item of the mechanism, null for an empty one (or a null record).
FLOWMARA_API ListItem_tag* pmGetMachineDataList(PMMachineData_tag* machine);
// The next item, null after the last.
FLOWMARA_API ListItem_tag* pmGetListItemNextItem(const ListItem_tag* item);
// The item's own connection (the block itself).
FLOWMARA_API Connection_tag* pmGetListItemConnection(const ListItem_tag* item);
// The next connection of the chain, null after the last.
FLOWMARA_API Connection_tag* pmGetConnectionNextConnection(const Connection_tag* connection);
// The handle, full path and simulation object of the block a connection stands for. The
// simulation object is null for a block that takes no part in the mechanism.
FLOWMARA_API double pmGetBlockHandle(const Connection_tag* connection);
FLOWMARA_API const char* pmGetBlockFullName(const Connection_tag* connection);
FLOWMARA_API zfBlock* pmGetBlockSimObject(const Connection_tag* connection);
// The handle and the "Tag" of the port at one end of the connection's line.
FLOWMARA_API double pmGetPortHandle(const Connection_tag* connection, pmPortOrient orient);
FLOWMARA_API const char* pmGetPortTag(const Connection_tag* connection, pmPortOrient orient);
// Calls fcn once per evaluated dialog parameter of the connection's block, in the order the
// parameters were first set.
FLOWMARA_API void pmGetBlockData(const Connection_tag* connection, pmBlockDataFcn fcn, void* userData);
// The handle and name of the model (root block diagram) the mechanism belongs to.
FLOWMARA_API double pmGetMachineRootBDHandle(PMMachineData_tag* machine);
FLOWMARA_API const char* pmGetMachineRootBDName(PMMachineData_tag* machine);
// Null for a compile call; the record of a back-door call otherwise.
FLOWMARA_API pmMachineBackDoor* pmGetMachineBackDoor(PMMachineData_tag* machine);

}  // extern "C"

#endif
