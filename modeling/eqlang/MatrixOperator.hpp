// The matrix operators by id: one process-wide table of operator objects, filled while the
// library loads, through which every operator member of Matrix applies.
#ifndef EQUATION_LANGUAGE_MATRIXOPERATOR_HPP
#define EQUATION_LANGUAGE_MATRIXOPERATOR_HPP

#include "coreutil/Allocate.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/Matrix.hpp"
#include "eqlang/MatrixOpId.hpp"

namespace equation_language {

// Operators hold no per-call state; every apply builds a new matrix in the operands' group.
class EQLANG_EXPORT MatrixBinaryOperator {
public:
    virtual Matrix apply(Matrix const& a, Matrix const& b) const = 0;
    virtual ~MatrixBinaryOperator();
};

class EQLANG_EXPORT MatrixUnaryOperator {
public:
    virtual Matrix apply(Matrix const& a) const = 0;
    virtual ~MatrixUnaryOperator();
};

class EQLANG_EXPORT MatrixOperatorManager : public pmu::AllocatorBase {
public:
    // The process-wide table, made on first use and never destroyed.
    static MatrixOperatorManager& get();

    // Keep the first operator of an id: false, changing nothing, for null, an id out of
    // range or a filled slot. The table does not own the operators.
    bool registerUnaryOperator(UnaryMatrixOpId::Type id, MatrixUnaryOperator const* op);
    bool registerBinaryOperator(BinaryMatrixOpId::Type id, MatrixBinaryOperator const* op);

    // An id without an operator is asserted and gives a copy of the (left) operand.
    Matrix applyUnaryOperator(UnaryMatrixOpId::Type id, Matrix const& a) const;
    Matrix applyBinaryOperator(BinaryMatrixOpId::Type id, Matrix const& a, Matrix const& b) const;

private:
    MatrixOperatorManager() = default;
    // Asserts: the table lives until the process ends.
    ~MatrixOperatorManager();
    MatrixOperatorManager(MatrixOperatorManager const&) = delete;
    MatrixOperatorManager& operator=(MatrixOperatorManager const&) = delete;

    MatrixUnaryOperator const* fUnary[UnaryMatrixOpId::NUM_IDS] = {};
    MatrixBinaryOperator const* fBinary[BinaryMatrixOpId::NUM_IDS] = {};
};

}  // namespace equation_language

#endif
