// The connections of one machine's blocks as the block-diagram environment reports them,
// reduced on first use to a four-word digest. Two machines with equal digests have the same
// blocks connected in the same way.
#ifndef MECH_KERNEL_TOPOLOGYRECORD_HPP
#define MECH_KERNEL_TOPOLOGYRECORD_HPP

#include <cstddef>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

// One connection seen from one of its blocks.
struct MECHBUILD_EXPORT TopologyItem {
    pmu::string blockPath;      // the block's full path
    pmu::string neighbourPath;  // the full path of the block connected to it
    pmu::string portTag;        // the tag of the connection's port
};

// Appends an item's block path, neighbour path and port tag to one text, each after its length
// in decimal and a colon, so that no other set of items (a block "m/Xm/Y" or "m/X" next to
// "m/Y") gives the same text.
class MECHBUILD_EXPORT Incorporator {
public:
    explicit Incorporator(pmu::string& text) : text(text) {}
    void operator()(const TopologyItem& item) const;

private:
    pmu::string& text;
};

// Prints four digest words as "(w0, w1, w2, w3)\n" with utPrintf.
MECHBUILD_EXPORT void printDigestWords(const unsigned int* words);

class MECHBUILD_EXPORT TopologyRecord : public pmu::AllocatorBase {
public:
    TopologyRecord() = default;
    TopologyRecord(const TopologyRecord&) = delete;
    TopologyRecord& operator=(const TopologyRecord&) = delete;

    // Appends one item; null texts are empty. Nothing is added once the digest is computed
    // (an assertion).
    void addItem(const char* blockPath, const char* neighbourPath, const char* portTag);
    // Sorts the items by block path, then neighbour path, then port tag (byte order), hashes
    // their concatenation and drops them. A record without items gets the digest of the
    // empty text. Runs once; later calls change nothing.
    void computeDigest();
    bool isDigestComputed() const { return digestComputed; }
    // The four digest words, computing them first when needed.
    const unsigned int* getDigest();
    std::size_t getNumItems() const { return items.size(); }
    const pmu::vector<TopologyItem>& getItems() const { return items; }
    // "(w0, w1, w2, w3)\n" with utPrintf, computing the digest first when needed.
    void print();

private:
    pmu::vector<TopologyItem> items;
    unsigned int digest[4] = {0, 0, 0, 0};
    bool digestComputed = false;
};

#endif
