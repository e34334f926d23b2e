// The operator table, the id dispatch of invoke and the operator members of Matrix.
#include "eqlang/MatrixOperator.hpp"

#include "coreutil/pmu.h"

namespace equation_language {

MatrixBinaryOperator::~MatrixBinaryOperator() = default;
MatrixUnaryOperator::~MatrixUnaryOperator() = default;

// ---- Operator table

MatrixOperatorManager& MatrixOperatorManager::get() {
    // Created on first use, so registration from a static initializer finds the table whatever the
    // initialisation order. It is never deleted, which keeps the operators reachable while other
    // static objects are destroyed at exit.
    static MatrixOperatorManager* const manager = new MatrixOperatorManager();
    return *manager;
}

// The single instance is never deleted, so reaching this point means that someone destroyed a
// manager by mistake.
MatrixOperatorManager::~MatrixOperatorManager() {
    pmu_assertion("should not call MatrixOperatorManager destructor", __FILE__, __LINE__);
}

// The first registration of an id wins. A null operator, an id out of range or an occupied slot
// returns false and leaves the table as it was. On success the table keeps the pointer itself, so
// the operator must outlive all later calls.
bool MatrixOperatorManager::registerUnaryOperator(UnaryMatrixOpId::Type id,
                                                  MatrixUnaryOperator const* op) {
    // The range tests must come before the slot is read, as they guard the array index. An empty
    // slot is recognised by its null pointer.
    if (op == nullptr || id < 0 || id >= UnaryMatrixOpId::NUM_IDS || fUnary[id] != nullptr) {
        return false;
    }
    fUnary[id] = op;
    return true;
}

// Same contract as for unary operators, with a separate table: a unary and a binary id of equal
// number do not collide.
bool MatrixOperatorManager::registerBinaryOperator(BinaryMatrixOpId::Type id,
                                                   MatrixBinaryOperator const* op) {
    if (op == nullptr || id < 0 || id >= BinaryMatrixOpId::NUM_IDS || fBinary[id] != nullptr) {
        return false;
    }
    fBinary[id] = op;
    return true;
}

// Looks up the operator and calls its virtual apply. An id with no registered operator asserts;
// should the assertion return, the operand comes back unchanged.
Matrix MatrixOperatorManager::applyUnaryOperator(UnaryMatrixOpId::Type id, Matrix const& a) const {
    if (id < 0 || id >= UnaryMatrixOpId::NUM_IDS || fUnary[id] == nullptr) {
        pmu_assertion("no unary matrix operator for the id", __FILE__, __LINE__);
        return a;
    }
    return fUnary[id]->apply(a);
}

// Operand order is passed on as given, which operators such as MINUS depend on. If the assertion
// for a missing operator returns, the left operand is the result and b is ignored.
Matrix MatrixOperatorManager::applyBinaryOperator(BinaryMatrixOpId::Type id, Matrix const& a,
                                                  Matrix const& b) const {
    if (id < 0 || id >= BinaryMatrixOpId::NUM_IDS || fBinary[id] == nullptr) {
        pmu_assertion("no binary matrix operator for the id", __FILE__, __LINE__);
        return a;
    }
    return fBinary[id]->apply(a, b);
}

// ---- Id dispatch of invoke: entry k calls the member of id k.

namespace {

// Maps a run-time id to the matching Matrix member, which in turn goes to the operator table. For
// example, invoke with PLUS calls a + b, whose body asks the manager to apply the operator
// registered for PLUS. This table holds only function pointers and does not depend on registration
// having run.
class MatrixDispatch {
public:
    using Unary = Matrix (*)(Matrix const&);
    using Binary = Matrix (*)(Matrix const&, Matrix const&);

    static MatrixDispatch const& get() {
        // Built once on first use and deliberately left allocated, like the operator manager, so a
        // call during process exit still finds it.
        static MatrixDispatch const* const dispatch = new MatrixDispatch();
        return *dispatch;
    }

