// The host-language expression writer: an expression subtree becomes one line of host text,
// bracketed from a fixed precedence table (the source's own brackets are dropped) and written
// without spaces. A configuration decides the text of names, numbers, strings and the time
// keyword.
#ifndef DNVL_MEXPRESSIONBUILDER_HPP
#define DNVL_MEXPRESSIONBUILDER_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langparse/ParseTree.hpp"
#include "lang/langtrans/LangTransExport.hpp"

namespace dnvl {

class LANGTRANS_EXPORT MExpressionBuilderConfig : public pmu::AllocatorBase {
public:
    virtual ~MExpressionBuilderConfig();
    // The text written for the time keyword.
    virtual pmu::string timeText() = 0;
    // The text written in place of an identifier, number or string token's text.
    virtual pmu::string identifierText(pmu::string const& text) = 0;
};

class LANGTRANS_EXPORT MExpressionBuilder : public pmu::AllocatorBase {
public:
    // A writer over config (not owned; it must outlive the writer). The caller deletes it.
    static MExpressionBuilder* create(MExpressionBuilderConfig& config);

    virtual ~MExpressionBuilder();
    // The host text of the expression. A construct the host text cannot express (an end
    // inside an index, a handle of a named function, a multiple assignment, ...) throws
    // UnsupportedConstruct.
    virtual pmu::string build(ParseTree const& tree) = 0;

protected:
    MExpressionBuilder() = default;
};

// A construct of the language that the writers cannot turn into host text. The model
// translator reports it as the language error of its id at its line.
class LANGTRANS_EXPORT UnsupportedConstruct {
public:
    // id: "dnvl:translate:UnsupportedExpression" or "dnvl:translate:UnsupportedStatement";
    // what: the construct's name; line: zero-based, all-ones when unknown.
    UnsupportedConstruct(char const* id, pmu::string const& what, unsigned long line)
        : fId(id), fWhat(what), fLine(line) {}

    char const* id() const { return fId; }
    pmu::string const& what() const { return fWhat; }
    unsigned long line() const { return fLine; }

private:
    char const* fId;
    pmu::string fWhat;
    unsigned long fLine;
};

// The line of the first terminal of tree that has a line; all-ones when none has.
LANGTRANS_EXPORT unsigned long firstLine(ParseTree const& tree);

}  // namespace dnvl

#endif
