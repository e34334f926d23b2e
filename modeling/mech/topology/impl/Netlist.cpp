/*
 * Holds the block connections as parallel arrays indexed by element: node, neighbour list, degree
 * and mark. Building first makes an element from the head connection of each list item and
 * neighbour entries from the rest, then gives the entries their element indices by matching block
 * objects. A link is stored at both ends, so the editing methods change the entry on the far side
 * as well. Removing an element empties its slot but does not shift the others, so indices held
 * elsewhere stay usable.
 */
#include "mech/topology/Netlist.hpp"

#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_map>

#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

constexpr const char* kSource = "netlist";

// Zero-filled host memory for count entries; out of memory is the mechanics error.
template <class T>
T* allocateArray(uint64_t count) {
    // The zero fill matters: release() tells by null pointers which slots were never filled when
    // building stops halfway.
    void* block = utCalloc(count, sizeof(T));
    if (!block) throwMallocError();
    return static_cast<T*>(block);
}

NodeList* newList() {
    void* block = utCalloc(1, sizeof(NodeList));
    if (!block) throwMallocError();
    return new (block) NodeList();
}

// Frees the list but not the CNode entries it points to; callers must have deleted them or handed
// them on. The list was placed in utCalloc memory, so the destructor call and utFree are separate
// steps.
void deleteList(NodeList* list) {
    if (!list) return;
    list->~NodeList();
    utFree(list);
}

// The first entry of list that names index, or the end.
NodeList::iterator findEntry(NodeList& list, uint64_t index) {
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it && (*it)->getIndex() == index) return it;
    return list.end();
}

CNode* nodeOf(const Connection_tag* c) {
    // Port handle 1 is the remote side of the connection and port handle 0 the local side;
    // mergeIntoNeighbour relies on this.
    return new CNode(pmGetBlockSimObject(c), pmGetBlockHandle(c),
                     pmGetPortHandle(c, PM_PORT_ORIENT_REMOTE), pmGetPortHandle(c, PM_PORT_ORIENT_LOCAL));
}

}  // namespace

void* NetlistAllocated::operator new(std::size_t size) {
    void* block = utCalloc(1, size);
    if (!block) throwMallocError();
    return block;
}

void NetlistAllocated::operator delete(void* block) noexcept { utFree(block); }

CNode::CNode(void* simObject, double blockHandle, double portHandle1, double portHandle0)
    : simObject(simObject),
      blockHandle(blockHandle),
      portHandle1(portHandle1),
      portHandle0(portHandle0),
      index(INVALID_INDEX) {}

CNode::CNode(uint64_t index)
    : simObject(nullptr), blockHandle(-1.0), portHandle1(-1.0), portHandle0(-1.0), index(index) {}

CNode* CNode::clone() const { return new CNode(*this); }

void CNode::print() const { utPrintf("%d", static_cast<int>(index)); }

Netlist::Netlist() = default;

Netlist::Netlist(const ListItem_tag* items) {
    for (const ListItem_tag* item = items; item; item = pmGetListItemNextItem(item)) ++nelements;
    if (nelements == 0) return;
    try {
        build(items);
    } catch (...) {
        // A destructor does not run after a constructor that throws: free what was made.
        release();
        throw;
    }
}

void Netlist::build(const ListItem_tag* items) {
    elements = allocateArray<CNode*>(nelements);
    neighbours = allocateArray<NodeList*>(nelements);
    degrees = allocateArray<uint64_t>(nelements);
    marks = allocateArray<unsigned char>(nelements);
    uint64_t k = 0;
    for (const ListItem_tag* item = items; item; item = pmGetListItemNextItem(item), ++k) {
        const Connection_tag* c = pmGetListItemConnection(item);
        neighbours[k] = newList();
        elements[k] = nodeOf(c);
        elements[k]->setIndex(k);
        for (const Connection_tag* d = pmGetConnectionNextConnection(c); d;
             d = pmGetConnectionNextConnection(d)) {
            // Connections without a block object get no entry and so do not count towards the
            // degree.
            if (!pmGetBlockSimObject(d)) continue;
            CNode* entry = nodeOf(d);
            neighbours[k]->push_front(entry);
        }
    }
    for (k = 0; k < nelements; ++k) {
        degrees[k] = neighbours[k]->size();
        nedges += degrees[k];
    }
    // Both ends of a link were counted: a chain of three elements has degrees 1, 2 and 1, and the
    // sum of 4 gives 2 edges.
    nedges /= 2;
    // Each block's lowest element, as indexOf finds it, looked up once per entry.
    std::unordered_map<const void*, uint64_t, std::hash<const void*>, std::equal_to<const void*>,
                       pmu::Allocator<std::pair<const void* const, uint64_t>>>
        firstElement;
    firstElement.reserve(nelements);
    // emplace leaves an existing key alone, so a block that occurs twice keeps its lowest index.
    for (k = 0; k < nelements; ++k) firstElement.emplace(elements[k]->getSimObject(), k);
    for (k = 0; k < nelements; ++k) {
        marks[k] = 1;
        for (CNode* entry : *neighbours[k]) {
            const auto found = firstElement.find(entry->getSimObject());
            const uint64_t idx = found == firstElement.end() ? CNode::INVALID_INDEX : found->second;
            if (idx == CNode::INVALID_INDEX)
                throwAssertion(kSource, __LINE__, "idx != INVALID_INDEX",
                               "failed to find a node in elements that is expected");
            entry->setIndex(idx);
        }
    }
}

