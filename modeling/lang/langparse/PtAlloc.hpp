// The node pool of one parser: nodes are handed out in runs from blocks of at least 500 and
// released all at once. Handed-out nodes never move.
#ifndef DNVL_PTALLOC_HPP
#define DNVL_PTALLOC_HPP

#include "coreutil/Allocate.hpp"
#include "lang/langparse/LangParseExport.hpp"
#include "lang/langparse/ParseTree.hpp"

namespace dnvl {

class LANGPARSE_EXPORT PtAlloc {
public:
    static constexpr unsigned long BLOCK_SIZE = 500;

    PtAlloc();
    ~PtAlloc();
    PtAlloc(PtAlloc const&) = delete;
    PtAlloc& operator=(PtAlloc const&) = delete;

    // n consecutive fresh nodes; a new block of max(n, 500) nodes when the current block has
    // fewer left. alloc(0) gives the current position and uses nothing.
    ParseTree* alloc(unsigned long n);
    // Releases every block and starts one new block.
    void reset();

private:
    pmu::list<pmu::vector<ParseTree>> fBlocks;
    pmu::list<pmu::vector<ParseTree>>::iterator fCurrent;
    unsigned long fUsed = 0;
};

}  // namespace dnvl

#endif
