// The transform netlist of one machine: every body frame and every ground frame as a node, with
// the three frames each body frame's dialog refers to (the origin of its position, the axes of
// its position, the frame of its orientation) resolved to nodes. Propagation then gives every
// frame its actual position and orientation in World as run-time manipulations, each frame after
// the frames it refers to. The machine compile throws every problem as a block error; the
// visualization-only compile repairs what it cannot resolve by taking World instead.
#ifndef MECH_TOPOLOGY_XFORMNETLIST_HPP
#define MECH_TOPOLOGY_XFORMNETLIST_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class MechObj;
class Netlist;
class RuntimeDataManipulator;
class WFrame;

// How a compile treats a reference it cannot honour.
enum cErrMode : int32_t {
    THROW_ERRORS_DURING_COMPILE = 1,   // the machine compile: a block error
    IGNORE_ERRORS_DURING_COMPILE = 2   // the visualization-only compile: World instead
};

// The reference kinds, as indices into a link.
enum csystype : int32_t { ORIGIN_CSYS = 0, POSITION_CSYS = 1, ORIENT_CSYS = 2 };

struct MECHBUILD_EXPORT XformNode : public pmu::AllocatorBase {
    WFrame* frame = nullptr;   // null for World
    MechObj* owner = nullptr;  // the body or ground holding the frame; null for World
    pmu::string frameName;
    pmu::string ownerName;
};

// The node indices a body frame refers to, by csystype; 0 is World.
struct MECHBUILD_EXPORT XformLink : public pmu::AllocatorBase {
    uint64_t ref[3] = {0, 0, 0};
};

class MECHBUILD_EXPORT XformNetlist : public pmu::AllocatorBase {
public:
    // The frame and owner name of node 0, World.
    static const char* const kWorldName;

    // Node 0 is World, then the frames of every body (bodies in list order, each body's frames
    // in its order), then one node per ground; every body frame's references are resolved.
    // netlist (may be null) gives the frames across the joints for "ADJOINING"; bodies are CBody
    // objects, grounds CGround objects, their frames compiled. Errors are thrown as ErrExcept;
    // whatever was made is freed first.
    XformNetlist(const Netlist* netlist, const pmu::list<MechObj*>& bodies,
                 const pmu::list<MechObj*>& grounds, int errMode);
    // Frees the nodes and links; the frames are not touched.
    ~XformNetlist();
    XformNetlist(const XformNetlist&) = delete;
    XformNetlist& operator=(const XformNetlist&) = delete;

    // Every frame's actual orientation, then every frame's actual position, each frame after
    // its reference; the manipulator's context must be MANIPULATING. A cycle of references is
    // CC_CyclicalDependencyInCsysDefinition, or in the lenient mode World for the frames on it.
    void propagateTransforms(RuntimeDataManipulator& manipulator, int errMode);

    uint64_t getNumNodes() const { return numNodes; }
    const XformNode& getNode(uint64_t k) const { return *nodes[k]; }
    // Null for World and for ground frames.
    const XformLink* getLink(uint64_t k) const { return links[k]; }

private:
    struct Lookup;

    void build(const Netlist* netlist, const pmu::list<MechObj*>& bodies,
               const pmu::list<MechObj*>& grounds, int errMode);
    void release();
    uint64_t resolve(const pmu::string& text, MechObj* body, uint64_t node, Lookup& lookup);
    bool adjoiningFrame(uint64_t node, const Lookup& lookup, uint64_t& found) const;
    void propagate(RuntimeDataManipulator& manipulator, csystype t, int errMode);
    void computeNode(RuntimeDataManipulator& manipulator, uint64_t k, csystype t);
    [[noreturn]] void reportCycle(const pmu::vector<uint64_t>& collected) const;

    XformLink** links = nullptr;
    uint64_t numNodes = 0;
    XformNode** nodes = nullptr;
};

#endif
