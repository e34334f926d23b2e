// Emission of values as IR constants and variables.
#include <climits>
#include <string>

#include "datamgr/Context.hpp"
#include "datamgr/DataIrInfo.hpp"
#include "datamgr/Value.hpp"
#include "ir/Expression.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"

namespace data_manager {

namespace {

// Wraps one element in a constant expression; bytes must point at an element of the given type.
pmir::Expression constant(pmir::Context const& context, pmu::DataTypeId::Type type,
                          void const* bytes) {
    pmir::Constant* node = pmir::Constant::createScalarConstant(context, type, bytes);
    pmir::Expression expression(node);
    // The expression is built first, so the node stays referenced when the reference from its
    // creation is dropped here.
    node->releaseReference();
    return expression;
}

// A name that none of the function's input, output and local scopes holds, since
// Function::operator() looks a name up in all three.
pmu::string freeName(pmir::Function const& function, pmu::string const& base) {
    // The bare base is tried first, then numbered forms: with "value" and "value1" taken, the
    // result is "value2".
    for (unsigned long k = 0;; ++k) {
        pmu::string candidate = k == 0 ? base : base + pmu::string(std::to_string(k));
        if (!function.lookupScopeItem(candidate)) return candidate;
    }
}

}  // namespace

// A scalar becomes a constant in place. Anything else becomes a new local variable of the
// function, filled by one assignment per element, and the result refers to that variable. With a
// zero extent no assignment is made.
pmir::Expression Value::getIr(DataIrInfo& info) const {
    unsigned char const* data = static_cast<unsigned char const*>(getGenericValue());
    pmu::DataTypeId::Type type = getDataType();
    pmu::Dimension const& dimension = getDimension();
    pmir::Function& function = info.getFunction();
    pmir::Context const& context = function.getContext();
    if (dimension.isScalar()) return constant(context, type, data);

    // The element indices below are cast to int, so both extents must fit in one.
    if (dimension.m() > static_cast<unsigned long>(INT_MAX) ||
        dimension.n() > static_cast<unsigned long>(INT_MAX))
        getContext().error("data_manager:ir:ValueTooLarge", std::to_string(dimension.m()),
                           std::to_string(dimension.n()), "", "");

    // The value's own name is used if it is a valid identifier.
    pmu::string base = "value";
    if (fAttributes && !fAttributes->getName().empty() &&
        context.isValidIdentifier(fAttributes->getName()))
        base = fAttributes->getName();
    pmir::Variable& variable = dynamic_cast<pmir::Variable&>(
        function.getFunctionScope(pmir::FunctionScopeType::LOCALS)
            .addGenericScopeItem(pmir::ScopeItemType::VARIABLE, freeName(function, base)));
    variable.setType(pmir::MatrixType(context, context.getBuiltinType(type), dimension));

    std::size_t size = pmu::get_type_size(type);
    // Emitted indices count from zero. computeIndex gives an element position, and size turns it
    // into a byte offset: position 3 of 8-byte elements starts at byte 24.
    for (unsigned long j = 0; j < dimension.n(); ++j) {
        for (unsigned long i = 0; i < dimension.m(); ++i) {
            pmir::Expression element =
                variable(pmir::Expression(context, static_cast<int>(i)),
                         pmir::Expression(context, static_cast<int>(j)));
            *element = constant(context, type, data + dimension.computeIndex(i, j) * size);
        }
    }
    return pmir::Expression(variable);
}

}  // namespace data_manager
