// The host-language statement writer: a list of statements becomes host lines, one for each
// statement and for each keyword line of a compound statement, each tagged with the source
// line it came from. Expressions go through an MExpressionBuilder; the lines go to an
// MStatementWriter that the section supplies.
#ifndef DNVL_MSTATEMENTBUILDER_HPP
#define DNVL_MSTATEMENTBUILDER_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langparse/ParseTree.hpp"
#include "lang/langtrans/LangTransExport.hpp"
#include "lang/langtrans/MExpressionBuilder.hpp"

namespace dnvl {

// The output sink of the statement writer.
class LANGTRANS_EXPORT MStatementWriter : public pmu::AllocatorBase {
public:
    virtual ~MStatementWriter();
    virtual void writeStatement(pmu::string const& text, unsigned long sourceLine) = 0;
    // An equation of an equations block: its two sides and the line of its "==".
    virtual void writeEquation(pmu::string const& left, pmu::string const& right,
                               unsigned long sourceLine) = 0;
};

class LANGTRANS_EXPORT MStatementVisitor : public pmu::AllocatorBase {
public:
    virtual ~MStatementVisitor();

    virtual void visitExpression(ParseTree const& expression, ParseTree const& terminator) = 0;
    virtual void visitAssignment(ParseTree const& assign, ParseTree const& terminator) = 0;
    virtual void visitIf(ParseTree const& node) = 0;
    virtual void visitSwitch(ParseTree const& node) = 0;
    virtual void visitFor(ParseTree const& node) = 0;
    virtual void visitWhile(ParseTree const& node) = 0;
    virtual void visitBreak(ParseTree const& terminator) = 0;
    virtual void visitReturn(ParseTree const& terminator) = 0;
    virtual void visitContinue(ParseTree const& terminator) = 0;
    virtual void visitEquation(ParseTree const& node) = 0;

    // Dispatches one statement node. A statement the host text cannot hold (a nested
    // function, a try block such as a drange loop's rewrite, ...) throws
    // UnsupportedConstruct "dnvl:translate:UnsupportedStatement": nothing is dropped
    // silently.
    void visit(ParseTree const& node);
    // visit of every child of a statement list, in order.
    void visitStatements(ParseTree const& list);
};

class LANGTRANS_EXPORT MStatementBuilder : public MStatementVisitor {
public:
    // Neither is owned.
    MStatementBuilder(MStatementWriter& sink, MExpressionBuilder& expressions);

    void visitExpression(ParseTree const& expression, ParseTree const& terminator) override;
    void visitAssignment(ParseTree const& assign, ParseTree const& terminator) override;
    void visitIf(ParseTree const& node) override;
    void visitSwitch(ParseTree const& node) override;
    void visitFor(ParseTree const& node) override;
    void visitWhile(ParseTree const& node) override;
    void visitBreak(ParseTree const& terminator) override;
    void visitReturn(ParseTree const& terminator) override;
    void visitContinue(ParseTree const& terminator) override;
    void visitEquation(ParseTree const& node) override;

    // ";" for a SEMI token, "," for a COMMA token, the empty text otherwise.
    static pmu::string const& terminator(ParseTree const& node);

private:
    MStatementWriter* fSink;
    MExpressionBuilder* fExpressions;
};

}  // namespace dnvl

#endif
