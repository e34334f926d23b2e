// The connection rules of a machine (BlockSyntax): each rule is about one kind of block
// connected to another kind, selected by two block filters, and either accepts the connection
// and tells the machine what to do with the second block (fold it into the first, drop it, or
// take it out of the machine), tells an edge which body sits on which port, or rejects the
// connection with a message naming the two kinds. The twenty-one rules are made once when the
// library loads and registered with the machine class, two ground rules and nineteen rules,
// each list in the order the machine runs them.
#ifndef MECH_MACHINE_BLOCKSYNTAX_HPP
#define MECH_MACHINE_BLOCKSYNTAX_HPP

#include <cstddef>

#include "mech/MechBuildExport.hpp"

class BlockFilter;
class MechObj;

// What the machine does with the second block of a connection.
enum SyntaxAction : int {
    ACTION_NONE = 0,
    ACTION_ABSORB = 1,         // merged into the first block's graph element; the first owns it
    ACTION_ABSORB_DELETE = 2,  // the same, then destroyed; the rule's pass runs again
    ACTION_DETACH = 3          // taken out of the graph, the table and its bin; the machine keeps it
};

enum SyntaxFilter : int { FIRST_FILTER = 0, SECOND_FILTER = 1, NUM_FILTERS = 2 };

class MECHBUILD_EXPORT BlockSyntax {
public:
    BlockSyntax();
    // Destroys the filters.
    virtual ~BlockSyntax();
    BlockSyntax(const BlockSyntax&) = delete;
    BlockSyntax& operator=(const BlockSyntax&) = delete;

    // Judges one connection: first passes the first filter, second the second one and is null
    // (with both ports 0) when the first block has no connection; the ports are the handles of
    // the two blocks' ports on the line. May act on the blocks or raise an ErrExcept.
    virtual SyntaxAction produce(MechObj* first, MechObj* second, double firstPort, double secondPort) = 0;

    // Filter 0 or 1 (assertions "filter >= 0 && filter < NUM_FILTERS", "fFilter[filter] != NULL").
    BlockFilter* getFilter(int filter) const;

    // The list {type, NUM_MECH_CLASSES}; all sixteen are made on the first call and kept.
    static const int* classList(int type);
    // Every class value 0 to 15 (NONE included), then NUM_MECH_CLASSES; made once.
    static const int* allClassesList();

    // Zero-filled host memory; out of memory is the mechanics out-of-memory error.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

protected:
    // The filter of the classes of a list ended by NUM_MECH_CLASSES, or of every class not in
    // it (NONE included) when complement is set; each filter is set once.
    void setFilter(int filter, const int* classes, bool complement);

private:
    BlockFilter* fFilter[NUM_FILTERS];
};

// 'L' when the port is the first of the block's "LConn" ports, else 'R'.
MECHBUILD_EXPORT char portSide(const MechObj* block, double portHandle);

#endif