    // Position is the only link between an id and its entry, so the order must follow
    // UnaryMatrixOpId exactly: index 0 is unary plus, index 2 is sqrt. Extra entries fail to
    // compile, but too few leave null pointers at the end. A new id needs an entry here, a Matrix
    // member below and a registered operator.
    Unary unary[UnaryMatrixOpId::NUM_IDS] = {
        [](Matrix const& a) { return +a; },
        [](Matrix const& a) { return -a; },
        [](Matrix const& a) { return a.sqrt(); },
        [](Matrix const& a) { return a.exp(); },
        [](Matrix const& a) { return a.log(); },
        [](Matrix const& a) { return a.log10(); },
        [](Matrix const& a) { return a.sin(); },
        [](Matrix const& a) { return a.cos(); },
        [](Matrix const& a) { return a.tan(); },
        [](Matrix const& a) { return a.asin(); },
        [](Matrix const& a) { return a.acos(); },
        [](Matrix const& a) { return a.atan(); },
        [](Matrix const& a) { return a.sinh(); },
        [](Matrix const& a) { return a.cosh(); },
        [](Matrix const& a) { return a.tanh(); },
        [](Matrix const& a) { return a.abs(); },
        [](Matrix const& a) { return a.sign(); },
        [](Matrix const& a) { return a.neabs(); },
        [](Matrix const& a) { return a.nesign(); },
        [](Matrix const& a) { return a.transpose(); },
        [](Matrix const& a) { return a.ctranspose(); },
        [](Matrix const& a) { return ~a; },
        [](Matrix const& a) { return a.any(); },
        [](Matrix const& a) { return a.all(); },
        [](Matrix const& a) { return a.der(); },
        [](Matrix const& a) { return a.affine(); },
        [](Matrix const& a) { return a.linear(); },
    };
    // The order must follow BinaryMatrixOpId in the same way. Index 2 is the element-wise product
    // and index 3 the matrix product, so swapping the two would still compile. The comparisons
    // yield a Matrix of element results, not a bool.
    Binary binary[BinaryMatrixOpId::NUM_IDS] = {
        [](Matrix const& a, Matrix const& b) { return a + b; },
        [](Matrix const& a, Matrix const& b) { return a - b; },
        [](Matrix const& a, Matrix const& b) { return a * b; },
        [](Matrix const& a, Matrix const& b) { return a.mtimes(b); },
        [](Matrix const& a, Matrix const& b) { return a.mldivide(b); },
        [](Matrix const& a, Matrix const& b) { return a.mrdivide(b); },
        [](Matrix const& a, Matrix const& b) { return a.pow(b); },
        [](Matrix const& a, Matrix const& b) { return a.mpower(b); },
        [](Matrix const& a, Matrix const& b) { return a.atan2(b); },
        [](Matrix const& a, Matrix const& b) { return a / b; },
        [](Matrix const& a, Matrix const& b) { return a == b; },
        [](Matrix const& a, Matrix const& b) { return a != b; },
        [](Matrix const& a, Matrix const& b) { return a < b; },
        [](Matrix const& a, Matrix const& b) { return a > b; },
        [](Matrix const& a, Matrix const& b) { return a <= b; },
        [](Matrix const& a, Matrix const& b) { return a >= b; },
        [](Matrix const& a, Matrix const& b) { return a & b; },
        [](Matrix const& a, Matrix const& b) { return a | b; },
        [](Matrix const& a, Matrix const& b) { return a.eqn(b); },
        [](Matrix const& a, Matrix const& b) { return a.convertUnit(b); },
    };

private:
    // Private, so get is the only way to obtain an instance.
    MatrixDispatch() = default;
    // The tables live until the process ends.
    ~MatrixDispatch() { pmu_assertion("should not call MatrixDispatch destructor", __FILE__, __LINE__); }
};

}  // namespace

// Checks the range before indexing, because the dispatch arrays have no check of their own.
// Whether an operator is registered for the id is tested later, in applyBinaryOperator.
Matrix Matrix::invoke(BinaryMatrixOpId::Type id, Matrix const& b) const {
    if (id < 0 || id >= BinaryMatrixOpId::NUM_IDS) {
        pmu_assertion("binary matrix operator id out of range", __FILE__, __LINE__);
        return *this;
    }
    // The object becomes the left operand, so invoke with MINUS gives *this - b.
    return MatrixDispatch::get().binary[id](*this, b);
}

// Overload for one operand, chosen by the enum type of the id. If the out-of-range assertion
// returns, the result is a copy of this matrix.
Matrix Matrix::invoke(UnaryMatrixOpId::Type id) const {
    if (id < 0 || id >= UnaryMatrixOpId::NUM_IDS) {
        pmu_assertion("unary matrix operator id out of range", __FILE__, __LINE__);
        return *this;
    }
    return MatrixDispatch::get().unary[id](*this);
}

// ---- Operator members

#define EQUATION_LANGUAGE_BINARY_MEMBER(Member, Id)                                        \
    Matrix Matrix::Member(Matrix const& b) const {                                         \
        return getMatrixOperatorManager().applyBinaryOperator(BinaryMatrixOpId::Id, *this, b); \
    }                                                                                      \
    Matrix Matrix::Member(double b) const { return Member(Matrix(*fGroup, b)); }

// Each line defines two overloads. The one for double wraps the number in a Matrix of this
// matrix's own group and calls the other, so numbers pass through the same unit rules and checks.
// It dereferences fGroup, which must therefore be set. The number is always the right operand.
EQUATION_LANGUAGE_BINARY_MEMBER(operator+, PLUS)
EQUATION_LANGUAGE_BINARY_MEMBER(operator-, MINUS)
EQUATION_LANGUAGE_BINARY_MEMBER(operator*, TIMES)
EQUATION_LANGUAGE_BINARY_MEMBER(mtimes, MTIMES)
EQUATION_LANGUAGE_BINARY_MEMBER(mldivide, MLDIVIDE)
EQUATION_LANGUAGE_BINARY_MEMBER(mrdivide, MRDIVIDE)
EQUATION_LANGUAGE_BINARY_MEMBER(pow, POWER)
EQUATION_LANGUAGE_BINARY_MEMBER(mpower, MPOWER)
EQUATION_LANGUAGE_BINARY_MEMBER(atan2, ATAN2)
EQUATION_LANGUAGE_BINARY_MEMBER(operator/, RDIVIDE)
EQUATION_LANGUAGE_BINARY_MEMBER(operator==, EQ)
EQUATION_LANGUAGE_BINARY_MEMBER(operator!=, NE)
EQUATION_LANGUAGE_BINARY_MEMBER(operator<, LT)
EQUATION_LANGUAGE_BINARY_MEMBER(operator>, GT)
EQUATION_LANGUAGE_BINARY_MEMBER(operator<=, LE)
EQUATION_LANGUAGE_BINARY_MEMBER(operator>=, GE)
EQUATION_LANGUAGE_BINARY_MEMBER(operator&, AND)
EQUATION_LANGUAGE_BINARY_MEMBER(operator|, OR)
EQUATION_LANGUAGE_BINARY_MEMBER(eqn, EQN)
EQUATION_LANGUAGE_BINARY_MEMBER(convertUnit, CUNIT)

#undef EQUATION_LANGUAGE_BINARY_MEMBER

#define EQUATION_LANGUAGE_UNARY_MEMBER(Member, Id)                                     \
    Matrix Matrix::Member() const {                                                    \
        return getMatrixOperatorManager().applyUnaryOperator(UnaryMatrixOpId::Id, *this); \
    }

EQUATION_LANGUAGE_UNARY_MEMBER(operator+, UPLUS)
EQUATION_LANGUAGE_UNARY_MEMBER(operator-, UMINUS)
EQUATION_LANGUAGE_UNARY_MEMBER(sqrt, SQRT)
EQUATION_LANGUAGE_UNARY_MEMBER(exp, EXP)
EQUATION_LANGUAGE_UNARY_MEMBER(log, LOG)
EQUATION_LANGUAGE_UNARY_MEMBER(log10, LOG10)
EQUATION_LANGUAGE_UNARY_MEMBER(sin, SIN)
EQUATION_LANGUAGE_UNARY_MEMBER(cos, COS)
EQUATION_LANGUAGE_UNARY_MEMBER(tan, TAN)
EQUATION_LANGUAGE_UNARY_MEMBER(asin, ASIN)
EQUATION_LANGUAGE_UNARY_MEMBER(acos, ACOS)
EQUATION_LANGUAGE_UNARY_MEMBER(atan, ATAN)
EQUATION_LANGUAGE_UNARY_MEMBER(sinh, SINH)
EQUATION_LANGUAGE_UNARY_MEMBER(cosh, COSH)
EQUATION_LANGUAGE_UNARY_MEMBER(tanh, TANH)
EQUATION_LANGUAGE_UNARY_MEMBER(abs, ABS)
EQUATION_LANGUAGE_UNARY_MEMBER(sign, SIGN)
EQUATION_LANGUAGE_UNARY_MEMBER(neabs, NEABS)
EQUATION_LANGUAGE_UNARY_MEMBER(nesign, NESIGN)
EQUATION_LANGUAGE_UNARY_MEMBER(transpose, TRANSPOSE)
EQUATION_LANGUAGE_UNARY_MEMBER(ctranspose, CTRANSPOSE)
EQUATION_LANGUAGE_UNARY_MEMBER(operator~, NOT)
EQUATION_LANGUAGE_UNARY_MEMBER(any, ANY)
EQUATION_LANGUAGE_UNARY_MEMBER(all, ALL)
EQUATION_LANGUAGE_UNARY_MEMBER(der, DER)
EQUATION_LANGUAGE_UNARY_MEMBER(affine, AFFINE)
EQUATION_LANGUAGE_UNARY_MEMBER(linear, LINEAR)

#undef EQUATION_LANGUAGE_UNARY_MEMBER

}  // namespace equation_language
