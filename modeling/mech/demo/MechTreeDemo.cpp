// pm_mech_tree_demo: the kinematic graph and the tree of branches of a double pendulum's
// mechanical objects, and each joint's primitives, state count and engine-record positions
// after the joints are post-compiled on that tree.
#include <cstdio>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/MechGraph.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/Tree.hpp"
#include "MechDemoMain.hpp"

namespace {

const char kUsage[] =
    "usage: pm_mech_tree_demo\n"
    "Draws a double pendulum hung from a base welded to the ground (its lower joint, a hinge that\n"
    "also slides along the arm, wired with its follower port at the upper arm), makes the\n"
    "machine's objects from the blocks, connects the joints to their bodies and prints the\n"
    "kinematic graph of the objects, the tree of branches from the ground with every object's\n"
    "parent, and each joint's primitives, state count and engine-record positions (pos_0, rel_0)\n"
    "once post-compiled on that tree.\n"
    "Exit status: 0 on success; 1 when the diagram cannot be made into a tree; 2 for a command line\n"
    "it cannot use (it takes no arguments but --help).\n";

// Takes the PrimitiveType codes, so 2 gives "revolute"; a code outside the four gives "?" instead
// of failing.
const char* typeName(int type) {
    switch (type) {
        case WELD:
            return "weld";
        case REVOLUTE:
            return "revolute";
        case PRISMATIC:
            return "prismatic";
        case SPHERICAL:
            return "spherical";
        default:
            return "?";
    }
}

// Reads exactly three values from v, which must not be null.
void printVector(const char* label, const double* v) {
    std::printf("    %-34s %9.5f %9.5f %9.5f\n", label, v[0], v[1], v[2]);
}

// The objects of the machine's blocks, by element index of its netlist, each made by its
// block's class with the ports the netlist lists for it.
std::vector<MechObj*> makeObjects(const MachineKernel& k, const Netlist& netlist) {
    // The objects are appended in element order and each is given the current size as its index,
    // so element e, objects[e] and the object's own index agree. The rest of the demo relies on
    // this when it uses a netlist entry's index to look up an object.
    std::vector<MechObj*> objects;
    for (uint64_t e = 0; e < netlist.getNumElements(); ++e) {
        pmu::vector<double> ports;
        for (const CNode* entry : *netlist.getNeighbours(e)) ports.push_back(entry->getPortHandle0());
        // The cast is unchecked: each element's block must have a kernel that derives from
        // MechObjKernel.
        auto* kernel = static_cast<MechObjKernel*>(k.getKernel(netlist.getElement(e)->getBlockHandle()));
        objects.push_back(kernel->createObject(objects.size(), ports));
    }
    return objects;
}

// Two numberings appear side by side: node and edge numbers belong to the graph, while the object
// number is the index in the machine's object list. The payload of a node or edge leads from the
// first to the second.
void printGraph(const MechGraph& graph, const pmu::list<const CEdge*>& dangling) {
    std::printf("kinematic graph: %llu nodes (bodies), %llu edges (joints)\n",
                static_cast<unsigned long long>(graph.numNodes()), static_cast<unsigned long long>(graph.numEdges()));
    for (uint64_t n = 0; n < graph.numNodes(); ++n) {
        std::printf("  node %llu  object %zu %-20s degree %llu:", static_cast<unsigned long long>(n),
                    graph.nodePayload(n)->getIndex(), graph.nodePayload(n)->getFullName().c_str(),
                    static_cast<unsigned long long>(graph.degree(n)));
        for (const auto& c : graph.connections(n))
            std::printf("  edge %llu to node %llu", static_cast<unsigned long long>(c.edge),
                        static_cast<unsigned long long>(c.neighbour));
        std::printf("\n");
    }
    for (uint64_t e = 0; e < graph.numEdges(); ++e)
        std::printf("  edge %llu  object %zu %-20s nodes %llu - %llu\n", static_cast<unsigned long long>(e),
                    graph.edgePayload(e)->getIndex(), graph.edgePayload(e)->getFullName().c_str(),
                    static_cast<unsigned long long>(graph.edgeFirst(e)), static_cast<unsigned long long>(graph.edgeSecond(e)));
    std::printf("  dangling joints: %zu\n", dangling.size());
}

// With postCompiled false the function stops after the primitives, before it touches the joint
// record or the inboard body.
void printJoint(CJoint* joint, const std::vector<MechObj*>& objects, bool postCompiled) {
    std::printf("  %s: %llu continuous states\n", joint->getFullName().c_str(),
                static_cast<unsigned long long>(joint->computeNumStates()));
    for (const Primitive* p : joint->getPrimitiveList()->getPrimitives()) {
        std::printf("    primitive %-3s %-9s powered %d", p->getName().c_str(), typeName(p->getType()), p->getPowered());
        // Welds and spherical primitives have no axis, and their pointer may be null, so the
        // values are read only for revolute and prismatic ones.
        if (p->hasAxis()) {
            const RuntimeData* a = p->getAxis();
            std::printf("  axis (World) %g %g %g", a->values[0], a->values[1], a->values[2]);
        }
        std::printf("\n");
    }
    if (!postCompiled) {
        std::printf("    the tree's first joint is its own parent: no joint before it and no engine-record\n"
                    "    positions (in a compiled machine that place is the machine's own weld between the\n"
                    "    root ground and its permeating body)\n");
        return;
    }
    // The record names its predecessor by a pointer to execution data, not by object. The loop
    // below turns it back into a name by looking for the joint whose execution data is that same
    // pointer; "none" stays when no joint matches.
    const Joint* record = joint->getJointRecord();
    const char* pred = "none";
    for (MechObj* o : objects)
        if (o->getExecData() == record->pred && o->getMechClass() == JOINT) pred = o->getFullName().c_str();
    std::printf("    reached through its %s: isReversed %d, inboard %s, pred %s\n",
                joint->isReversed() ? "follower" : "base", record->isReversed,
                joint->getInboardBody()->getFullName().c_str(), pred);
    printVector("pos_0 (inboard frame, World) [m]", record->pos_0->real);
    printVector("rel_0 (outboard - inboard) [m]", record->rel_0->real);
}

// Works in a fixed order: blocks become objects, objects are compiled and connected, the connected
// joints and bodies become a graph, the graph becomes a tree, and the joints are post-compiled on
// that tree. Each stage reads what the one before it left behind.
int run() {
    corvex_standin::ut::captureOutput(false);
    mechdiagram::Options options;
    // These choices exercise the less usual cases: a weld, a joint reached through its follower
    // side, and a joint with more than one primitive.
    options.withBase = true;
    options.reverseJoint2 = true;
    options.slidingJoint2 = true;
    const mechdiagram::Diagram p = mechdiagram::drawPendulum(options);
    MachineKernel* k = mechdiagram::readKernel(p);
    Machine* machine = new Machine(k);
    const Netlist& netlist = *machine->getNetlist();
    std::vector<MechObj*> objects = makeObjects(*k, netlist);
    const std::size_t n = objects.size();

    std::printf("objects of the machine:\n");
    for (MechObj* o : objects)
        std::printf("  %zu %-20s %s\n", o->getIndex(), o->getFullName().c_str(), mechClassName(o->getMechClass()));

    // The machine's compile pass: bodies and joints compile, then the joints learn their
    // bodies from the netlist (the machine joins grounds through its own permeating body, so
    // the mount's ground side stays open here).
    RuntimeDataManipulator* manipulator = k->getRuntimeDataContext()->getManipulator();
    pmu::list<const CEdge*> edges;
    for (MechObj* o : objects) {
        // Objects of other classes, the ground among them, are not compiled here.
        if (o->getMechClass() != BODY && o->getMechClass() != JOINT) continue;
        o->compile(manipulator);
        // Each working frame gets its orientation first, then its position.
        if (auto* body = dynamic_cast<CBody*>(o))
            for (WFrame* f : body->getWorkingFrames()) {
                f->computeOrientation(*manipulator, nullptr);
                f->computePosition(*manipulator, nullptr, nullptr);
            }
    }
    // A second pass, so that every body and joint has been compiled before any joint is connected.
    // It also gathers the joints in object order for the graph builder.
    for (MechObj* o : objects) {
        auto* edge = dynamic_cast<CEdge*>(o);
        if (!edge) continue;
        edges.push_back(edge);
        // A neighbour that is not a CBody is passed over, which is what leaves a joint's ground
        // side open. The two port handles tell connectBody which ports the joint and the body meet
        // at.
        for (const CNode* entry : *netlist.getNeighbours(o->getIndex()))
            if (dynamic_cast<CBody*>(objects[entry->getIndex()]))
                edge->connectBody(objects[entry->getIndex()], entry->getPortHandle0(), entry->getPortHandle1());
    }

    MechGraph graph;
    pmu::list<const CEdge*> dangling;
    buildMechGraph(netlist, objects.data(), edges, graph, dangling);
    printGraph(graph, dangling);

    // No loop, so no cut edges: the branch points are the root and its first neighbour.
    const pmu::vector<MechGraphNode> nodeOfObject = nodesByObject(graph, n);
    // The root is a graph node number, whereas branchPoints below is indexed by object, so the two
    // must not be mixed. Taking objects[0] as the root requires the ground to be the first element
    // of the netlist.
    const uint64_t root = nodeOfObject[objects[0]->getIndex()].index();
    pmu::vector<bool> branchPoints(n, false);
    // front() needs at least one joint at the root; an isolated root would make it undefined.
    const uint64_t firstEdge = graph.connections(root).front().edge;
    // Both ends of the edge are marked, so it does not matter which of them is the root. If the
    // edge joins nodes 0 and 1, the objects behind nodes 0 and 1 are both set.
    branchPoints[graph.nodePayload(graph.edgeFirst(firstEdge))->getIndex()] = true;
    branchPoints[graph.nodePayload(graph.edgeSecond(firstEdge))->getIndex()] = true;
    CTree* tree = new CTree;
    buildTreeOfBranches(graph, nodeOfObject, root, branchPoints, *tree, n);
    std::printf("\ntree of branches from %s:", objects[0]->getFullName().c_str());
    tree->print();
    std::size_t leaves = 0, inner = 0;
    tree->countBranches(leaves, inner);
    // Every branch is counted as either a leaf or one with children, so the sum is the total.
    std::printf("%zu branches: %zu leaves, %zu with children\nparents:\n", leaves + inner, leaves, inner);
    // The parent is an object index too, and the start of the tree is its own parent, so the
    // lookup always has an object to name.
    for (MechObj* o : objects)
        std::printf("  %-20s <- %s\n", o->getFullName().c_str(), objects[tree->getParent(o->getIndex())]->getFullName().c_str());

    std::printf("\njoints post-compiled on the tree:\n");
    for (MechObj* o : objects) {
        auto* joint = dynamic_cast<CJoint*>(o);
        if (!joint) continue;
        // A joint that is its own parent has nothing before it to be placed against, so it skips
        // postCompile and printJoint is told to leave its record alone. For the others postCompile
        // must come first, because printJoint reads the record it fills.
        const bool first = tree->getParent(o->getIndex()) == o->getIndex();
        if (!first) joint->postCompile(manipulator, tree, objects.data());
        printJoint(joint, objects, !first);
    }

    // Torn down in reverse order of creation: the tree, then the objects made by the machine's
    // kernels, then the machine.
    delete tree;
    for (MechObj* o : objects) delete o;
    delete machine;
    return 0;
}

}  // namespace

// run has a single return value, 0, so the other exit statuses in the usage text come from
// runDemo.
int main(int argc, char** argv) { return mechdemo::runDemo(argc, argv, "pm_mech_tree_demo", kUsage, run); }
