// The connection graph of one machine's blocks: one element per block of the host's list,
// each with the list of blocks connected to it. The machine builds it from the host's list and
// edits it while it compiles: branching bars are merged into a neighbour, removed blocks are
// taken out, and new objects are inserted into links. An element's index is the object index
// of the machine object made for that block.
#ifndef MECH_TOPOLOGY_NETLIST_HPP
#define MECH_TOPOLOGY_NETLIST_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/MechBuildExport.hpp"

struct ListItem_tag;

// Nodes and netlists live in zero-filled host memory; out of memory is the mechanics
// out-of-memory error.
class MECHBUILD_EXPORT NetlistAllocated {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
};

// One element, or one entry of an element's neighbour list.
class MECHBUILD_EXPORT CNode : public NetlistAllocated {
public:
    static constexpr uint64_t INVALID_INDEX = ~uint64_t(0);

    // portHandle1: the port of the block the node stands for; portHandle0: the port of the
    // element whose list holds the node (the two ends of the line).
    CNode(void* simObject, double blockHandle, double portHandle1, double portHandle0);
    // A node of an object that has no block: no sim object, the three handles -1.
    explicit CNode(uint64_t index);
    CNode(const CNode& other) = default;
    CNode& operator=(const CNode&) = delete;
    ~CNode() {}

    CNode* clone() const;
    // The index with "%d".
    void print() const;

    void* getSimObject() const { return simObject; }
    double getBlockHandle() const { return blockHandle; }
    void setBlockHandle(double h) { blockHandle = h; }
    double getPortHandle1() const { return portHandle1; }
    void setPortHandle1(double h) { portHandle1 = h; }
    double getPortHandle0() const { return portHandle0; }
    void setPortHandle0(double h) { portHandle0 = h; }
    uint64_t getIndex() const { return index; }
    void setIndex(uint64_t i) { index = i; }

private:
    void* simObject;
    double blockHandle;
    double portHandle1;
    double portHandle0;
    uint64_t index;
};

using NodeList = pmu::list<CNode*>;

class MECHBUILD_EXPORT Netlist : public NetlistAllocated {
public:
    // The degree of a removed or merged element.
    static constexpr uint64_t REMOVED_DEGREE = 4294967295u;

    Netlist();
    // One element per item of the host's list, in list order (a null list gives none).
    explicit Netlist(const ListItem_tag* items);
    ~Netlist();
    Netlist(const Netlist&) = delete;
    Netlist& operator=(const Netlist&) = delete;

    // Plain reads; k must be below the element count.
    uint64_t getNumElements() const { return nelements; }
    CNode** getElements() const { return elements; }
    CNode* getElement(uint64_t k) const { return elements[k]; }
    NodeList** getNeighbourLists() const { return neighbours; }
    NodeList* getNeighbours(uint64_t k) const { return neighbours[k]; }
    uint64_t getDegree(uint64_t k) const { return degrees[k]; }
    void setDegree(uint64_t k, uint64_t d) { degrees[k] = d; }
    uint64_t getNumEdges() const { return nedges; }

    // k below the element count, else the assertion "k < nelements".
    void setMark(uint64_t k, unsigned char value);
    unsigned char getMark(uint64_t k) const;

    // The lowest element index whose node has node's sim object; INVALID_INDEX for none.
    uint64_t indexOf(const CNode* node) const;
    // The entry of k's list that names j; the assertion "node != NULL" when there is none.
    CNode* getNeighbour(uint64_t k, uint64_t j) const;

    // Makes every neighbour of a name b instead and gives b a copy of each of a's entries; a's
    // own list and the degrees stay as they are.
    void redirectNeighbours(uint64_t a, uint64_t b);
    // Moves every link of a but those to keep over to b: a's other neighbours name b instead
    // (each entry of theirs that named a), b takes a's entries for them, a keeps only its
    // entries for keep, and the degrees of a and b follow their lists.
    void moveLinks(uint64_t a, uint64_t b, uint64_t keep);
    // Takes k out: its neighbours lose their entries for it; k's degree becomes
    // REMOVED_DEGREE.
    void removeElement(uint64_t k);
    void removeElement(const CNode* node);
    // Dissolves k into its neighbour p: k's other neighbours are linked to p. Returns -1, or
    // the message id CC_IllegalBlockCycleDetected, changing nothing, when k is p or is linked
    // to p more than once.
    int64_t mergeIntoNeighbour(uint64_t k, uint64_t p);
    // Puts the new element c (the element count) into the link between a and b.
    void insertElement(uint64_t a, uint64_t b, uint64_t c);

    // The debug print of every element and its neighbours, then the edge count (utPrintf).
    void print() const;

private:
    // The constructor's work over the host's list; release frees everything it made.
    void build(const ListItem_tag* items);
    void release();
    // Drops the entry naming k from element j's neighbours and updates j's degree.
    void unlink(uint64_t j, uint64_t k);
    // Frees element k and its neighbour list and marks it removed.
    void clearElement(uint64_t k);

    unsigned char* marks = nullptr;
    uint64_t* degrees = nullptr;
    CNode** elements = nullptr;
    uint64_t nelements = 0;
    NodeList** neighbours = nullptr;
    uint64_t nedges = 0;
};

#endif
