// Leads lines of generated host-language text back to lines of the language file they stem
// from: one mark per generated line that starts a stretch of source lines.
#ifndef DNVL_BUFFERLINEMAP_HPP
#define DNVL_BUFFERLINEMAP_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/StackFrame.hpp"
#include "coreutil/String.hpp"
#include "lang/langtrans/LangTransExport.hpp"

namespace dnvl {

class LANGTRANS_EXPORT BufferLineMap {
public:
    using Marks = pmu::map<unsigned long, unsigned long>;

    // source: name of the language file. No marks.
    explicit BufferLineMap(pmu::string const& source);
    BufferLineMap(BufferLineMap const&) = default;
    BufferLineMap& operator=(BufferLineMap const&) = default;

    pmu::string const& originalSource() const { return fSource; }
    // Generated line -> source line at which that generated line starts.
    Marks const& map() const { return fMarks; }
    Marks& map() { return fMarks; }

    // Records generated -> source unless the generated line has a mark already.
    void addLine(unsigned long sourceLine, unsigned long generatedLine);
    // The source line of a generated line: counted on from the nearest mark at or before it;
    // the line itself when there is no such mark.
    unsigned long mapLine(unsigned long generatedLine) const;
    // A copy of stack in which every frame of generatedFile names the source file and its
    // mapped line instead; other frames stay.
    pmu::vector<pmu::StackFrame> mapStack(pmu::vector<pmu::StackFrame> const& stack,
                                          pmu::string const& generatedFile) const;

private:
    pmu::string fSource;
    Marks fMarks;
};

}  // namespace dnvl

#endif
