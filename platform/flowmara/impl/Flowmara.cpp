// The block-diagram environment stand-in: a test diagram of open models and their blocks, the
// environment's block objects, error records on blocks and the engine-parameter evaluations.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/interp.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "FlowmaraInternal.hpp"

namespace {

// The simulation object of a block: what error records point to.
struct SimObject {
    // Leads from an error record's pointer back to the block. The value is the same as the key of
    // the block in State::blocks.
    double handle;
};

// The simulation object is held by pointer, so its address stays the same when the Block is moved
// into the map. For a model, path and model are equal.
struct Block {
    std::string path;
    std::string model;  // the first component of the path
    std::unique_ptr<SimObject> object;
};

}  // namespace

// A root block diagram and its model record.
struct zfBlockDiagram {
    zfModel model;
};

namespace {

// Blocks are found by handle in `blocks` and by path in `byPath`; add fills both, so they must
// change together. `records` owns the error records, and `recordViews` lists the same ones in the
// same order for readers.
struct State {
    std::map<double, Block> blocks;
    std::map<std::string, double> byPath;
    std::map<std::string, std::unique_ptr<zfBlockDiagram>> models;
    std::vector<std::unique_ptr<corvex_standin::flowmara::ErrorRecord>> records;
    std::vector<const corvex_standin::flowmara::ErrorRecord*> recordViews;
    std::vector<double> evaluated;
    double nextHandle = 1.5;  // exact in binary, and never taken for an index
    // Not cleared by reset: a BlockObject that outlives the reset still subtracts one when it is
    // destroyed, and zeroing the count would drive it negative.
    long liveObjects = 0;
};

State& state() {
    static State s;
    return s;
}

using flowmarai::handleText;
using flowmarai::raise;

// Compares handles exactly, which works because they are all of the form n + 0.5. The returned
// pointer stays good while other blocks are added, until the reset.
const Block* blockOfHandle(double handle) {
    auto it = state().blocks.find(handle);
    return it == state().blocks.end() ? nullptr : &it->second;
}

const Block* blockOfPath(const std::string& path) {
    auto it = state().byPath.find(path);
    return it == state().byPath.end() ? nullptr : blockOfHandle(it->second);
}

std::string textOf(const cxArray* a) {
    std::string text;
    const std::size_t n = cxGetNumberOfElements(a);
    // One character more than the text, for the terminator that cxGetString writes; a text of 3
    // uses a buffer of 4, and the resize below cuts it back to 3.
    text.assign(n + 1, '\0');
    cxGetString(a, &text[0], n + 1);
    text.resize(n);
    return text;
}

bool isScalarNumber(const cxArray* a) {
    return a && cxIsNumeric(a) && !cxIsComplex(a) && cxGetNumberOfElements(a) == 1;
}

// The block a host array names (a path or a handle), null when none; wrong arrays are refused.
const Block* blockOfArray(const cxArray* a) {
    if (a && cxIsChar(a)) return blockOfPath(textOf(a));
    if (isScalarNumber(a)) return blockOfHandle(cxGetScalar(a));
    return nullptr;
}

// The block an input of a host function names; a host error for anything else.
const Block& blockInput(const char* function, int nrhs, cxArray** prhs) {
    if (nrhs != 1)
        raise("Flowmara:block:InvalidArguments", std::string(function) + " takes one block.");
    // Once the lookup has failed, only the kind of input decides the message: text is an unknown
    // path, a number an unknown handle, anything else a wrong argument. Handle 0 is refused here,
    // as no block has it, although get_param accepts it.
    if (const Block* b = blockOfArray(prhs[0])) return *b;
    if (prhs[0] && cxIsChar(prhs[0]))
        raise("Flowmara:block:InvalidPath", "There is no block '" + textOf(prhs[0]) + "'.");
    if (isScalarNumber(prhs[0]))
        raise("Flowmara:block:InvalidHandle",
              "Invalid block handle " + handleText(cxGetScalar(prhs[0])) + ".");
    raise("Flowmara:block:InvalidArguments",
          std::string(function) + " takes a block path or a block handle.");
}

// bdroot(block): the root diagram's handle for a handle, its name for a path.
void bdroot(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    const Block& b = blockInput("bdroot", nrhs, prhs);
    // The answer has the same form as the question: "m/sub/a" gives "m", and that block's handle
    // gives the handle of m. The lookup of the model cannot fail, because addBlock only accepts
    // paths below an open model and addModel enters the model under its own name.
    if (cxIsChar(prhs[0]))
        plhs[0] = cxCreateString(b.model.c_str());
    else
        plhs[0] = cxCreateDoubleScalar(state().byPath.at(b.model));
}

// getfullname(block): the full path of the block.
void getfullname(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    plhs[0] = cxCreateString(blockInput("getfullname", nrhs, prhs).path.c_str());
}

// Runs at load, so the host functions and the reset are in place before any test calls them.
const bool registered = [] {
    corvex_standin::interp::addBuiltin("bdroot", bdroot);
    corvex_standin::interp::addBuiltin("getfullname", getfullname);
    corvex_standin::addResetFunction(&corvex_standin::flowmara::reset);
    return true;
}();

// The object library's class of block objects, "Flowmara.Block".
OBClass* blockClass() {
    // The class is created and added to the application at the first call only; later calls return
    // the same pointer, so all block objects share one class.
    static OBClass* cls = [] {
        auto* c = new OBClass();
        c->setName("Block", true);
        flowmarai::application()->addClass(c);
        return c;
    }();
    return cls;
}

// Wraps a block's simulation object without owning it; the Block keeps it. Construction and
// destruction adjust liveObjects, which lets a test see whether its wrappers were all released.
class BlockObject : public OBInterface {
public:
    explicit BlockObject(SimObject* object)
        : OBInterface(object, blockClass(), OBDatabaseClient::getExternalClient()) {
        ++state().liveObjects;
    }
    ~BlockObject() override { --state().liveObjects; }
};

// Makes no checks of its own: emplace would silently keep an existing path, so addModel and
// addBlock refuse duplicates first. The first model gets 1.5, and the next block or port gets 2.5.
double add(const std::string& path, const std::string& model) {
    State& s = state();
    const double handle = flowmarai::newHandle();
    Block b{path, model, std::make_unique<SimObject>(SimObject{handle})};
    s.blocks.emplace(handle, std::move(b));
    s.byPath.emplace(path, handle);
    return handle;
}

}  // namespace