Netlist::~Netlist() { release(); }

// Serves the destructor and the failed constructor alike, hence the null checks on the arrays as
// well as on their slots.
void Netlist::release() {
    for (uint64_t k = 0; k < nelements; ++k) {
        if (neighbours && neighbours[k]) {
            for (CNode* entry : *neighbours[k]) delete entry;
            deleteList(neighbours[k]);
        }
        if (elements) delete elements[k];
    }
    utFree(marks);
    utFree(degrees);
    utFree(elements);
    utFree(neighbours);
    marks = nullptr;
    degrees = nullptr;
    elements = nullptr;
    neighbours = nullptr;
}

void Netlist::setMark(uint64_t k, unsigned char value) {
    MECH_ASSERT(k < nelements, kSource);
    marks[k] = value;
}

unsigned char Netlist::getMark(uint64_t k) const {
    MECH_ASSERT(k < nelements, kSource);
    return marks[k];
}

uint64_t Netlist::indexOf(const CNode* node) const {
    for (uint64_t k = 0; k < nelements; ++k)
        if (elements[k] && elements[k]->getSimObject() == node->getSimObject()) return k;
    return CNode::INVALID_INDEX;
}

// Gives the first entry of k that names j; a missing link or a removed element k ends in the
// assertion. The entry still belongs to the list.
CNode* Netlist::getNeighbour(uint64_t k, uint64_t j) const {
    CNode* node = nullptr;
    if (k < nelements && neighbours[k]) {
        auto it = findEntry(*neighbours[k], j);
        if (it != neighbours[k]->end()) node = *it;
    }
    MECH_ASSERT(node != NULL, kSource);
    return node;
}

void Netlist::redirectNeighbours(uint64_t a, uint64_t b) {
    MECH_ASSERT(a < nelements && b < nelements, kSource);
    if (!neighbours[a] || !neighbours[b]) return;
    // Element a keeps its own entries and b receives copies, while the neighbours' entries for a
    // are renamed to b.
    for (CNode* x : *neighbours[a]) {
        NodeList* other = x->getIndex() < nelements ? neighbours[x->getIndex()] : nullptr;
        if (other) {
            auto it = findEntry(*other, a);
            if (it != other->end()) (*it)->setIndex(b);
        }
        neighbours[b]->push_front(x->clone());
    }
}

// Hands the links of a to b, apart from those to keep. With a linked to 3, 5 and 7 and keep = 5,
// the entries for 3 and 7 move to b, a ends with degree 1, and 3 and 7 now name b.
void Netlist::moveLinks(uint64_t a, uint64_t b, uint64_t keep) {
    MECH_ASSERT(a < nelements && b < nelements && a != b, kSource);
    if (!neighbours[a] || !neighbours[b]) return;
    NodeList& list = *neighbours[a];
    for (auto it = list.begin(); it != list.end();) {
        CNode* x = *it;
        const uint64_t j = x->getIndex();
        if (j == keep) {
            ++it;
            continue;
        }
        // A neighbour linked to a twice has an entry for each link: the search finds the next
        // one still naming a.
        NodeList* other = j < nelements ? neighbours[j] : nullptr;
        if (other) {
            auto e = findEntry(*other, a);
            if (e != other->end()) (*e)->setIndex(b);
        }
        // The entry itself changes lists, so it is erased from a without being deleted.
        neighbours[b]->push_front(x);
        it = list.erase(it);
    }
    degrees[a] = list.size();
    degrees[b] = neighbours[b]->size();
}

void Netlist::removeElement(uint64_t k) {
    MECH_ASSERT(k < nelements, kSource);
    if (neighbours[k]) {
        for (CNode* x : *neighbours[k]) {
            const uint64_t j = x->getIndex();
            // A self link is passed over because unlink would erase from the very list being
            // walked. Of a double link, each pass removes one entry on the far side.
            if (j != k) unlink(j, k);
            delete x;
        }
    }
    clearElement(k);
}

// Deletes at most one entry for k from j's list and refreshes j's degree; an already removed j is
// ignored.
void Netlist::unlink(uint64_t j, uint64_t k) {
    NodeList* other = j < nelements ? neighbours[j] : nullptr;
    if (!other) return;
    auto it = findEntry(*other, k);
    if (it != other->end()) {
        delete *it;
        other->erase(it);
    }
    degrees[j] = other->size();
}

