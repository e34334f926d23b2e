// Host functions that code translated from language files calls: "pm_value" (a value with
// its unit, or the labels of a case, as a cell of its arguments) and "dnv_equation" (one
// equation of an equation function: the residual of left == right, made a number by dividing
// it by its unit, so that rows of different units can be joined into the function's result).
#include "Builtin.hpp"
#include "Calls.hpp"
#include "Operators.hpp"

namespace interpi {
namespace lang {

namespace {

const bool registered = [] {
    addValueBuiltin("pm_value", [](const Values& args, int) {
        cxArray* cell = cxCreateCellMatrix(1, args.size());
        Value v = Value::adopt(cell);
        for (std::size_t k = 0; k < args.size(); ++k) cxSetCell(cell, k, cxDuplicateArray(args[k].get()));
        return Values{v};
    });
    addValueBuiltin("dnv_equation", [](const Values& args, int) {
        checkArgs("dnv_equation", args, 2, 2);
        Values residual;
        // Equations run over the class of their variables; plain numbers are their own residual.
        if (!dispatchToObjects("eqn", args, residual)) return Values{binaryOp(Op::Minus, args[0], args[1])};
        Values unit;
        if (!dispatchToObjects("unit", {residual.at(0)}, unit) || unit.empty())
            fail("Corvex:interp:dnv_equation:NoUnit", "The residual of an equation has no unit.");
        const Value inverse = Value::adopt([&] {
            cxArray* c = cxCreateCellMatrix(1, 2);
            cxSetCell(c, 0, cxCreateDoubleScalar(1));
            cxSetCell(c, 1, cxCreateString(("1/(" + textOrEmpty(unit[0].get()) + ")").c_str()));
            return c;
        }());
        Values number;
        if (!dispatchToObjects("times", {residual[0], inverse}, number) || number.empty())
            fail("Corvex:interp:dnv_equation:NoProduct", "The residual of an equation cannot be made a number.");
        return number;
    });
    return true;
}();

}  // namespace

}  // namespace lang
}  // namespace interpi
