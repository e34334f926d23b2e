// The numeric IR evaluator the derivative checks use.
#include <stdexcept>

#include "EqlangTestSupport.hpp"

namespace eqlang_test {

namespace {

// Computes the number an IR expression stands for by walking its tree recursively. evaluateIr
// reads the node's type tag, casts to the matching class and either returns a leaf, through
// constantValue for constants and lookup for variables, or evaluates the operands first and
// applies the operator to them. Everything is carried as double, truth values included, as 1.0 and
// 0.0. Whatever it cannot evaluate ends in a std::runtime_error, so a test fails visibly instead
// of comparing a made-up number.
double constantValue(pmir::Constant const& c) {
    void const* v = c.getGenericValue();
    switch (c.getDataType()) {
        case pmu::DataTypeId::LOGICAL: return *static_cast<unsigned char const*>(v);
        case pmu::DataTypeId::REAL: return *static_cast<double const*>(v);
        case pmu::DataTypeId::INTEGER: return *static_cast<int const*>(v);
        case pmu::DataTypeId::UINTEGER: return *static_cast<unsigned const*>(v);
        // Yields the code of the first character; a text starting with 'A' gives 65.
        case pmu::DataTypeId::STRING: return *static_cast<char const*>(v);
    }
    throw std::runtime_error("bad constant");
}

double lookup(std::map<std::string, double> const& values, std::string const& name) {
    auto it = values.find(name);
    // A missing name is an error and not 0, so a misspelt or forgotten input cannot pass as a
    // valid value.
    if (it == values.end()) throw std::runtime_error("no value for " + name);
    return it->second;
}

}  // namespace

double evaluateIr(pmir::Expression const& e, std::map<std::string, double> const& values) {
    pmir::ExpressionData const* node = e.getData();
    if (node == nullptr) throw std::runtime_error("empty expression");
    switch (node->getExpressionDataType()) {
        case pmir::ExpressionDataType::CONSTANT:
            return constantValue(static_cast<pmir::Constant const&>(*node));
        case pmir::ExpressionDataType::VARIABLE_REF:
            return lookup(values, static_cast<pmir::VariableRef const&>(*node).getVariable().getName().str());
        case pmir::ExpressionDataType::MATRIX_REF: {
            auto const& ref = static_cast<pmir::MatrixRef const&>(*node);
            auto const& var = static_cast<pmir::VariableRef const&>(*ref.getExpression().getData());
            // The index is itself an expression; its double result is cut to a whole number to
            // form the key. Index 2 of a variable u is looked up as "u(2)", so callers must enter
            // elements under that spelling.
            long const k = static_cast<long>(evaluateIr(ref.getIndex(0), values));
            return lookup(values, var.getVariable().getName().str() + "(" + std::to_string(k) + ")");
        }
        case pmir::ExpressionDataType::OPERATOR: {
            auto const& op = static_cast<pmir::Operator const&>(*node);
            double const a = evaluateIr(op.getOperand(0), values);
            // Unary operators get a placeholder 0.0 that their cases do not read. Both operands
            // are evaluated before the switch, so AND and OR do not short-circuit here: an unknown
            // name on the right throws even when the left side decides the result.
            double const b = op.getNumOperands() > 1 ? evaluateIr(op.getOperand(1), values) : 0.0;
            switch (op.getOp()) {
                case pmir::OpId::LOGICAL_NOT: return a == 0.0;
                case pmir::OpId::LOGICAL_AND: return a != 0.0 && b != 0.0;
                case pmir::OpId::LOGICAL_OR: return a != 0.0 || b != 0.0;
                case pmir::OpId::UNARY_MINUS: return -a;
                case pmir::OpId::ADD: return a + b;
                case pmir::OpId::MINUS: return a - b;
                case pmir::OpId::MULTIPLY: return a * b;
                // Follows IEEE arithmetic, so a zero divisor gives an infinity or NaN and no
                // exception.
                case pmir::OpId::DIVISION: return a / b;
                case pmir::OpId::LESS: return a < b;
                case pmir::OpId::GREATER: return a > b;
                case pmir::OpId::LESS_OR_EQUAL: return a <= b;
                case pmir::OpId::GREATER_OR_EQUAL: return a >= b;
                case pmir::OpId::EQUAL: return a == b;
                case pmir::OpId::NOT_EQUAL: return a != b;
                case pmir::OpId::SQRT: return std::sqrt(a);
                case pmir::OpId::EXP: return std::exp(a);
                case pmir::OpId::LOG: return std::log(a);
                case pmir::OpId::LOG10: return std::log10(a);
                case pmir::OpId::SIN: return std::sin(a);
                case pmir::OpId::COS: return std::cos(a);
                case pmir::OpId::TAN: return std::tan(a);
                case pmir::OpId::ASIN: return std::asin(a);
                case pmir::OpId::ACOS: return std::acos(a);
                case pmir::OpId::ATAN: return std::atan(a);
                case pmir::OpId::SINH: return std::sinh(a);
                case pmir::OpId::COSH: return std::cosh(a);
                case pmir::OpId::TANH: return std::tanh(a);
                // The difference of two truth values: -2.5 gives 0 - 1 = -1, while 0.0 and NaN
                // give 0.
                case pmir::OpId::SIGN: return (a > 0) - (a < 0);
                case pmir::OpId::ATAN2: return std::atan2(a, b);
                case pmir::OpId::POW: return std::pow(a, b);
            }
            // Reached by an operator without a case above; it falls through to the throw at the
            // end, like an unknown node type.
            break;
        }
        default:
            break;
    }
    throw std::runtime_error("unsupported IR node " + e.asString().str());
}

}  // namespace eqlang_test
