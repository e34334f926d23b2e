// Statement and expression lowering: compound statements, assignments and ifs become regions;
// each expression kind becomes nodes, as a value or as an assignable place.
#include "CgLowering.hpp"
#include "coreutil/pmu.h"
#include "ir/ExpressionData.hpp"

namespace pmir {

// ---- Compound statements --------------------------------------------------------------

CgCompoundStatementBuilder::CgCompoundStatementBuilder(CG::Cfg& cfg, CgTypeFactory& types, CgSymbolTable& symbols)
    : fCfg(cfg), fExpressions(new CgExpressionBuilder(*this, cfg, types, symbols)), fCurrent(nullptr) {}

// Deletes the expression builder that the constructor allocated; this object owns it.
CgCompoundStatementBuilder::~CgCompoundStatementBuilder() { delete fExpressions; }

// Builds are reentrant: the region under construction is set aside in fCurrent and put back at the
// end, so lowerIfStatement can build its branches while the enclosing statements are still being
// gathered. Returns null when no statement appended anything.
CG::Region* CgCompoundStatementBuilder::build(CompoundStatement const& statements) {
    CG::Region* outer = fCurrent;
    fCurrent = nullptr;
    CgStatementVisitor visitor(*this);
    statements.visit(visitor);
    CG::Region* result = fCurrent;
    fCurrent = outer;
    return result;
}

// Dispatches through the statement table. A type outside 0 to 1, or one whose slot is empty, is
// skipped without a report.
void CgCompoundStatementBuilder::lowerStatement(Statement const& statement) {
    int type = statement.getStatementType();
    if (type >= 0 && type < 2 && CgLoweringTables::statements[type])
        CgLoweringTables::statements[type](*this, statement);
}

// The first region becomes the current one and later regions are concatenated to it, so call order
// is execution order. Null is ignored, which lets callers pass on the result of an empty build.
void CgCompoundStatementBuilder::appendRegion(CG::Region* region) {
    if (!region) return;
    if (!fCurrent) fCurrent = region;
    else fCurrent->concat(region);
}

void CgCompoundStatementBuilder::appendStatement(CG::Stmt* statement) {
    // The statements of a compound statement gather in one region, not in a region each.
    if (!fCurrent) fCurrent = fExpressions->regions().emptyRegion();
    // A null statement adds nothing, but the region created above stays, so build then returns a
    // region rather than null.
    if (statement) fCurrent->append(statement);
}

CgExpressionBuilder::CgExpressionBuilder(CgCompoundStatementBuilder& statements, CG::Cfg& cfg, CgTypeFactory& types,
                                         CgSymbolTable& symbols)
    : fStatements(statements), fNodes(new CG::NodeFactory(cfg)), fRegions(nullptr), fTypes(types),
      fPool(new MemPoolManager(*cfg.ctx().handle())), fSymbols(symbols) {
    // Created in the body rather than in the initializer list because it needs both the node
    // factory and the pool, and members are initialised in the order the class declares them.
    fRegions = new CG::RegionFactory(*fNodes, fPool->getPool());
}

// The region factory goes first because it was given the node factory and the pool.
CgExpressionBuilder::~CgExpressionBuilder() {
    delete fRegions;
    delete fNodes;
    delete fPool;
}

// Picks the lowering by expression kind and by side, 0 for an assignable place and 1 for a value.
// An expression without data gives null silently; a kind that has no lowering on the side asked
// for, such as a constant as a place, raises an assertion and then gives null.
CG::Expr* CgExpressionBuilder::lower(int side, Expression const& expression) {
    ExpressionData* node = expression.getData();
    if (!node || side < 0 || side > 1) return nullptr;
    int kind = node->getExpressionDataType();
    if (kind < 0 || kind > 7 || !CgLoweringTables::expressions[kind][side]) {
        pmu_assertion("an expression of this kind cannot be lowered on this side", "ir/CgExpression", 60);
        return nullptr;
    }
    return CgLoweringTables::expressions[kind][side](*this, expression);
}

// Static storage starts out zeroed, so slots that the Tables constructor below leaves alone test
// as empty in lowerStatement and lower.
CgLoweringTables::StatementLowering CgLoweringTables::statements[2];
CgLoweringTables::ExpressionLowering CgLoweringTables::expressions[8][2];

namespace {

// Column numbers of the expression table; they must agree with the side range 0 to 1 that lower
// accepts.
enum { PLACE = 0, VALUE = 1 };

// ---- Statements -----------------------------------------------------------------------

void lowerAssignment(CgCompoundStatementBuilder& b, Statement const& statement) {
    auto const& assignment = static_cast<AssignmentStatement const&>(statement);
    CgExpressionBuilder& e = b.expressions();
    // Expression 0 is the target and expression 1 the source. Both are lowered before the
    // assignment is appended, since customValue may append a region of its own meanwhile, and that
    // region has to run before the assignment that reads its result.
    CG::Expr* place = e.lower(PLACE, assignment.getExpression(0));
    CG::Expr* value = e.lower(VALUE, assignment.getExpression(1));
    if (!place || !value) return;
    b.appendStatement(e.nodes().exprStmt(e.nodes().assignExpr(place, value)));
}

void lowerIfStatement(CgCompoundStatementBuilder& b, Statement const& statement) {
    auto const& s = static_cast<IfStatement const&>(statement);
    CgExpressionBuilder& e = b.expressions();
    // Lowered before the branches and outside their builds, so a region that the condition appends
    // lands in the enclosing region, ahead of the if.
    CG::Expr* condition = e.lower(VALUE, s.getExpression());
    // An empty branch yields a null region, which is handed to ifRegion as it is.
    CG::Region* thenRegion = b.build(s.getStatements(true));
    CG::Region* elseRegion = b.build(s.getStatements(false));
    if (!condition) return;
    b.appendRegion(e.regions().ifRegion(condition, thenRegion, elseRegion));
}

// ---- Expressions ----------------------------------------------------------------------

CG::Expr* constantValue(CgExpressionBuilder& b, Expression const& expression) {
    // The cast is unchecked. It relies on the table calling this function for constants only; the
    // other lowerings depend on their table slots in the same way.
    auto const& c = static_cast<Constant const&>(*expression.getData());
    return b.nodes().constExpr(b.types().constant(b.types().lower(c.getType()), c.getGenericValue()));
}

CG::Expr* variablePlace(CgExpressionBuilder& b, Expression const& expression) {
    auto const& ref = static_cast<VariableRef const&>(*expression.getData());
    return b.symbols().reference(b.nodes(), ref.getVariable());
}

// A variable is read by dereferencing its place; a null place is passed on as null.
CG::Expr* variableValue(CgExpressionBuilder& b, Expression const& expression) {
    CG::Expr* place = variablePlace(b, expression);
    return place ? b.nodes().derefExpr(place) : nullptr;
}

// Anything other than LOGICAL_NOT becomes Negate, so callers must pass native unary operators
// only.
CG::UnaryOp unaryOp(OpId::Type op) { return op == OpId::LOGICAL_NOT ? CG::UnaryOp::Not : CG::UnaryOp::Negate; }

CG::BinaryOp binaryOp(OpId::Type op) {
    switch (op) {
        case OpId::LOGICAL_AND: return CG::BinaryOp::And;
        case OpId::LOGICAL_OR: return CG::BinaryOp::Or;
        case OpId::ADD: return CG::BinaryOp::Add;
        case OpId::MINUS: return CG::BinaryOp::Subtract;
        case OpId::MULTIPLY: return CG::BinaryOp::Multiply;
        case OpId::DIVISION: return CG::BinaryOp::Divide;
        case OpId::LESS: return CG::BinaryOp::Less;
        case OpId::GREATER: return CG::BinaryOp::Greater;
        case OpId::LESS_OR_EQUAL: return CG::BinaryOp::LessEqual;
        case OpId::GREATER_OR_EQUAL: return CG::BinaryOp::GreaterEqual;
        case OpId::EQUAL: return CG::BinaryOp::Equal;
        // Also catches operators not listed above, so a new native binary operator needs a case of
        // its own or it will be lowered as NotEqual.
        default: return CG::BinaryOp::NotEqual;
    }
}

// Native operators become unary or binary nodes; the rest become calls to a function named after
// the operator.
CG::Expr* operatorValue(CgExpressionBuilder& b, Expression const& expression) {
    auto const& op = static_cast<Operator const&>(*expression.getData());
    CG::NodeFactory& nodes = b.nodes();
    std::size_t n = op.getNumOperands();
    if (op.isNative()) {
        if (n == 1) return nodes.unaryExpr(unaryOp(op.getOp()), b.lower(VALUE, op.getOperand(0)));
        // Any operand count other than one ends up here, and operands 0 and 1 are read, so a
        // native operator needs at least two at this point.
        CG::Expr* left = b.lower(VALUE, op.getOperand(0));
        CG::Expr* right = b.lower(VALUE, op.getOperand(1));
        return nodes.binaryExpr(binaryOp(op.getOp()), left, right);
    }
    // A math function: declared anew in the global scope for each use.
    CG_Ctx& ctx = b.types().getCgContext();
    CG::TypeFactory& types = b.types().getTypeFactory();
    CG::Scope& global = *CG::Scope::fromHandle(cg_ctx_global_scope(&ctx));
    CG::FcnBuilder declaration(global, cg_string_create(&ctx, OpId::getFunctionName(op.getOp())), nullptr, true);
    // One untyped input per operand, so the declaration's arity matches the call built below.
    for (std::size_t i = 0; i < n; ++i) declaration.createInput(types.untypedType(), nullptr);
    Type const* resultType = op.getGenericType();
    // An operator without a result type is declared as returning double.
    declaration.createOutput(resultType ? b.types().lower(*resultType) : types.doubleType(), nullptr);
    CG::Fcn* fcn = declaration.create();
    CgArray<CG::Expr*> args(b.pool(), n);
    for (std::size_t i = 0; i < n; ++i) args[i] = b.lower(VALUE, op.getOperand(i));
    return nodes.callExpr(nodes.constExpr(fcn), args);
}

// The symbol's reference is used directly as the callee, without the dereference that
// variableValue adds.
CG::Expr* functionValue(CgExpressionBuilder& b, Expression const& expression) {
    auto const& ref = static_cast<FunctionRef const&>(*expression.getData());
    return b.symbols().reference(b.nodes(), ref.getFunction());
}

CG::Expr* callValue(CgExpressionBuilder& b, Expression const& expression) {
    auto const& call = static_cast<FunctionCall const&>(*expression.getData());
    CG::Expr* callee = b.lower(VALUE, call.getFunction());
    CgArray<CG::Expr*> args(b.pool(), call.getNumOperands());
    for (std::size_t i = 0; i < call.getNumOperands(); ++i) args[i] = b.lower(VALUE, call.getOperand(i));
    Type const* type = call.getGenericType();
    // A call without a type is lowered as returning void.
    CG::Type* lowered = type ? b.types().lower(*type) : b.types().getTypeFactory().voidType();
    return b.nodes().callExpr(callee, args, lowered);
}

// The column-major linear index of (row, column): column * rows + row.
CG::Expr* linearIndex(CgExpressionBuilder& b, MatrixRef const& ref) {
    Type const* matrixType = ref.getExpression().getGenericType();
    // The row count is the stride between columns: with 4 rows, row 2 and column 3 give 3 * 4 + 2
    // = 14. Without a type the stride is 1.
    int rows = matrixType ? static_cast<int>(matrixType->getDimension().m()) : 1;
    CG::Type* int32 = b.types().getTypeFactory().signedInt32Type();
    CG::Expr* column = b.lower(VALUE, ref.getIndex(1));
    // The constant is made from the address of rows, so the variable's width must match int32.
    CG::Expr* stride = b.nodes().constExpr(b.types().constant(int32, &rows));
    CG::Expr* row = b.lower(VALUE, ref.getIndex(0));
    CG::NodeFactory& nodes = b.nodes();
    return nodes.binaryExpr(CG::BinaryOp::Add, nodes.binaryExpr(CG::BinaryOp::Multiply, column, stride, int32), row,
                            int32);
}

// Takes the matrix as a value, so the matrix may be an expression that has no place, such as a
// call result.
CG::Expr* matrixRefValue(CgExpressionBuilder& b, Expression const& expression) {
    auto const& ref = static_cast<MatrixRef const&>(*expression.getData());
    CG::Expr* matrix = b.lower(VALUE, ref.getExpression());
    CG::Expr* index = linearIndex(b, ref);
    return b.nodes().elementExpr(matrix, &index, 1);
}

// Takes the matrix as a place, so that an assignment reaches the matrix itself. The matrix
// expression therefore needs a lowering on the PLACE side.
CG::Expr* matrixRefPlace(CgExpressionBuilder& b, Expression const& expression) {
    auto const& ref = static_cast<MatrixRef const&>(*expression.getData());
    CG::Expr* matrix = b.lower(PLACE, ref.getExpression());
    CG::Expr* index = linearIndex(b, ref);
    return b.nodes().elementPlaceExpr(matrix, index);
}

CG::Expr* subMatrixPlace(CgExpressionBuilder& b, Expression const& expression) {
    auto const& sub = static_cast<SubMatrix const&>(*expression.getData());
    CG::Expr* place = b.lower(PLACE, sub.getExpression());
    unsigned long first = sub.getFirst(), last = sub.getLast();
    // The range is half open: first 2 and last 5 give n = 3 and the indices 2, 3 and 4. The
    // comparison keeps the unsigned subtraction from wrapping when last is below first, and gives
    // 0 elements instead.
    std::size_t n = last > first ? last - first : 0;
    CG_Ctx& ctx = b.types().getCgContext();
    CG::TypeFactory& types = b.types().getTypeFactory();
    CG::ValueFactory values(ctx);
    CG::ConstFactory consts(ctx);
    CG::Value* indices = values.matrixValue(types.matrixType(types.unsignedInt32Type(), &n, 1, nullptr));
    for (std::size_t k = 0; k < n; ++k) {
        // Narrowed to 32 bits because setElement gets the address of v and the index vector was
        // created with unsigned 32-bit elements.
        std::uint32_t v = static_cast<std::uint32_t>(first + k);
        indices->setElement(k, &v);
    }
    // The indices form a constant vector, so the range is fixed when the code is lowered, not when
    // it runs.
    return b.nodes().elementPlaceExpr(place, b.nodes().constExpr(consts.createConst(indices, nullptr)));
}

// Reads through the place, so even a sub-matrix that is only read needs an underlying expression
// that can be lowered as a place.
CG::Expr* subMatrixValue(CgExpressionBuilder& b, Expression const& expression) {
    CG::Expr* place = subMatrixPlace(b, expression);
    return place ? b.nodes().derefExpr(place) : nullptr;
}

// Gives the custom code a local variable to store its result in and returns a read of that
// variable.
CG::Expr* customValue(CgExpressionBuilder& b, Expression const& expression) {
    auto const& custom = static_cast<CustomExpressionData const&>(*expression.getData());
    CG::Fcn* fcn = b.nodes().cfg().fcn();
    CG::VarFactory vars(fcn->localScope());
    CG::Var* result = vars.createVar(b.types().lower(custom.getType()), "t");
    pmu::vector<CG::Expr*> operands;
    // Operands are lowered before the builder runs, so regions appended by nested custom
    // expressions come ahead of this one.
    for (unsigned long i = 0; i < custom.getNumOperands(); ++i) operands.push_back(b.lower(VALUE, custom.getOperand(i)));
    CustomCgBuilder* builder = custom.getCustomCgBuilder();
    if (builder) {
        CG::Region* region = builder->build(b.regions(), b.nodes(), b.types().getTypeFactory(), operands,
                                            b.nodes().varExpr(result));
        // Appended at once, while the surrounding statement is still being lowered, so the result
        // is computed before that statement uses it.
        b.statements().appendRegion(region);
    }
    return b.nodes().derefExpr(b.nodes().varExpr(result));
}

// Fills the tables during static initialisation through the constant below. Constants, operators,
// function references, calls and custom expressions get no PLACE entry, so lower rejects them as
// assignment targets. A further statement type or expression kind also needs larger arrays and
// wider range checks in lowerStatement or lower.
struct Tables {
    Tables() {
        CgLoweringTables::statements[StatementType::ASSIGNMENT] = &lowerAssignment;
        CgLoweringTables::statements[StatementType::IF] = &lowerIfStatement;
        auto& e = CgLoweringTables::expressions;
        e[ExpressionDataType::CONSTANT][VALUE] = &constantValue;
        e[ExpressionDataType::VARIABLE_REF][VALUE] = &variableValue;
        e[ExpressionDataType::VARIABLE_REF][PLACE] = &variablePlace;
        e[ExpressionDataType::OPERATOR][VALUE] = &operatorValue;
        e[ExpressionDataType::FUNCTION_REF][VALUE] = &functionValue;
        e[ExpressionDataType::FUNCTION_CALL][VALUE] = &callValue;
        e[ExpressionDataType::MATRIX_REF][VALUE] = &matrixRefValue;
        e[ExpressionDataType::MATRIX_REF][PLACE] = &matrixRefPlace;
        e[ExpressionDataType::SUB_MATRIX][VALUE] = &subMatrixValue;
        e[ExpressionDataType::SUB_MATRIX][PLACE] = &subMatrixPlace;
        e[ExpressionDataType::CUSTOM][VALUE] = &customValue;
    }
} const tables;

}  // namespace

}  // namespace pmir
