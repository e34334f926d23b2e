#include "lang/langtrans/MExpressionBuilder.hpp"

#include "lang/langparse/MTokenId.hpp"

namespace dnvl {

namespace {

constexpr unsigned int NO_LEVEL = ~0u;

enum class Form {
    None, Infix, Prefix, Postfix, Colon, Colon3, Anonymous, Dot, DotParen, Subsref, CellIndex,
    Der, Matrix, CellArray, Inputs, CommaList, SemicolonList, Unit
};

struct OperatorRow {
    NonTerminal::Value kind;
    Form form;
    char const* text;
    bool newLevel;
};

// Lowest precedence first; a flagged row starts the next level.
OperatorRow const kOperators[] = {
    {NonTerminal::AnonymousFunction, Form::Anonymous, "", false},
    {NonTerminal::OrOr, Form::Infix, "||", true},
    {NonTerminal::AndAnd, Form::Infix, "&&", true},
    {NonTerminal::Or, Form::Infix, "|", true},
    {NonTerminal::And, Form::Infix, "&", true},
    {NonTerminal::Lt, Form::Infix, "<", true},
    {NonTerminal::Le, Form::Infix, "<=", false},
    {NonTerminal::Gt, Form::Infix, ">", false},
    {NonTerminal::Ge, Form::Infix, ">=", false},
    {NonTerminal::Eq, Form::Infix, "==", false},
    {NonTerminal::Ne, Form::Infix, "~=", false},
    {NonTerminal::Colon, Form::Colon, "", true},
    {NonTerminal::Colon3, Form::Colon3, "", false},
    {NonTerminal::Add, Form::Infix, "+", true},
    {NonTerminal::Sub, Form::Infix, "-", false},
    {NonTerminal::Div, Form::Infix, "/", true},
    {NonTerminal::DotDiv, Form::Infix, "./", false},
    {NonTerminal::RDiv, Form::Infix, "\\", false},
    {NonTerminal::DotRDiv, Form::Infix, ".\\", false},
    {NonTerminal::Mul, Form::Infix, "*", false},
    {NonTerminal::DotMul, Form::Infix, ".*", false},
    {NonTerminal::UnaryPlus, Form::Prefix, "+", true},
    {NonTerminal::UnaryMinus, Form::Prefix, "-", false},
    {NonTerminal::Not, Form::Prefix, "~", false},
    {NonTerminal::Transpose, Form::Postfix, "'", true},
    {NonTerminal::DotTranspose, Form::Postfix, ".'", false},
    {NonTerminal::Power, Form::Infix, "^", false},
    {NonTerminal::DotPower, Form::Infix, ".^", false},
    {NonTerminal::PlusExponent, Form::Prefix, "+", true},
    {NonTerminal::MinusExponent, Form::Prefix, "-", false},
    {NonTerminal::NotExponent, Form::Prefix, "~", false},
    {NonTerminal::Dot, Form::Dot, "", true},
    {NonTerminal::Der, Form::Der, "", false},
    {NonTerminal::ExprList, Form::CommaList, "", false},
    {NonTerminal::CellIndex, Form::CellIndex, "", false},
    {NonTerminal::Subsref, Form::Subsref, "", false},
    {NonTerminal::DotParen, Form::DotParen, "", false},
    {NonTerminal::Matrix, Form::Matrix, "", false},
    {NonTerminal::CellArray, Form::CellArray, "", false},
    {NonTerminal::ArrayBody, Form::SemicolonList, "", false},
    {NonTerminal::Row, Form::CommaList, "", false},
    {NonTerminal::UnitExpression, Form::Unit, "", false},
    {NonTerminal::FcnInputs, Form::Inputs, "", false},
    {NonTerminal::NoFcnInputs, Form::Inputs, "", false},
    {NonTerminal::IdList, Form::CommaList, "", false},
};

// Level, form and operator text of every node kind, indexed directly by kind.
struct Tables {
    unsigned int level[NonTerminal::COUNT];
    Form form[NonTerminal::COUNT];
    char const* text[NonTerminal::COUNT];

