// The argument call records of generated equation-library functions.
#include "nethost/ArgumentCallRec.hpp"
#include "nethost/EquationModule.hpp"

#include "coreutil/pmu.h"

namespace network_engine {

// The node factory builds into the function's graph and the variable factory into its local scope.
// The record owns these two and deletes them; the type factory is held by reference and must
// outlive the record.
ArgumentCallRec::ArgumentCallRec(CG::Fcn& function, CG::TypeFactory& types)
    : mContext(function.ctx()), mNodeFactory(new CG::NodeFactory(function.cfg())),
      mVarFactory(new CG::VarFactory(function.localScope())), mTypeFactory(types) {}

ArgumentCallRec::~ArgumentCallRec() {
    delete mNodeFactory;
    delete mVarFactory;
}

// ---- the full record

ArgumentCallRecFull::ArgumentCallRecFull(CG::Fcn& function, CG::Var& input, CG::Type* dataType,
                                         CG::TypeFactory& types)
    : ArgumentCallRec(function, types), mInput(&input), mEqnData(nullptr), mIn(nullptr),
      mMode(nullptr) {
    // Without a data type there is no _eqnData local and mEqnData stays null, so parameterValue
    // must not be called on such a record.
    if (dataType) mEqnData = accessorLocal("_eqnData", dataType, "ne_eq_input_get_data");
    // Each accessorLocal call appends its assignment to the function body at once. The record must
    // therefore be made before any statement that reads these locals is appended.
    mIn = accessorLocal("_in", types.pointerType(types.readOnlyType(types.doubleType())),
                        "ne_eq_input_get_input_vector");
    mMode = accessorLocal("_mode", types.pointerType(types.readOnlyType(types.signedInt32Type())),
                          "ne_eq_input_get_mode_vector");
}

ArgumentCallRecFull::~ArgumentCallRecFull() = default;

// varExpr names the variable's place; the dereference with the variable's own type reads the value
// stored there.
CG::Expr* ArgumentCallRecFull::valueOf(CG::Var* variable) {
    return mNodeFactory->derefExpr(mNodeFactory->varExpr(variable), variable->type());
}

// Emits a local and its assignment, in effect "_in = ne_eq_input_get_input_vector(input);", and
// returns the local so that later expressions can read it.
CG::Var* ArgumentCallRecFull::accessorLocal(char const* name, CG::Type* type,
                                            char const* accessor) {
    CG::Var* local = mVarFactory->createVar(type, name);
    CG::Fcn* function =
        CG::ConstFactory(*mContext.handle()).untypedExternalFunction(accessor, 1, 1, false);
    CG::Expr* argument = valueOf(mInput);
    CG::Expr* call = mNodeFactory->callExpr(mNodeFactory->constExpr(function), &argument, 1, type);
    CG::Expr* assignment = mNodeFactory->assignExpr(mNodeFactory->varExpr(local), call);
    mNodeFactory->cfg().body().append(mNodeFactory->exprStmt(assignment));
    return local;
}

// Emits a read of one field through the _eqnData pointer. The field name comes from
// setupDataField, as in the partial record, so both kinds of function address a parameter by the
// same name.
CG::Expr* ArgumentCallRecFull::parameterValue(pmu::string const& name) {
    return mNodeFactory->derefExpr(mNodeFactory->memberExpr(valueOf(mEqnData), setupDataField(name).c_str()));
}

// The form of the result depends on the size: with index 4, a 1 x 1 input gives the value at _in +
// 4, while a 3 x 1 input gives that address as a pointer to read-only double.
CG::Expr* ArgumentCallRecFull::inputValue(std::size_t index, pmu::Dimension const& size) {
    CG::Type* real = mTypeFactory.doubleType();
    // The offset is a signed 32-bit constant in the generated code, so the index must fit that
    // range.
    CG::Const* offset =
        CG::ConstFactory(*mContext.handle()).signedInt32Const(static_cast<int32_t>(index));
    CG::Expr* place =
        mNodeFactory->binaryExpr(CG::BinaryOp::PointerOffset, valueOf(mIn),
                                 mNodeFactory->constExpr(offset), mTypeFactory.pointerType(real));
    if (size.getNumElements() == 1) return mNodeFactory->derefExpr(place, real);
    return mNodeFactory->castExpr(place, mTypeFactory.pointerType(mTypeFactory.readOnlyType(real)));
}

CG::Expr* ArgumentCallRecFull::modeVector() { return valueOf(mMode); }

// ---- the partial record

ArgumentCallRecPartial::ArgumentCallRecPartial(uint32_t level, CG::Fcn& function, CG::Var& data,
                                               CG::TypeFactory& types)
    : ArgumentCallRec(function, types), mLevel(level), mData(&data) {}

ArgumentCallRecPartial::~ArgumentCallRecPartial() = default;

// Here the variable passed in already holds the record pointer, so no accessor call or local is
// emitted.
CG::Expr* ArgumentCallRecPartial::parameterValue(pmu::string const& name) {
    CG::Expr* record = mNodeFactory->derefExpr(mNodeFactory->varExpr(mData), mData->type());
    return mNodeFactory->derefExpr(mNodeFactory->memberExpr(record, setupDataField(name).c_str()));
}

// A partial record knows just the setup data, not the input vector. Asking it for an input is a
// caller's error and raises the assertion; the null return completes the signature.
CG::Expr* ArgumentCallRecPartial::inputValue(std::size_t, pmu::Dimension const&) {
    pmu_assertion("shouldn't get here", "nek_authoring/nek_argumentcallrecpartial", 85);
    return nullptr;
}

// The mode vector is out of reach for the same reason as the inputs.
CG::Expr* ArgumentCallRecPartial::modeVector() {
    pmu_assertion("shouldn't get here", "nek_authoring/nek_argumentcallrecpartial", 91);
    return nullptr;
}

}  // namespace network_engine