namespace flowmarai {

OBApplication* application() {
    static OBApplication* app = new OBApplication("Flowmara", true);  // never destroyed
    return app;
}

// The text is passed as an argument and not as the format, so a percent sign in a block path is
// shown and not interpreted.
void raise(const char* id, const std::string& text) { cxErrMsgIdAndTxt(id, "%s", text.c_str()); }

double newHandle() {
    const double handle = state().nextHandle;
    state().nextHandle += 1.0;
    return handle;
}

std::string pathOf(double handle) {
    const Block* b = blockOfHandle(handle);
    return b ? b->path : std::string();
}

std::string handleText(double handle) {
    char buffer[32];
    // Seventeen digits tell any two doubles apart, and simple handles still print short: 1.5 gives
    // "1.5".
    std::snprintf(buffer, sizeof buffer, "%.17g", handle);
    return buffer;
}

}  // namespace flowmarai

extern "C" {

void* zfObjectError(const void* const* blocks, int count, unsigned id, ...) {
    auto record = std::make_unique<corvex_standin::flowmara::ErrorRecord>();
    record->id = id;
    // Stored as given, also when `blocks` is null; then `entries` is empty whatever the count
    // says, so readers should go by the size of `entries`.
    record->count = count;
    if (blocks)
        for (int k = 0; k < count; ++k) record->entries.push_back(blocks[k]);
    char text[4096];
    va_list args;
    va_start(args, id);
    ut_vsprintm(utGetMessageContext(), text, sizeof text, id, args);
    va_end(args);
    record->text = text;
    State& s = state();
    // The plain pointer has to be taken before the move below, which leaves `record` null. That is
    // also why the return value is read from recordViews. The record lives until the reset.
    s.recordViews.push_back(record.get());
    s.records.push_back(std::move(record));
    return const_cast<corvex_standin::flowmara::ErrorRecord*>(s.recordViews.back());
}

void pmEvaluateEngineBlockParams(double blockHandle) {
    // Noted before the check, so evaluatedBlocks also lists handles for which the error below is
    // raised.
    state().evaluated.push_back(blockHandle);
    if (!blockOfHandle(blockHandle))
        raise("Flowmara:block:InvalidHandle", "Invalid block handle " + handleText(blockHandle) + ".");
}

}  // extern "C"

