/*
 * Marks are kept sorted by generated line, so a single lookup finds the one a line counts on from,
 * and a stack is translated frame by frame.
 */
#include "lang/langtrans/BufferLineMap.hpp"

namespace dnvl {

BufferLineMap::BufferLineMap(pmu::string const& source) : fSource(source) {}

void BufferLineMap::addLine(unsigned long sourceLine, unsigned long generatedLine) {
    fMarks.emplace(generatedLine, sourceLine);  // keeps a mark already there
}

unsigned long BufferLineMap::mapLine(unsigned long generatedLine) const {
    auto next = fMarks.upper_bound(generatedLine);
    if (next == fMarks.begin()) return generatedLine;  // no marks, or all of them later
    --next;
    return generatedLine - next->first + next->second;
}

pmu::vector<pmu::StackFrame> BufferLineMap::mapStack(pmu::vector<pmu::StackFrame> const& stack,
                                                     pmu::string const& generatedFile) const {
    pmu::vector<pmu::StackFrame> mapped;
    mapped.reserve(stack.size());
    for (pmu::StackFrame const& frame : stack) {
        if (frame.file() == generatedFile)
            mapped.emplace_back(fSource, frame.name(), mapLine(frame.line()));
        else
            mapped.push_back(frame);
    }
    return mapped;
}

}  // namespace dnvl
