// IR modules as host-array documents: a tree of 1 x N cell arrays, char arrays and numeric
// arrays that can be held and stored in the host and read back into an IR context.
//
// Every node is a cell whose first cell is its kind name. A scope item is {kind, name, serial
// (1 x 1 uint64), payload}: a module's payload its scope, a variable's its type, a function's
// {inputs, outputs, locals, statements}. A scope and a statement list are cells of their nodes
// in order (auto-generated statements are left out). Types, statements and expressions are
// {kind, payload}:
//   "BuiltinType" {"REAL"}, "FunctionSignature" {inputs, outputs}, "MatrixType" {(rows, columns)
//   uint64 pair, element type};
//   "AssignmentStatement" {left, right}, "IfStatement" {condition, then-list, else-list};
//   "Constant" {1 x 1 logical, double, int32, uint32 or char value}, "VariableRef" {serial},
//   "Operator" {name ("NOT" ... "POW"), operands...}, "FunctionRef" {serial}, "FunctionCall"
//   {callee, arguments...}, "MatrixRef" {matrix, row, column}, "SubMatrix" {matrix, (first,
//   last) pair}.
// A serial refers to an item written before it, or to the function whose body holds it.
#ifndef PMIR_CX_HPP
#define PMIR_CX_HPP

#include "corvex/cx.h"
#include "hostctx/irhost/IrHostExport.hpp"
#include "ir/Context.hpp"
#include "ir/Scope.hpp"

namespace pmir {

class IRHOST_EXPORT Cx {
public:
    // The document of the module, owned by the caller. An expression the format cannot hold
    // (a custom node, an empty expression) fails with "pmir:cx:UnwritableExpression".
    static cxArray* serialize(Module const& module);
    // Reads a document into the context's global scope and returns the new module, which
    // belongs to that scope. Every node is checked: a document outside the format fails with a
    // "pmir:cx:" error (or "pmc:cx:StringValueExpected" for a name that is not text), a scope
    // error of the IR (a module of that name already there) with its "pmir:scope:" error.
    // Items read before a failure stay where they were added.
    static Module* deserialize(Context& context, cxArray const* document);

    Cx() = delete;
};

}  // namespace pmir

#endif
