// Test diagrams of mechanisms: the ports of blocks with their tags, the lines between ports,
// the blocks' evaluated dialog values, and the machine-data records through which the
// per-mechanism callback reads a connected mechanism (the pm* readers).
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/ut.hpp"
#include "FlowmaraInternal.hpp"

// One block as seen from a chain: the block itself (no line) or the far end of a line.
struct Connection_tag {
    double handle;
    std::string path;
    // Null for a block that setTakesPart has excluded; the connection itself is still listed with
    // its handle and path.
    zfBlock* simObject;
    // False for the first connection of a chain, the block itself. The port readers check it and
    // then answer -1 or null.
    bool hasLine;
    double localPort;
    double remotePort;
    std::string localTag;
    std::string remoteTag;
    Connection_tag* next;
};

// One block of the mechanism. `connection` is the head of its chain and `next` the following
// block; neither is owned here, the machine record holds both.
struct ListItem_tag {
    Connection_tag* connection;
    ListItem_tag* next;
};

struct PMMachineData_tag {
    double rootHandle;
    std::string rootName;
    // Items and connections are allocated one by one, so the plain `next` pointers between them
    // stay good while these vectors grow.
    std::vector<std::unique_ptr<ListItem_tag>> items;
    std::vector<std::unique_ptr<Connection_tag>> connections;
    // Belongs to the caller of setMachineBackDoor and is null until that is called.
    pmMachineBackDoor* backDoor;
};

namespace {

namespace fm = corvex_standin::flowmara;

struct Port {
    double block;
    std::string tag;
};

struct Line {
    double portA;
    double portB;
};

struct DiagramState {
    std::map<double, Port> ports;
    std::map<double, std::pair<std::vector<double>, std::vector<double>>> sides;  // LConn, RConn
    std::vector<Line> lines;
    // Holds positions in `lines` and not pointers, because `lines` may move its elements when it
    // grows.
    std::map<double, std::vector<std::size_t>> linesAt;  // each block's lines, in drawing order
    // A vector and not a map, so pmGetBlockData reports the values in the order they were first
    // set. The arrays are owned here and destroyed in clearDiagram.
    std::map<double, std::vector<std::pair<std::string, cxArray*>>> dialogs;
    std::set<double> noPart;
    std::vector<std::unique_ptr<PMMachineData_tag>> machines;
};

DiagramState& state() {
    static DiagramState* s = new DiagramState;  // never destroyed
    return *s;
}

void clearDiagram() {
    DiagramState& s = state();
    s.ports.clear();
    s.sides.clear();
    s.lines.clear();
    s.linesAt.clear();
    for (auto& block : s.dialogs)
        for (auto& value : block.second) cxDestroyArray(value.second);
    s.dialogs.clear();
    s.noPart.clear();
    s.machines.clear();
}

void requireBlock(double block, const char* what) {
    if (!fm::blockObject(block))
        throw std::invalid_argument(std::string("flowmara: ") + what + ": unknown block " +
                                    flowmarai::handleText(block));
}

// No values give a 1-by-0 array, so a side without ports still has its field.
cxArray* rowOf(const std::vector<double>& values) {
    cxArray* a = cxCreateDoubleMatrix(1, values.size(), cxREAL);
    for (std::size_t k = 0; k < values.size(); ++k) cxGetPr(a)[k] = values[k];
    return a;
}

// Rewrites the block's "PortHandles" struct from its two sides.
void storePortHandles(double block) {
    // The struct is rebuilt after each new port because the parameter store keeps a copy, which
    // does not follow later changes of `sides`. For the same reason the local struct is destroyed
    // at the end.
    const auto& sides = state().sides[block];
    const char* names[] = {"LConn", "RConn"};
    cxArray* s = cxCreateStructMatrix(1, 1, 2, names);
    cxSetField(s, 0, "LConn", rowOf(sides.first));
    cxSetField(s, 0, "RConn", rowOf(sides.second));
    fm::setParameter(block, "PortHandles", s);
    cxDestroyArray(s);
}

// Describes the block alone, with no line and no successor; machineData fills in the ports and
// tags for far ends. The machine record owns the connection, and the returned pointer is for
// linking.
Connection_tag* newConnection(PMMachineData_tag& md, double block) {
    auto c = std::make_unique<Connection_tag>();
    c->handle = block;
    c->path = flowmarai::pathOf(block);
    c->simObject = state().noPart.count(block)
                       ? nullptr
                       : const_cast<zfBlock*>(static_cast<const zfBlock*>(fm::blockObject(block)));
    c->hasLine = false;
    c->localPort = -1.0;
    c->remotePort = -1.0;
    c->next = nullptr;
    md.connections.push_back(std::move(c));
    return md.connections.back().get();
}

}  // namespace

