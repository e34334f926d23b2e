#include "lang/langtrans/MStatementBuilder.hpp"

#include "lang/langparse/MTokenId.hpp"
#include "NodeKind.hpp"

namespace dnvl {

namespace {

// The user's word for a statement that cannot be written.
pmu::string statementName(ParseTree const& node) {
    if (node.isTerminal()) return Lexer::tokname(node.terminalCode());
    switch (node.code()) {
    case NonTerminal::ClosedFcnDef:
    case NonTerminal::OpenFcnDef:
        return "function";
    case NonTerminal::Stmts:  // what the parser makes of a drange loop
        return "drange loop";
    case NonTerminal::TryStmt:
        return "try";
    default:
        return NonTerminal::name(node.code());
    }
}

// The first ForStmt below a node, or null.
ParseTree const* findFor(ParseTree const& node) {
    if (node.isTerminal()) return nullptr;
    if (node.code() == NonTerminal::ForStmt) return &node;
    for (unsigned long i = 0; i < node.count(); ++i)
        if (ParseTree const* found = findFor(node.child(i))) return found;
    return nullptr;
}

[[noreturn]] void unsupported(ParseTree const& node) {
    pmu::string const what = statementName(node);
    // The statements the parser adds around a drange loop stand at the start of the file:
    // the loop's own keyword has its line.
    ParseTree const* loop = isKind(node, NonTerminal::Stmts) ? findFor(node) : nullptr;
    unsigned long const line = loop ? loop->child(0).line() : firstLine(node);
    throw UnsupportedConstruct("dnvl:translate:UnsupportedStatement", what, line);
}

pmu::string const& semicolonText() {
    static pmu::string const text(";");
    return text;
}
pmu::string const& commaText() {
    static pmu::string const text(",");
    return text;
}
pmu::string const& emptyText() {
    static pmu::string const text;
    return text;
}

}  // namespace

MStatementWriter::~MStatementWriter() = default;
MStatementVisitor::~MStatementVisitor() = default;

void MStatementVisitor::visitStatements(ParseTree const& list) {
    for (unsigned long i = 0; i < list.count(); ++i) visit(list.child(i));
}

void MStatementVisitor::visit(ParseTree const& node) {
    if (node.isTerminal()) return;
    switch (node.code()) {
    case NonTerminal::IfStmt:
        visitIf(node);
        return;
    case NonTerminal::SwitchStmt:
        visitSwitch(node);
        return;
    case NonTerminal::ForStmt:
        visitFor(node);
        return;
    case NonTerminal::WhileStmt:
        visitWhile(node);
        return;
    case NonTerminal::Equation:
        visitEquation(node);
        return;
    case NonTerminal::NonExprStmt: {
        if (node.count() == 0) unsupported(node);
        ParseTree const& first = node.child(0);
        if (first.isNonTerminal()) {
            switch (first.code()) {
            case NonTerminal::IfStmt:
            case NonTerminal::SwitchStmt:
            case NonTerminal::ForStmt:
            case NonTerminal::WhileStmt:
            case NonTerminal::Equation:
                visit(first);
                return;
            default:
                unsupported(first);  // nested functions, try blocks, statement groups
            }
        }
        if (node.count() < 2) unsupported(node);
        switch (first.terminalCode()) {
        case MTokenId::RETURN:
            visitReturn(node.child(1));
            return;
        case MTokenId::CONTINUE:
            visitContinue(node.child(1));
            return;
        case MTokenId::BREAK:
            visitBreak(node.child(1));
            return;
        default:
            unsupported(first);
        }
    }
    case NonTerminal::ExprStmt:
        if (node.count() == 2 && isKind(node.child(0), NonTerminal::Assign))
            visitAssignment(node.child(0), node.child(1));
        else if (node.count() >= 1)
            visitExpression(node.child(0), node.count() > 1 ? node.child(1) : node.child(0));
        else
            unsupported(node);
        return;
    default:
        unsupported(node);
    }
}

MStatementBuilder::MStatementBuilder(MStatementWriter& sink, MExpressionBuilder& expressions)
    : fSink(&sink), fExpressions(&expressions) {}

pmu::string const& MStatementBuilder::terminator(ParseTree const& node) {
    if (node.isTerminal()) {
        if (node.terminalCode() == MTokenId::SEMI) return semicolonText();
        if (node.terminalCode() == MTokenId::COMMA) return commaText();
    }
    return emptyText();
}

void MStatementBuilder::visitExpression(ParseTree const& expression, ParseTree const& terminator) {
    fSink->writeStatement(fExpressions->build(expression) + MStatementBuilder::terminator(terminator),
                          terminator.line());
}

void MStatementBuilder::visitAssignment(ParseTree const& assign, ParseTree const& terminator) {
    fSink->writeStatement(fExpressions->build(assign.child(0)) + "=" +
                              fExpressions->build(assign.child(2)) +
                              MStatementBuilder::terminator(terminator),
                          terminator.line());
}

void MStatementBuilder::visitIf(ParseTree const& node) {
    fSink->writeStatement("if " + fExpressions->build(node.child(1)), node.child(0).line());
    visitStatements(node.child(2));
    ParseTree const& elseifs = node.child(3);
    for (unsigned long i = 0; i < elseifs.count(); ++i) {
        ParseTree const& k = elseifs.child(i);
        if (!isKind(k, NonTerminal::ElseifStmt)) continue;
        fSink->writeStatement("elseif " + fExpressions->build(k.child(1)), k.child(0).line());
        visitStatements(k.child(2));
    }
    ParseTree const& last = node.child(4);
    if (isKind(last, NonTerminal::Else)) {
        fSink->writeStatement("else", last.child(0).line());
        visitStatements(last.child(1));
    }
    fSink->writeStatement("end", node.child(5).line());
}

void MStatementBuilder::visitSwitch(ParseTree const& node) {
    fSink->writeStatement("switch " + fExpressions->build(node.child(1)), node.child(0).line());
    ParseTree const& cases = node.child(2);
    for (unsigned long i = 0; i < cases.count(); ++i) {
        ParseTree const& k = cases.child(i);
        if (!isKind(k, NonTerminal::Case)) continue;
        fSink->writeStatement("case " + fExpressions->build(k.child(1)), k.child(0).line());
        visitStatements(k.child(3));
    }
    ParseTree const& otherwise = node.child(3);
    if (isKind(otherwise, NonTerminal::Otherwise)) {
        fSink->writeStatement("otherwise", otherwise.child(0).line());
        visitStatements(otherwise.child(1));
    }
    fSink->writeStatement("end", node.child(4).line());
}

void MStatementBuilder::visitFor(ParseTree const& node) {
    fSink->writeStatement(pmu::string("for ") + node.child(1).identifier() + "=" +
                              fExpressions->build(node.child(3)),
                          node.child(0).line());
    visitStatements(node.child(4));
    fSink->writeStatement("end", node.child(5).line());
}

void MStatementBuilder::visitWhile(ParseTree const& node) {
    fSink->writeStatement("while " + fExpressions->build(node.child(1)), node.child(0).line());
    visitStatements(node.child(2));
    fSink->writeStatement("end", node.child(3).line());
}

void MStatementBuilder::visitBreak(ParseTree const& terminator) {
    fSink->writeStatement("break" + MStatementBuilder::terminator(terminator), terminator.line());
}

void MStatementBuilder::visitReturn(ParseTree const& terminator) {
    fSink->writeStatement("return" + MStatementBuilder::terminator(terminator), terminator.line());
}

void MStatementBuilder::visitContinue(ParseTree const& terminator) {
    fSink->writeStatement("continue" + MStatementBuilder::terminator(terminator), terminator.line());
}

void MStatementBuilder::visitEquation(ParseTree const& node) {
    fSink->writeEquation(fExpressions->build(node.child(0)), fExpressions->build(node.child(2)),
                         node.child(1).line());
}

}  // namespace dnvl
