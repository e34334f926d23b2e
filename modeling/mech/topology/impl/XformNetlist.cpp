/*
 * Works out which frames the position, axes and orientation of a body's frame refer to, then has
 * the frames compute their transforms, references first. Node 0 is World, body frames follow and
 * ground frames come last; only body frames have a link, and a null link means World. The
 * constructor numbers the frames and resolves the reference texts through maps that live just for
 * the build. propagateTransforms then walks the links, orientations before positions. The error
 * mode decides whether an unknown frame or a cycle throws or falls back to World.
 */
#include "mech/topology/XformNetlist.hpp"

#include <strings.h>

#include <utility>

#include "mech/blocks/Body.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/topology/Netlist.hpp"

namespace {

const char* const kSource = "xformnetlist";

// Chain states of the propagation; a state of 0 or more is the node the walk came from.
constexpr int64_t kNotVisited = -2;
// Both marks are negative so that they cannot be taken for a node number. The start of a walk
// holds 0, which is free because World is never on a chain.
constexpr int64_t kDone = -3;

bool sameIgnoringCase(const pmu::string& a, const pmu::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool isKeyword(const pmu::string& text, const char* keyword) {
    return strcasecmp(text.c_str(), keyword) == 0;
}

// The first two of the tokens that runs of '@' separate (leading ones skipped), each empty
// when missing. Works on the caller's copy: the dialog text itself stays as it is.
void splitExplicitReference(const pmu::string& text, pmu::string& framePart, pmu::string& bodyPart) {
    // "@@CS1@@Arm" gives "CS1" and "Arm". With "CS1@" the second pass starts at the end of the
    // text, where substr yields an empty string.
    pmu::string* parts[2] = {&framePart, &bodyPart};
    std::size_t pos = 0;
    for (pmu::string* part : parts) {
        while (pos < text.size() && text[pos] == '@') ++pos;
        const std::size_t end = text.find('@', pos);
        *part = text.substr(pos, end == pmu::string::npos ? pmu::string::npos : end - pos);
        pos = end == pmu::string::npos ? text.size() : end;
    }
}

void checkMode(int errMode, int line) {
    if (errMode != THROW_ERRORS_DURING_COMPILE && errMode != IGNORE_ERRORS_DURING_COMPILE)
        throwAssertion(kSource, line, nullptr, "Unknown compiler error mode passed to xformnetlist\n");
}

}  // namespace

const char* const XformNetlist::kWorldName = "__Xformnetlist_world";

// The maps of the construction: port handle to node, (owner, frame) names to node, and the
// explicit references met so far.
struct XformNetlist::Lookup {
    const Netlist* netlist;
    int errMode;
    pmu::map<double, uint64_t> byPort;
    pmu::map<std::pair<pmu::string, pmu::string>, uint64_t> byName;
    pmu::vector<pmu::string> explicitReferences;
};

XformNetlist::XformNetlist(const Netlist* netlist, const pmu::list<MechObj*>& bodies,
                           const pmu::list<MechObj*>& grounds, int errMode) {
    // The destructor does not run for a constructor that throws, so what was made so far is freed
    // here.
    try {
        build(netlist, bodies, grounds, errMode);
    } catch (...) {
        release();
        throw;
    }
}

XformNetlist::~XformNetlist() { release(); }

void XformNetlist::release() {
    for (uint64_t k = 0; k < numNodes; ++k) {
        if (links) delete links[k];
        if (nodes) delete nodes[k];
    }
    pmu::Allocate::deallocate(links);
    pmu::Allocate::deallocate(nodes);
    links = nullptr;
    nodes = nullptr;
    numNodes = 0;
}

void XformNetlist::build(const Netlist* netlist, const pmu::list<MechObj*>& bodies,
                         const pmu::list<MechObj*>& grounds, int errMode) {
    // This has to match the number of addNode calls below, which write nodes[k] without a range
    // check.
    uint64_t count = 1 + grounds.size();
    for (MechObj* b : bodies) {
        MECH_ASSERT(b->getMechClass() == BODY, kSource);
        count += static_cast<CBody*>(b)->getNumWorkingFrames();
    }
    for (MechObj* g : grounds) MECH_ASSERT(g->getMechClass() == GROUND, kSource);
    // Unfilled slots are read as null by release and by the propagation, so allocate has to return
    // zeroed memory.
    links = static_cast<XformLink**>(pmu::Allocate::allocate(count, sizeof(XformLink*)));
    nodes = static_cast<XformNode**>(pmu::Allocate::allocate(count, sizeof(XformNode*)));
    numNodes = count;

    Lookup lookup{netlist, errMode, {}, {}, {}};
    uint64_t k = 0;
    // The node is stored before it is filled, so release finds it if a later step throws. emplace
    // keeps the first entry: of two frames with the same port, or the same owner and name, the
    // lower node number wins. World enters neither map.
    auto addNode = [&](WFrame* frame, MechObj* owner, const pmu::string& ownerName) {
        XformNode* node = new XformNode;
        nodes[k] = node;
        node->frame = frame;
        node->owner = owner;
        node->frameName = frame ? frame->getName() : pmu::string(kWorldName);
        node->ownerName = ownerName;
        if (frame) {
            lookup.byPort.emplace(frame->getPortHandle(), k);
            lookup.byName.emplace(std::make_pair(ownerName, node->frameName), k);
        }
        ++k;
    };
    addNode(nullptr, nullptr, pmu::string(kWorldName));
    for (MechObj* b : bodies) {
        auto* body = static_cast<CBody*>(b);
        for (WFrame* f : body->getWorkingFrames()) addNode(f, body, body->getShortName());
    }
    const uint64_t firstGround = k;
    for (MechObj* g : grounds) {
        auto* ground = static_cast<CGround*>(g);
        addNode(ground->getFrame(), ground, ground->getShortName());
        // The ground's one frame is across a joint at any of its ports.
        for (double port : ground->getOtherPortHandles()) lookup.byPort.emplace(port, k - 1);
    }

    for (uint64_t n = 1; n < firstGround; ++n) {
        XformLink* link = new XformLink;
        links[n] = link;
        const WFrame& f = *nodes[n]->frame;
        MechObj* body = nodes[n]->owner;
        // Equal texts reuse the earlier result, which also keeps an explicit reference from being
        // listed twice. The orientation does so only when it equals both other texts: with "A@B",
        // "World" and "A@B" it is resolved anew and listed again.
        link->ref[POSITION_CSYS] = resolve(f.getPositionReference(), body, n, lookup);
        if (sameIgnoringCase(f.getPositionOrigin(), f.getPositionReference()))
            link->ref[ORIGIN_CSYS] = link->ref[POSITION_CSYS];
        else
            link->ref[ORIGIN_CSYS] = resolve(f.getPositionOrigin(), body, n, lookup);
        if (sameIgnoringCase(f.getOrientationFrame(), f.getPositionReference()) &&
            sameIgnoringCase(f.getOrientationFrame(), f.getPositionOrigin()))
            link->ref[ORIENT_CSYS] = link->ref[ORIGIN_CSYS];
        else
            link->ref[ORIENT_CSYS] = resolve(f.getOrientationFrame(), body, n, lookup);
    }

    if (lookup.explicitReferences.empty() || errMode == IGNORE_ERRORS_DURING_COMPILE) return;
    if (errMode != THROW_ERRORS_DURING_COMPILE)
        throwAssertion(kSource, __LINE__, "cErrMode == THROW_ERRORS_DURING_COMPILE", nullptr);
    // Raised after all frames are resolved, so that one message lists all the explicit references.
    // An unknown frame throws earlier, from resolve.
    pmu::string list(" ");
    for (const pmu::string& entry : lookup.explicitReferences) {
        list += "\n   ";
        list += entry;
    }
    throw new ErrExcept(CC_NonlocalReferences, list.c_str());
}

// Returns a node number: 0 for the World keywords, for ADJOINING with no frame across, and for an
// unknown name in ignore mode. Text without '@' is looked up among the frames of the same body. An
// explicit reference is recorded even when it is found, since the build rejects it in throwing
// mode.
uint64_t XformNetlist::resolve(const pmu::string& text, MechObj* body, uint64_t node, Lookup& lookup) {
    if (isKeyword(text, "World") || isKeyword(text, "INERTIAL") || isKeyword(text, "(Origin Frame)"))
        return 0;
    uint64_t adjoining = 0;
    if (isKeyword(text, "ADJOINING")) return adjoiningFrame(node, lookup, adjoining) ? adjoining : 0;

    const pmu::string& ownerName = nodes[node]->ownerName;
    pmu::string framePart = text, bodyPart = ownerName;
    const bool isExplicit = text.find('@') != pmu::string::npos;
    if (isExplicit) splitExplicitReference(text, framePart, bodyPart);
    auto it = lookup.byName.find(std::make_pair(bodyPart, framePart));
    const bool found = it != lookup.byName.end();

    if (isExplicit) {
        const bool isAdjoining = found && adjoiningFrame(node, lookup, adjoining) && adjoining == it->second;
        pmu::string entry = nodes[node]->frameName + " on " + ownerName + " references " + framePart + "@" + bodyPart;
        for (char& c : entry)
            if (c == '\n') c = ' ';
        entry += isAdjoining ? "," : ".";
        lookup.explicitReferences.push_back(entry);
        if (isAdjoining)
            lookup.explicitReferences.push_back(
                "which is the same as ADJOINING in this case. Fix by changing the reference to ADJOINING.");
    }
    if (found) return it->second;

    checkMode(lookup.errMode, __LINE__);
    if (lookup.errMode == IGNORE_ERRORS_DURING_COMPILE) return 0;
    const pmu::string name = framePart + "@" + bodyPart;
    const void* block = body->getBlock();
    throw new ErrExcept(&block, 1, CC_UnknownCsys, name.c_str());
}

// Goes from the frame's port to the edge connected there, then to the first neighbour of that edge
// other than this body, and looks up the port on the far side. An edge joining two ports of one
// body therefore gives no adjoining frame. found is written only when the result is true.
bool XformNetlist::adjoiningFrame(uint64_t node, const Lookup& lookup, uint64_t& found) const {
    const WFrame& frame = *nodes[node]->frame;
    const Netlist* netlist = lookup.netlist;
    const double port = frame.getPortHandle();
    // The negated comparison also turns away a NaN handle.
    if (!netlist || !(port > 0)) return false;
    const uint64_t body = nodes[node]->owner->getIndex();
    if (body >= netlist->getNumElements() || !netlist->getNeighbours(body)) return false;

    const CNode* atPort = nullptr;
    for (const CNode* entry : *netlist->getNeighbours(body))
        if (entry->getIndex() != body && entry->getPortHandle0() == port) {
            atPort = entry;
            break;
        }
    if (!atPort || atPort->getIndex() == CNode::INVALID_INDEX) return false;

    const uint64_t edge = atPort->getIndex();
    if (edge >= netlist->getNumElements() || !netlist->getNeighbours(edge)) return false;
    const CNode* across = nullptr;
    for (const CNode* entry : *netlist->getNeighbours(edge))
        if (entry->getIndex() != edge && entry->getIndex() != body) {
            across = entry;
            break;
        }
    if (!across || across->getIndex() == CNode::INVALID_INDEX) return false;

    // A connection without a port (an object the machine inserted) has the handle -1, which
    // would find a frame attached to no port.
    const double farPort = across->getPortHandle1();
    if (!(farPort > 0)) return false;
    auto it = lookup.byPort.find(farPort);
    if (it == lookup.byPort.end()) return false;
    found = it->second;
    return true;
}

// The order matters: a position is computed with the orientation of its POSITION_CSYS reference,
// while the second pass orders the nodes by ORIGIN_CSYS alone.
void XformNetlist::propagateTransforms(RuntimeDataManipulator& manipulator, int errMode) {
    propagate(manipulator, ORIENT_CSYS, errMode);
    propagate(manipulator, ORIGIN_CSYS, errMode);
}

// Follows the references from an unfinished node to a finished one, noting in state where the walk
// came from, then computes back along that trail. If 1 refers to 2 and 2 to World, state[2]
// becomes 1, and 2 is computed before 1.
void XformNetlist::propagate(RuntimeDataManipulator& manipulator, csystype t, int errMode) {
    auto parentOf = [&](uint64_t k) { return links[k] ? links[k]->ref[t] : uint64_t(0); };
    pmu::vector<int64_t> state(numNodes, kNotVisited);
    if (numNodes > 0) state[0] = kDone;
    for (uint64_t i = 1; i < numNodes; ++i) {
        if (state[i] != kNotVisited) continue;
        state[i] = 0;
        uint64_t cur = i;
        for (;;) {
            const uint64_t next = parentOf(cur);
            if (state[next] == kDone) break;
            if (state[next] == kNotVisited) {
                state[next] = static_cast<int64_t>(cur);
                cur = next;
                continue;
            }
            // next lies on the chain walked from i: the references close a cycle.
            if (next == 0) throwAssertion(kSource, __LINE__, "next > 0", nullptr);
            // Say 1 refers to 2, 2 to 3 and 3 to 2. The walk from 1 stops with cur 3 and next 2;
            // collected becomes 3, 2 and cur goes back to state[2], which is 1. Once both are cut
            // and done, the loop sees 2 finished and 1 is computed as usual. If the cycle contains
            // the start, cur becomes 0 and nothing is left to compute.
            pmu::vector<uint64_t> collected;
            for (uint64_t c = cur;; c = static_cast<uint64_t>(state[c])) {
                collected.push_back(c);
                if (c == next) break;
            }
            cur = static_cast<uint64_t>(state[next]);
            if (errMode == THROW_ERRORS_DURING_COMPILE) reportCycle(collected);
            if (errMode != IGNORE_ERRORS_DURING_COMPILE)
                throwAssertion(kSource, __LINE__, nullptr, "Unknown compile error mode in propagateTransforms()\n");
            for (uint64_t k : collected) {
                // The cut stays in the link, so a later propagation does not meet this cycle
                // again. The members no longer depend on one another for t, so they can be
                // computed in any order.
                links[k]->ref[t] = 0;
                computeNode(manipulator, k, t);
                state[k] = kDone;
            }
        }
        while (cur != 0) {
            computeNode(manipulator, cur, t);
            const int64_t p = state[cur];
            state[cur] = kDone;
            if (cur == i) break;
            cur = static_cast<uint64_t>(p);
        }
    }
}

void XformNetlist::computeNode(RuntimeDataManipulator& manipulator, uint64_t k, csystype t) {
    WFrame* frame = nodes[k]->frame;
    if (!frame) throwAssertion(kSource, __LINE__, "(wf != 0)", "WFrame pointer is NULL.");
    // The orientation of a reference; World and ground frames lie in World axes.
    auto orientationOf = [&](uint64_t ref) -> RuntimeData* {
        if (ref == 0 || !links[ref]) return nullptr;
        return nodes[ref]->frame->getActOrientation();
    };
    const XformLink* link = links[k];
    if (t == ORIENT_CSYS) {
        frame->computeOrientation(manipulator, link ? orientationOf(link->ref[ORIENT_CSYS]) : nullptr);
        return;
    }
    if (t != ORIGIN_CSYS) throwAssertion(kSource, __LINE__, "csystype == ORIENT_CSYS", nullptr);
    RuntimeData* origin = nullptr;
    RuntimeData* axes = nullptr;
    if (link) {
        // A ground passes no orientation but does pass its position, so only World leaves origin
        // null.
        if (link->ref[ORIGIN_CSYS] != 0) origin = nodes[link->ref[ORIGIN_CSYS]]->frame->getActPosition();
        axes = orientationOf(link->ref[POSITION_CSYS]);
    }
    frame->computePosition(manipulator, origin, axes);
}

void XformNetlist::reportCycle(const pmu::vector<uint64_t>& collected) const {
    pmu::string list;
    pmu::vector<const void*> blocks;
    // collected runs against the references, so it is read backwards: 3, 2 from the walk is listed
    // as 2, 3, where 2 refers to 3. World and grounds have no link and cannot be in a cycle, so
    // the nodes here are body frames with an owner.
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
        const XformNode& node = *nodes[*it];
        if (!list.empty()) list += ", ";
        list += node.frameName + "@" + node.ownerName;
        blocks.push_back(node.owner->getBlock());
    }
    throw new ErrExcept(blocks.data(), static_cast<int>(blocks.size()), CC_CyclicalDependencyInCsysDefinition,
                        list.c_str());
}
