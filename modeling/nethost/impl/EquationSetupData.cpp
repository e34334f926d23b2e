// The set-up data of compiled equation libraries: the record "EqData" and the filling of it in
// "setup_eqn".
#include <cstdint>

#include "coreutil/pmu.h"
#include "datamgr/DataTypeRec.hpp"
#include "ircodegen/Cg.hpp"
#include "nethost/EquationModule.hpp"

namespace network_engine {

namespace {

// The number of elements of a dimension as generated code stores it; a count it cannot hold is
// an internal fault.
std::size_t elementCount(pmu::Dimension const& dimension) {
    // The first test catches the all-ones value, the second any count above INT32_MAX. The limit
    // matters because SetupEqnDataInit writes each element index as a signed 32-bit constant.
    std::size_t const n = dimension.getNumElements();
    if (n == ~static_cast<std::size_t>(0) || n > INT32_MAX) {
        pmu_assertion("a parameter of a known size that fits 32 bits", "nek_authoring/nek_setupeqndata", __LINE__);
        return 0;
    }
    return n;
}

}  // namespace

// Names that already start with "p_" are prefixed too, which keeps the mapping one to one. If int
// is reserved it becomes p_int, and a parameter named p_int becomes p_p_int, so the two fields
// cannot collide. A plain name such as k stays as it is.
pmu::string setupDataField(pmu::string const& parameter) {
    if (parameter.compare(0, 2, "p_") != 0 && cg_c_name_reserved(parameter.c_str()) == 0) return parameter;
    return "p_" + parameter;
}

void SetupEqnDataType::visit(pmu::string const& name, data_manager::DataTypeRec const& type) {
    CG::Type* element = pmir::Cg::mapType(fTypes, type.getDataType());
    CG::Type* field = element;
    // A parameter that is not scalar becomes one flat array: a 2 by 3 parameter gives a field of 6
    // elements.
    if (!type.getDimension().isScalar()) field = fTypes.matrixType(element, elementCount(type.getDimension()));
    // setupDataField returns a temporary, while fNames keeps only a pointer, so the text is first
    // stored in the context. fNames and fFieldTypes grow together, and the same index in both
    // describes one field.
    fNames.push_back(fTypes.ctx().string(setupDataField(name).c_str()));
    fFieldTypes.push_back(field);
}

// Without fields there is no record and the result is null, so a caller has to check before it
// makes a pointer type from it.
CG::Type* SetupEqnDataType::createRecord(CG::Scope& scope) const {
    if (fNames.empty()) return nullptr;
    return fTypes.recordType("EqData", "EqDataTag", fNames.data(), fFieldTypes.data(), fNames.size(), &scope);
}

// The external functions and the NULL constant are created once here and used again for each
// parameter visited.
SetupEqnDataInit::SetupEqnDataInit(CG::Fcn& function, CG::Var& info, CG::Var& data, CG::TypeFactory& types)
    : fFunction(function), fInfo(info), fData(data), fTypes(types), fNodes(function.cfg()),
      fConstants(*function.ctx().handle()), fLocals(function.localScope()) {
    fGetParameter = fConstants.untypedExternalFunction("ne_eqn_get_real_parameter", 2, 1, false);
    fGetLength = fConstants.untypedExternalFunction("ne_eqn_get_parameter_length", 2, 1, false);
    fWarn = fConstants.untypedExternalFunction("ne_eqn_warn_unset_parameter", 3, 0, true);
    fFree = fConstants.untypedExternalFunction("pmu_free", 1, 0, true);
    fNull = fConstants.signedInt32Const(0, "NULL");
}

SetupEqnDataInit::~SetupEqnDataInit() = default;

// k = ne_eqn_get_real_parameter(info, "k");
// if (k != NULL && ne_eqn_get_parameter_length(info, "k") == n) data->k = k[0] (or each element);
// else { pmu_free(data); ne_eqn_warn_unset_parameter(info, "k", n); }
// The last call raises the error that fails the set-up, so the record is freed before it.
void SetupEqnDataInit::visit(pmu::string const& name, data_manager::DataTypeRec const& type) {
    CG::Type* element = pmir::Cg::mapType(fTypes, type.getDataType());
    CG::Type* pointer = fTypes.pointerType(fTypes.readOnlyType(element));
    bool const scalar = type.getDimension().isScalar();
    // A scalar counts as one element, so the length test and the copying loop below serve both
    // cases.
    std::size_t const n = scalar ? 1 : elementCount(type.getDimension());
    CG::Var* local = fLocals.createVar(pointer, name.c_str());
    // This helper and the two below build a new expression on each call, so no node is used in two
    // places of the generated code.
    auto value = [&](CG::Var* v) { return fNodes.derefExpr(fNodes.varExpr(v), v->type()); };
    // The name reaches the C text as a string literal the emitter escapes.
    auto text = [&] { return fNodes.constExpr(fConstants.stringConst(name.c_str(), name.size(), nullptr)); };
    auto length = [&] { return fNodes.constExpr(fConstants.unsignedInt32Const(static_cast<uint32_t>(n))); };

    CG::Expr* getArgs[] = {value(&fInfo), text()};
    CG::Expr* get = fNodes.callExpr(fNodes.constExpr(fGetParameter), getArgs, 2, pointer);
    // The assignment is appended before the guard is built into the body, because the guard and
    // the copies read this local.
    fFunction.cfg().body().append(fNodes.exprStmt(fNodes.assignExpr(fNodes.varExpr(local), get)));

    CG::Expr* lengthArgs[] = {value(&fInfo), text()};
    CG::Expr* given = fNodes.callExpr(fNodes.constExpr(fGetLength), lengthArgs, 2, fTypes.unsignedInt32Type());
    CG::Expr* present = fNodes.binaryExpr(CG::BinaryOp::NotEqual, value(local), fNodes.constExpr(fNull),
                                          fTypes.boolType());
    CG::Expr* sameLength = fNodes.binaryExpr(CG::BinaryOp::Equal, given, length(), fTypes.boolType());
    CG::Expr* guard = fNodes.binaryExpr(CG::BinaryOp::And, present, sameLength, fTypes.boolType());

    pmir::MemPoolManager pool(*fFunction.ctx().handle());
    CG::RegionFactory regions(fNodes, pool.getPool());
    CG::Region* copies = regions.emptyRegion();
    // The loop runs here and not in the generated code, which gets one assignment for each
    // element. For a parameter k with 3 elements these are data->k[0] = k[0], data->k[1] = k[1]
    // and data->k[2] = k[2].
    for (std::size_t k = 0; k < n; ++k) {
        CG::Expr* index = fNodes.constExpr(fConstants.signedInt32Const(static_cast<int32_t>(k)));
        CG::Expr* from = fNodes.derefExpr(
            fNodes.binaryExpr(CG::BinaryOp::PointerOffset, value(local), index, fTypes.pointerType(element)), element);
        // The field name must go through setupDataField, as it did when the record type was made;
        // otherwise a renamed parameter would not be found in the record.
        CG::Expr* field = fNodes.memberExpr(value(&fData), setupDataField(name).c_str());
        // A scalar field is assigned directly. An array field needs the place of element k, with
        // the same flat index that is used to read the source.
        CG::Expr* to = scalar ? field
                              : fNodes.elementPlaceExpr(
                                    field, fNodes.constExpr(fConstants.signedInt32Const(static_cast<int32_t>(k))));
        copies->concat(regions.basicBlock(fNodes.exprStmt(fNodes.assignExpr(to, from))));
    }
    CG::Expr* freeArgs[] = {value(&fData)};
    CG::Expr* warnArgs[] = {value(&fInfo), text(), length()};
    CG::Region* warning =
        regions.basicBlock(fNodes.exprStmt(fNodes.callExpr(fNodes.constExpr(fFree), freeArgs, 1, fTypes.voidType())));
    warning->concat(
        regions.basicBlock(fNodes.exprStmt(fNodes.callExpr(fNodes.constExpr(fWarn), warnArgs, 3, fTypes.voidType()))));
    // Inserting at the end edge puts the test after the assignment of the local. The parameters
    // are therefore fetched and checked one after another, in the order in which they are visited.
    fFunction.cfg().insert(fFunction.cfg().endEdge(), regions.ifRegion(guard, copies, warning));
}

}  // namespace network_engine