// Creates a new wrapper at each call, which the caller must release. An unknown block gives null
// and no host error, unlike the host functions above.
OBInterface* ArrayToZFObject(const cxArray* array) {
    const Block* b = blockOfArray(array);
    return b ? new BlockObject(b->object.get()) : nullptr;
}

const void* zfObjectBlockHandle(const OBInterface* object) {
    return object ? object->getObject() : nullptr;
}

zfBlockDiagram* name_to_block_diagram(const char* name) {
    auto it = state().models.find(name ? name : "");
    return it == state().models.end() ? nullptr : it->second.get();
}

zfModel* gbd_model(zfBlockDiagram* diagram) { return diagram ? &diagram->model : nullptr; }

namespace corvex_standin {
namespace flowmara {

void reset() {
    State& s = state();
    s.blocks.clear();
    s.byPath.clear();
    s.models.clear();
    s.records.clear();
    s.recordViews.clear();
    s.evaluated.clear();
    // Numbering starts over, so a handle kept from before the reset may name a different block
    // afterwards.
    s.nextHandle = 1.5;
    flowmarai::resetDiagram();
    (void)registered;
}

double addModel(const std::string& name, int simulationType) {
    // A slash is refused because the rest of the code tells models from blocks by it.
    if (name.empty() || name.find('/') != std::string::npos)
        throw std::invalid_argument("flowmara: invalid model name '" + name + "'");
    if (state().models.count(name))
        throw std::invalid_argument("flowmara: model '" + name + "' is already open");
    state().models.emplace(name, std::make_unique<zfBlockDiagram>(zfBlockDiagram{{simulationType}}));
    return add(name, name);
}

void setSimulationType(const std::string& model, int simulationType) {
    zfBlockDiagram* d = name_to_block_diagram(model.c_str());
    if (!d) throw std::invalid_argument("flowmara: model '" + model + "' is not open");
    d->model.simulationType = simulationType;
}

double addBlock(const std::string& path) {
    const std::size_t slash = path.find('/');
    const std::string model = path.substr(0, slash);
    // Refuses "m" (no slash), "m/" (nothing after the slash) and paths whose first part is no open
    // model. Blocks in between are not required: "m/sub/a" is accepted without "m/sub".
    if (slash == std::string::npos || slash + 1 == path.size() || !state().models.count(model))
        throw std::invalid_argument("flowmara: '" + path + "' is not a path below an open model");
    if (state().byPath.count(path))
        throw std::invalid_argument("flowmara: the block '" + path + "' exists");
    return add(path, model);
}

double blockHandle(const std::string& path) {
    auto it = state().byPath.find(path);
    return it == state().byPath.end() ? -1.0 : it->second;
}

// The address serves as the block's identity elsewhere, for instance as the key of the in-callback
// flags, and is null for the root, ports and unknown handles.
const void* blockObject(double handle) {
    const Block* b = blockOfHandle(handle);
    return b ? b->object.get() : nullptr;
}

long liveObjects() { return state().liveObjects; }

const std::vector<const ErrorRecord*>& errorRecords() { return state().recordViews; }

const std::vector<double>& evaluatedBlocks() { return state().evaluated; }

}  // namespace flowmara
}  // namespace corvex_standin
