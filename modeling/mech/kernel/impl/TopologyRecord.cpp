/*
 * Collects the connections of a machine and reduces them to one MD5 digest. addItem gathers items
 * in whatever order they arrive; computeDigest sorts them, writes them into one text through
 * Incorporator, hashes it and discards them. The first getDigest or print triggers this, so all
 * items must be added before then.
 */
#include "mech/kernel/TopologyRecord.hpp"

#include <algorithm>
#include <cstdio>

#include "corvex/ut.h"
#include "coreutil/MD5.hpp"
#include "mech/data/MechErrors.hpp"

namespace {

// Byte order, unsigned, a prefix first.
int compareBytes(const pmu::string& a, const pmu::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        // Plain char may be signed, which would sort bytes above 127 before ASCII on some
        // platforms and change the digest.
        const unsigned char x = static_cast<unsigned char>(a[k]);
        const unsigned char y = static_cast<unsigned char>(b[k]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With a common prefix the shorter text comes first: "m/A" against "m/A1" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Block path, then neighbour path; the port tag last, so that items that agree in both paths
// are hashed in one order on every machine.
bool itemLess(const TopologyItem& a, const TopologyItem& b) {
    if (int c = compareBytes(a.blockPath, b.blockPath)) return c < 0;
    if (int c = compareBytes(a.neighbourPath, b.neighbourPath)) return c < 0;
    return compareBytes(a.portTag, b.portTag) < 0;
}

}  // namespace

void printDigestWords(const unsigned int* words) {
    utPrintf("(%u, %u, %u, %u)\n", words[0], words[1], words[2], words[3]);
}

void Incorporator::operator()(const TopologyItem& item) const {
    for (const pmu::string* part : {&item.blockPath, &item.neighbourPath, &item.portTag}) {
        // Room for the 20 digits of the largest 64-bit size, the colon and the terminator. Paths
        // "m/X" and "m/Y" with tag "L" become "3:m/X3:m/Y1:L".
        char length[24];
        std::snprintf(length, sizeof length, "%zu:", part->size());
        text += length;
        text += *part;
    }
}

void TopologyRecord::addItem(const char* blockPath, const char* neighbourPath, const char* portTag) {
    MECH_ASSERT(!digestComputed, "topologyrecord");
    items.push_back(TopologyItem{pmu::string(blockPath ? blockPath : ""),
                                 pmu::string(neighbourPath ? neighbourPath : ""),
                                 pmu::string(portTag ? portTag : "")});
}

void TopologyRecord::computeDigest() {
    if (digestComputed) return;
    pmu::MD5 md5;
    pmu::string text;
    std::sort(items.begin(), items.end(), itemLess);
    // for_each copies the function object, but each copy refers to the same text.
    std::for_each(items.begin(), items.end(), Incorporator(text));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    md5.addBytes(bytes, bytes + text.size());
    md5.hashIt(digest);
    // Swapping with an empty vector gives up the storage too; getNumItems returns 0 from here on.
    pmu::vector<TopologyItem>().swap(items);
    digestComputed = true;
}

const unsigned int* TopologyRecord::getDigest() {
    computeDigest();
    return digest;
}

void TopologyRecord::print() { printDigestWords(getDigest()); }