// Empties the slot without closing the gap. The entries of the list must already be deleted or
// moved, since deleteList leaves them alone.
void Netlist::clearElement(uint64_t k) {
    deleteList(neighbours[k]);
    delete elements[k];
    elements[k] = nullptr;
    neighbours[k] = nullptr;
    degrees[k] = REMOVED_DEGREE;
}

void Netlist::removeElement(const CNode* node) { removeElement(indexOf(node)); }

// Dissolves k into its neighbour p, which takes over k's other links. Returns -1 on success; if k
// is p, or is linked to p more than once, it returns the block cycle code before anything has
// changed. With k linked to p, 4 and 6, afterwards p lists 4 and 6 and both list p.
int64_t Netlist::mergeIntoNeighbour(uint64_t k, uint64_t p) {
    MECH_ASSERT(k < nelements && p < nelements, kSource);
    MECH_ASSERT(neighbours[k] != NULL, kSource);
    NodeList& list = *neighbours[k];
    auto parent = findEntry(list, p);
    if (k == p) return CC_IllegalBlockCycleDetected;
    int seenParent = 0;
    for (auto iter = list.begin(); iter != list.end(); ++iter) {
        if (!((*iter) != 0)) throwAssertion(kSource, __LINE__, "(*iter)!=0", "Null pointer in deadlist.");
        if ((*iter)->getIndex() == p) ++seenParent;
    }
    if (!(seenParent > 0))
        throwAssertion(kSource, __LINE__, "seenParent>0", "'Parent' block not found in neighbor list");
    if (seenParent > 1) return CC_IllegalBlockCycleDetected;
    MECH_ASSERT(neighbours[p] != NULL, kSource);

    CNode* P = *parent;
    // This is p's own port on the link to k. It becomes the local port of the entries p takes
    // over.
    const double h = P->getPortHandle1();
    for (CNode* x : list) {
        const uint64_t j = x->getIndex();
        NodeList* other = j < nelements ? neighbours[j] : nullptr;
        if (j != p) {
            neighbours[p]->push_back(x);
            x->setPortHandle0(h);
            if (other) {
                CNode* copy = P->clone();
                // Seen from j, the remote port is p's, already in the clone, and the local port is
                // j's own, which x holds as its remote port.
                copy->setPortHandle0(x->getPortHandle1());
                other->push_back(copy);
            }
        }
        // Also runs for p itself, to drop its entry for k. Coming after the push of the copy, it
        // sets a degree for j that counts the copy.
        unlink(j, k);
    }
    // The one entry not handed to p; it has to live until the loop has made its clones.
    delete P;
    clearElement(k);
    // Recomputed last, as entries may have been added to p after unlink set its degree.
    degrees[p] = neighbours[p]->size();
    return -1;
}

// Puts a new element c into the link between a and b. With a = 2, b = 5 and 9 elements, c must be
// 9, and the link 2-5 becomes 2-9-5; the degrees of 2 and 5 do not change.
void Netlist::insertElement(uint64_t a, uint64_t b, uint64_t c) {
    MECH_ASSERT(a != b, kSource);
    MECH_ASSERT(c >= nelements, kSource);
    // The arrays grow by one entry: a larger index would lie outside them.
    MECH_ASSERT(c == nelements, kSource);
    CNode* A = getNeighbour(a, b);
    CNode* B = getNeighbour(b, a);

    const uint64_t n = nelements + 1;
    auto grow = [&](auto*& array) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(array)>>;
        T* bigger = allocateArray<T>(n);
        if (array) std::memcpy(bigger, array, nelements * sizeof(T));
        utFree(array);
        array = bigger;
    };
    // nelements rises only at the end, so if an allocation fails here, the arrays still cover the
    // old count.
    grow(marks);
    grow(degrees);
    grow(elements);
    grow(neighbours);

    NodeList* list = newList();
    neighbours[c] = list;
    // The clones must be taken before the originals are renamed to c: they still name a and b,
    // which are c's neighbours.
    list->push_front(B->clone());
    list->push_front(A->clone());
    A->setIndex(c);
    B->setIndex(c);
    elements[c] = new CNode(c);
    marks[c] = 1;
    degrees[c] = list->size();
    ++nelements;
}

void Netlist::print() const {
    utPrintf("\nNetlist data:\n");
    for (uint64_t k = 0; k < nelements; ++k) {
        const CNode* node = elements[k];
        if (!node) continue;
        utPrintf("[node %3d, handle%7.5f] degree==%3d conn: %3d -> {", static_cast<int>(node->getIndex()),
                 node->getBlockHandle(), static_cast<int>(degrees[k]), static_cast<int>(node->getIndex()));
        if (neighbours[k])
            for (const CNode* x : *neighbours[k]) utPrintf("%3d ", static_cast<int>(x->getIndex()));
        utPrintf("}\n");
    }
    utPrintf("\n");
    utPrintf("number of edges = %d\n", static_cast<int>(nedges));
}