    Tables() {
        for (unsigned int k = 0; k < NonTerminal::COUNT; ++k) {
            level[k] = NO_LEVEL;
            form[k] = Form::None;
            text[k] = "";
        }
        unsigned int current = 0;
        for (OperatorRow const& row : kOperators) {
            if (row.newLevel) ++current;
            level[row.kind] = current;
            form[row.kind] = row.form;
            text[row.kind] = row.text;
        }
    }
};

Tables const& tables() {
    static Tables const instance;
    return instance;
}

class MExpressionBuilderImpl : public MExpressionBuilder {
public:
    explicit MExpressionBuilderImpl(MExpressionBuilderConfig& config) : fConfig(&config) {}

    pmu::string build(ParseTree const& tree) override { return buildNode(tree, 0, false, true); }

private:
    pmu::string buildNode(ParseTree const& node, unsigned int enclosing, bool bracketEqual,
                          bool hooks);
    pmu::string buildTerminal(ParseTree const& node, bool hooks);
    pmu::string join(ParseTree const& node, unsigned int level, char separator);

    MExpressionBuilderConfig* fConfig;
    unsigned long fDepth = 0;
};

// The writer descends once per operator: a chain of operators longer than this (a sum of
// thousands of terms on one line) is refused before it can exhaust the stack. A level takes up
// to about 4 KB of stack in an instrumented build, so the bound keeps within 8 MB there too.
constexpr unsigned long MAX_DEPTH = 1500;

class DepthGuard {
public:
    explicit DepthGuard(unsigned long& depth) : fDepth(&depth) { ++*fDepth; }
    ~DepthGuard() { --*fDepth; }
    DepthGuard(DepthGuard const&) = delete;
    DepthGuard& operator=(DepthGuard const&) = delete;

private:
    unsigned long* fDepth;
};

[[noreturn]] void unsupported(ParseTree const& node) {
    pmu::string what;
    if (node.isTerminal()) {
        _M_token const& token = node.tok();
        what = token.id == MTokenId::EEND || token.id == MTokenId::END ? pmu::string("end") : pmu::string(Lexer::tokname(token.id));
    } else if (node.code() == NonTerminal::At) {
        what = "@name";
    } else if (node.code() == NonTerminal::MultiAssign) {
        what = "multiple assignment";
    } else {
        what = NonTerminal::name(node.code());
    }
    throw UnsupportedConstruct("dnvl:translate:UnsupportedExpression", what, firstLine(node));
}

pmu::string MExpressionBuilderImpl::buildTerminal(ParseTree const& node, bool hooks) {
    _M_token const& token = node.tok();
    switch (token.id) {
    case MTokenId::ID:
    case MTokenId::NUMBER:
    case MTokenId::STRING: {
        pmu::string const text = token.id == MTokenId::ID
                                     ? pmu::string(node.identifier())
                                     : pmu::string(token.text ? token.text : "",
                                                   token.text ? token.length : 0);
        return hooks ? fConfig->identifierText(text) : text;
    }
    case MTokenId::COLON:
        return pmu::string(":");
    case MTokenId::TIME:
        return fConfig->timeText();
    default:
        unsupported(node);
    }
}

pmu::string MExpressionBuilderImpl::join(ParseTree const& node, unsigned int level, char separator) {
    pmu::string text;
    for (unsigned long i = 0; i < node.count(); ++i) {
        if (i) text.push_back(separator);
        text.append(buildNode(node.child(i), level, false, true));
    }
    return text;
}

pmu::string MExpressionBuilderImpl::buildNode(ParseTree const& node, unsigned int enclosing,
                                              bool bracketEqual, bool hooks) {
    if (node.isTerminal()) return buildTerminal(node, hooks);
    DepthGuard const guard(fDepth);
    if (fDepth > MAX_DEPTH)
        throw UnsupportedConstruct("dnvl:translate:UnsupportedExpression",
                                   "expression nested too deeply", firstLine(node));
    if (node.code() == NonTerminal::ParenExpr && node.count() == 3)
        return buildNode(node.child(1), enclosing, bracketEqual, hooks);
    Tables const& t = tables();
    NonTerminal::Value const kind = node.code();
    unsigned int const level = kind < NonTerminal::COUNT ? t.level[kind] : NO_LEVEL;
    if (level == NO_LEVEL) unsupported(node);
    unsigned long const n = node.count();
    auto operand = [&](unsigned long i, bool equal = false, bool withHooks = true) {
        if (i >= n) unsupported(node);
        return buildNode(node.child(i), level, equal, withHooks);
    };
    // Operands are built left to right, so that the hooks see the names in source order.
    pmu::string text;
    auto add = [&text](pmu::string const& piece) { text.append(piece); };
    switch (t.form[kind]) {
    case Form::Infix:
        add(operand(0));
        add(t.text[kind]);
        add(operand(2, true));
        break;
    case Form::Prefix:
        add(t.text[kind]);
        add(operand(1));
        break;
    case Form::Postfix:
        add(operand(0));
        add(t.text[kind]);
        break;
    case Form::Colon:
        add(operand(0, true));
        add(":");
        add(operand(2, true));
        break;
    case Form::Colon3:
        add(operand(0, true));
        add(":");
        add(operand(2, true));
        add(":");
        add(operand(4, true));
        break;
    case Form::Anonymous:
        add("@");
        add(operand(1));
        add(operand(2));
        break;
    case Form::Dot:
        add(operand(0, false, hooks));
        add(".");
        add(operand(2, false, false));
        break;
    case Form::DotParen:
        add(operand(0, false, hooks));
        add(".(");
        add(operand(3));
        add(")");
        break;
    case Form::Subsref:
        add(operand(0));
        add("(");
        add(operand(2));
        add(")");
        break;
    case Form::CellIndex:
        add(operand(0));
        add("{");
        add(operand(2));
        add("}");
        break;
    case Form::Der:
        add("der(");
        add(operand(1));
        add(")");
        break;
    case Form::Matrix:
        add("[");
        add(operand(1));
        add("]");
        break;
    case Form::CellArray:
        add("{");
        add(operand(1));
        add("}");
        break;
    case Form::Inputs:
        if (n == 0) {
            add("()");
        } else {
            add("(");
            add(operand(1));
            add(")");
        }
        break;
    case Form::CommaList:
        add(join(node, level, ','));
        break;
    case Form::SemicolonList:
        add(join(node, level, ';'));
        break;
    case Form::Unit:
        add("pm_value(");
        add(operand(0));
        add(",");
        add(operand(1));
        add(")");
        break;
    case Form::None:
        unsupported(node);
    }
    if (level < enclosing || (bracketEqual && level == enclosing)) return "(" + text + ")";
    return text;
}

}  // namespace

MExpressionBuilderConfig::~MExpressionBuilderConfig() = default;
MExpressionBuilder::~MExpressionBuilder() = default;

MExpressionBuilder* MExpressionBuilder::create(MExpressionBuilderConfig& config) {
    return new MExpressionBuilderImpl(config);
}

unsigned long firstLine(ParseTree const& tree) {
    // Depth first without recursion: expression trees can be deep.
    pmu::vector<ParseTree const*> work{&tree};
    while (!work.empty()) {
        ParseTree const* node = work.back();
        work.pop_back();
        if (node->isTerminal()) {
            if (node->line() != ParseTree::NO_LINE) return node->line();
            continue;
        }
        for (unsigned long i = node->count(); i-- > 0;) work.push_back(&node->child(i));
    }
    return ParseTree::NO_LINE;
}

}  // namespace dnvl
