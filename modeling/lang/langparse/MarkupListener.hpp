// Receives the comments of the parsed text.
#ifndef DNVL_MARKUPLISTENER_HPP
#define DNVL_MARKUPLISTENER_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langparse/LangParseExport.hpp"

namespace dnvl {

class LANGPARSE_EXPORT MarkupListener : public pmu::AllocatorBase {
public:
    virtual ~MarkupListener();
    // text: the whole comment; position: where the lexer stands, the comment's first byte.
    virtual void markup(pmu::string& text, unsigned long position) = 0;
};

}  // namespace dnvl

#endif