namespace flowmarai {

bool isPortHandle(double handle) { return state().ports.count(handle) != 0; }

void resetDiagram() { clearDiagram(); }

// At most one entry can match, because setDialogValue replaces a name that differs only in case.
// The array still belongs to the diagram.
const cxArray* dialogValue(double block, const std::string& name) {
    auto it = state().dialogs.find(block);
    if (it == state().dialogs.end()) return nullptr;
    for (const auto& v : it->second)
        if (sameName(v.first, name)) return v.second;
    return nullptr;
}

}  // namespace flowmarai

extern "C" {

// Start of the walk: the items follow one another by pmGetListItemNextItem, and each one's chain
// runs from pmGetListItemConnection through pmGetConnectionNextConnection. Null ends both walks,
// and each reader also accepts null.
ListItem_tag* pmGetMachineDataList(PMMachineData_tag* machine) {
    return machine && !machine->items.empty() ? machine->items.front().get() : nullptr;
}

ListItem_tag* pmGetListItemNextItem(const ListItem_tag* item) { return item ? item->next : nullptr; }

Connection_tag* pmGetListItemConnection(const ListItem_tag* item) {
    return item ? item->connection : nullptr;
}

Connection_tag* pmGetConnectionNextConnection(const Connection_tag* connection) {
    return connection ? connection->next : nullptr;
}

double pmGetBlockHandle(const Connection_tag* connection) {
    return connection ? connection->handle : -1.0;
}

const char* pmGetBlockFullName(const Connection_tag* connection) {
    return connection ? connection->path.c_str() : nullptr;
}

zfBlock* pmGetBlockSimObject(const Connection_tag* connection) {
    return connection ? connection->simObject : nullptr;
}

double pmGetPortHandle(const Connection_tag* connection, pmPortOrient orient) {
    if (!connection || !connection->hasLine) return -1.0;
    return orient == PM_PORT_ORIENT_LOCAL ? connection->localPort : connection->remotePort;
}

const char* pmGetPortTag(const Connection_tag* connection, pmPortOrient orient) {
    if (!connection || !connection->hasLine) return nullptr;
    return orient == PM_PORT_ORIENT_LOCAL ? connection->localTag.c_str()
                                          : connection->remoteTag.c_str();
}

// Reads the diagram's current dialog values, while the chain itself was fixed when machineData
// built it; a value set since then is reported. The callback must not add values to this block,
// since that could move the vector being walked.
void pmGetBlockData(const Connection_tag* connection, pmBlockDataFcn fcn, void* userData) {
    if (!connection || !fcn) return;
    auto it = state().dialogs.find(connection->handle);
    if (it == state().dialogs.end()) return;
    for (const auto& value : it->second) fcn(value.first.c_str(), value.second, userData);
}

double pmGetMachineRootBDHandle(PMMachineData_tag* machine) {
    return machine ? machine->rootHandle : -1.0;
}

const char* pmGetMachineRootBDName(PMMachineData_tag* machine) {
    return machine ? machine->rootName.c_str() : nullptr;
}

pmMachineBackDoor* pmGetMachineBackDoor(PMMachineData_tag* machine) {
    return machine ? machine->backDoor : nullptr;
}

}  // extern "C"

namespace corvex_standin {
namespace flowmara {

double addPort(double block, const std::string& side, const std::string& tag) {
    requireBlock(block, "addPort");
    // Checked before a handle is taken, so a refused port leaves no trace in the diagram.
    if (side != "LConn" && side != "RConn")
        throw std::invalid_argument("flowmara: addPort: a port side is \"LConn\" or \"RConn\", not '" +
                                    side + "'");
    const double port = flowmarai::newHandle();
    state().ports.emplace(port, Port{block, tag});
    auto& sides = state().sides[block];
    (side == "LConn" ? sides.first : sides.second).push_back(port);
    cxArray* t = cxCreateString(tag.c_str());
    // Stored under the port's own handle, so get_param with that handle and "Tag" returns the tag.
    setParameter(port, "Tag", t);
    cxDestroyArray(t);
    storePortHandles(block);
    return port;
}

void connectPorts(double portA, double portB) {
    const double a = portBlock(portA), b = portBlock(portB);
    if (a < 0 || b < 0) throw std::invalid_argument("flowmara: connectPorts: unknown port");
    // machineData finds the near end of a line by comparing the block of portA. With both ends on
    // one block it could not tell them apart, and the block would list the line twice.
    if (a == b) throw std::invalid_argument("flowmara: connectPorts: two ports of one block");
    DiagramState& s = state();
    // The size before the push is the position the new line will get: with two lines drawn, both
    // blocks note 2.
    s.linesAt[a].push_back(s.lines.size());
    s.linesAt[b].push_back(s.lines.size());
    s.lines.push_back(Line{portA, portB});
}

double portBlock(double port) {
    auto it = state().ports.find(port);
    return it == state().ports.end() ? -1.0 : it->second.block;
}

void setDialogValue(double block, const std::string& name, const cxArray* value) {
    requireBlock(block, "setDialogValue");
    auto& values = state().dialogs[block];
    // Copied before the old array is destroyed below, so the value passed in may be the one
    // already stored.
    cxArray* copy = cxDuplicateArray(value);
    for (auto& v : values)
        if (flowmarai::sameName(v.first, name)) {
            cxDestroyArray(v.second);
            // Replaced in place: the entry keeps its position and the spelling of its first name.
            v.second = copy;
            return;
        }
    values.emplace_back(name, copy);
}

void setDialogText(double block, const std::string& name, const std::string& text) {
    cxArray* a = cxCreateString(text.c_str());
    try {
        // An unknown block makes this throw, and the temporary array has to be destroyed on that
        // path as well.
        setDialogValue(block, name, a);
    } catch (...) {
        cxDestroyArray(a);
        throw;
    }
    cxDestroyArray(a);
}

// The values form one row, so get_param reads 1, 2 as "[1 2]" and a single 5 as "5".
void setDialogNumbers(double block, const std::string& name, const std::vector<double>& values) {
    cxArray* a = rowOf(values);
    try {
        setDialogValue(block, name, a);
    } catch (...) {
        cxDestroyArray(a);
        throw;
    }
    cxDestroyArray(a);
}

double addMechBlock(const std::string& path, const std::string& className) {
    const double block = addBlock(path);
    // This dialog value is what makes a block count as part of a mechanism in mechanisms().
    setDialogText(block, "ClassName", className);
    return block;
}

// Looked up while machineData creates its connections, so a change made afterwards does not reach
// machine records that already exist.
void setTakesPart(double block, bool takesPart) {
    requireBlock(block, "setTakesPart");
    if (takesPart)
        state().noPart.erase(block);
    else
        state().noPart.insert(block);
}

PMMachineData_tag* machineData(const std::string& model, const std::vector<double>& blocks,
                               MachineDataOrder order) {
    const double root = blockHandle(model);
    if (root < 0 || !name_to_block_diagram(model.c_str()))
        throw std::invalid_argument("flowmara: machineData: the model '" + model + "' is not open");
    // Every handle is checked before anything is built. After this, each one has a path and an
    // object.
    for (double b : blocks) requireBlock(b, "machineData");
    auto md = std::make_unique<PMMachineData_tag>();
    md->rootHandle = root;
    md->rootName = model;
    md->backDoor = nullptr;
    ListItem_tag* previous = nullptr;
    // Stands in for the list of a block without lines, so the loop below can refer to an existing
    // vector in both cases without a copy.
    static const std::vector<std::size_t> none;
    for (double block : blocks) {
        auto item = std::make_unique<ListItem_tag>();
        item->connection = newConnection(*md, block);
        item->next = nullptr;
        // The far ends of the lines at the block's ports, in drawing order.
        std::vector<Connection_tag*> chain;
        const auto at = state().linesAt.find(block);
        for (std::size_t l : at == state().linesAt.end() ? none : at->second) {
            const Line& line = state().lines[l];
            // Lines have no direction, so each is turned to be seen from this block. With port 4.5
            // on block 2.5 and port 5.5 on block 3.5, the line reads local 4.5, remote 5.5 from
            // block 2.5 and the reverse from block 3.5.
            const bool atA = state().ports[line.portA].block == block;
            const double local = atA ? line.portA : line.portB;
            const double remote = atA ? line.portB : line.portA;
            // The far block need not be in `blocks`, and it gets a new connection for each line,
            // so two lines to one block give two entries in the chain.
            Connection_tag* c = newConnection(*md, state().ports[remote].block);
            c->hasLine = true;
            c->localPort = local;
            c->remotePort = remote;
            c->localTag = state().ports[local].tag;
            c->remoteTag = state().ports[remote].tag;
            chain.push_back(c);
        }
        // Turns round the far ends only; the block itself stays first, where readers expect it.
        if (order.reverseChains) std::reverse(chain.begin(), chain.end());
        Connection_tag* last = item->connection;
        // Hangs c behind the current end and makes it the new end. The final connection keeps the
        // null `next` from newConnection, which closes the chain.
        for (Connection_tag* c : chain) last = last->next = c;
        if (previous) previous->next = item.get();
        previous = item.get();
        md->items.push_back(std::move(item));
    }
    state().machines.push_back(std::move(md));
    return state().machines.back().get();
}

void setMachineBackDoor(PMMachineData_tag* machine, pmMachineBackDoor* record) {
    if (machine) machine->backDoor = record;
}

std::vector<std::vector<double>> mechanisms(const std::string& model) {
    if (blockHandle(model) < 0 || !name_to_block_diagram(model.c_str()))
        throw std::invalid_argument("flowmara: mechanisms: the model '" + model + "' is not open");
    // Handles grow as blocks are added, so the dialogs' order is the order of adding.
    std::vector<double> blocks;
    // The slash keeps models with a common beginning apart: "arm/" does not match "arm2/joint". It
    // also leaves out the model's own entry.
    const std::string prefix = model + "/";
    for (const auto& dialog : state().dialogs) {
        if (flowmarai::pathOf(dialog.first).compare(0, prefix.size(), prefix) != 0) continue;
        for (const auto& value : dialog.second)
            if (flowmarai::sameName(value.first, "ClassName")) {
                blocks.push_back(dialog.first);
                break;
            }
    }
    // Groups by the lines: each block's group is the first block it is joined to.
    std::map<double, double> group;
    for (double b : blocks) group[b] = b;
    // Follows the links to the first block of a group, the one that points to itself, and shortens
    // the path on the way so that later searches take fewer steps.
    auto find = [&](double b) {
        while (group[b] != b) b = group[b] = group[group[b]];
        return b;
    };
    for (const Line& line : state().lines) {
        const double a = state().ports[line.portA].block, b = state().ports[line.portB].block;
        // A line joins blocks only if both were collected above, so a block without "ClassName"
        // does not connect its neighbours. The test comes first because group[] would otherwise
        // insert the block.
        if (!group.count(a) || !group.count(b)) continue;
        const double ra = find(a), rb = find(b);
        if (ra != rb) group[std::max(ra, rb)] = std::min(ra, rb);
    }
    std::vector<std::vector<double>> result;
    std::map<double, std::size_t> index;
    // Blocks come in rising handle order, so the mechanisms are ordered by their earliest block
    // and each lists its blocks in the order of adding. A block without lines forms a mechanism of
    // its own.
    for (double b : blocks) {
        const double root = find(b);
        auto it = index.find(root);
        if (it == index.end()) {
            // The first block met of a group opens a new result entry; `index` remembers its
            // position for the blocks that follow.
            it = index.emplace(root, result.size()).first;
            result.emplace_back();
        }
        result[it->second].push_back(b);
    }
    return result;
}

}  // namespace flowmara
}  // namespace corvex_standin
