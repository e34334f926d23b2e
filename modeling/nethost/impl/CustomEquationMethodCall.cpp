// The IR of custom equation groups: one CustomEquationMethodCall per method call, typed by the
// method's result, and its code-generation builder.
#include "nethost/CustomEquationMethodCall.hpp"

#include <limits>
#include <memory>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "corvex/cx.h"
#include "ir/Scope.hpp"
#include "ircodegen/ArrayInitializer.hpp"
#include "ircodegen/Cg.hpp"

namespace network_engine {

namespace {

// Represents calls to a custom block's run-time methods as IR nodes and generates the code for
// them. The group builder takes a method's result type from the tables, works out its size and
// wraps a CustomEquationMethodCall, which owns the block's parameter data and its argument
// expressions. During code generation the node's builder registers that data with the current
// CustomEquationDataManager, which must have been set before, and emits a call that fetches
// methods and data by the number the registration returned. The data arrays and size arrays are
// emitted separately, as numbered variables.
struct MethodResult {
    char const* name;
    pmu::DataTypeId::Type type;
    bool perInput;  // n x 1 with n the declared inputs, else 1 x 1
};

// By NeEqMethodIdTag.
MethodResult const kMethodResults[NE_EQ_NUM_METHODS] = {
    {"NE_EQ_M1", pmu::DataTypeId::REAL, false},       {"NE_EQ_M2", pmu::DataTypeId::REAL, false},
    {"NE_EQ_DM2_P", pmu::DataTypeId::LOGICAL, true},  {"NE_EQ_DM2", pmu::DataTypeId::REAL, true},
    {"NE_EQ_F", pmu::DataTypeId::REAL, false},        {"NE_EQ_VMF", pmu::DataTypeId::LOGICAL, false},
    {"NE_EQ_VMM2", pmu::DataTypeId::LOGICAL, false},  {"NE_EQ_DF_P", pmu::DataTypeId::LOGICAL, true},
    {"NE_EQ_DF", pmu::DataTypeId::REAL, true},
};

// By NeEqGroupMethodIdTag; s x 1 with s the block's size of the method.
MethodResult const kGroupMethodResults[NE_EQ_GROUP_NUM_METHODS] = {
    {"NE_EQ_GROUP_ZC", pmu::DataTypeId::REAL, false},
    {"NE_EQ_GROUP_MODE", pmu::DataTypeId::INTEGER, false},
    {"NE_EQ_GROUP_CACHE", pmu::DataTypeId::REAL, false},
    {"NE_EQ_GROUP_UPDATE", pmu::DataTypeId::REAL, false},
};

// Copies of the element's parameter values by the declared names, in order.
class SetupEntryParameterValues : public CustomEquationParameterVisitor {
public:
    SetupEntryParameterValues(CustomEquationData& data, EquationGroupIrInfo& info)
        : fData(data), fInfo(info) {}
    void visit(pmu::string const& name) override {
        data_manager::Value const* value = fInfo.getParameter(name);
        // Every name resolved when the group was set up; the element's data cannot lose one.
        if (!value)
            fInfo.getFunction()->getContext().error("network_engine:custom_equation:UnresolvedParameter",
                                                    name, "", "", "");
        // Values are added in the order of the declaration, and that order becomes the position of
        // each parameter in the generated data and size arrays.
        fData.addValue(*value);
    }

private:
    CustomEquationData& fData;
    EquationGroupIrInfo& fInfo;
};

// The expression holds its own reference to the node, so the one from creation is given up here;
// otherwise the node would never be freed.
pmir::Expression wrap(CustomEquationMethodCall* node) {
    pmir::Expression e(node);
    node->releaseReference();
    return e;
}

}  // namespace

CustomEquationGroupIrBuilder::~CustomEquationGroupIrBuilder() = default;

pmir::Expression CustomEquationGroupIrBuilder::getEquationMethodIr(std::size_t indexInGroup,
                                                                   NeEqMethodIdTag id,
                                                                   EquationGroupIrInfo& info) {
    MethodResult const& r = kMethodResults[id];
    CustomEquationInfo const& declaration = mDeclaration;
    // For a block declared with 9 inputs, NE_EQ_DF gives a 9 x 1 result with one entry per input,
    // while NE_EQ_F stays 1 x 1.
    pmu::Dimension const size(r.perInput ? declaration.getNumInputs() : 1, 1);
    int32_t index = 0;
    // The node keeps the index as int32_t and reads a negative one as a group call. A larger index
    // could turn negative in the cast, so it is reported instead of converted.
    if (indexInGroup > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        cxErrMsg(73);
    else
        index = static_cast<int32_t>(indexInGroup);
    return wrap(new CustomEquationMethodCall(r.type, size, index, r.name, "ne_rtl_call_method",
                                             "NeEqMethodOutput", declaration, info));
}

pmir::Expression CustomEquationGroupIrBuilder::getGroupMethodIr(NeEqGroupMethodIdTag id,
                                                                EquationGroupIrInfo& info) {
    MethodResult const& r = kGroupMethodResults[id];
    pmu::Dimension const size(mRtlInfo->mGroupMethodSizes[id], 1);
    // The index -1 marks a group call: the code generator then leaves the equation index out of
    // the argument list.
    return wrap(new CustomEquationMethodCall(r.type, size, -1, r.name, "ne_rtl_call_group_method",
                                             "NeEqGroupMethodOutput", mDeclaration, info));
}

CustomEquationMethodCall::CustomEquationMethodCall(pmu::DataTypeId::Type dataType,
                                                   pmu::Dimension const& dimension,
                                                   int32_t equationIndex,
                                                   pmu::string const& methodName,
                                                   pmu::string const& callName,
                                                   pmu::string const& outputTypeName,
                                                   CustomEquationInfo const& info,
                                                   EquationGroupIrInfo& irInfo)
    : CustomExpressionDataShim(irInfo.getFunction()->getContext()),
      mData(new CustomEquationData(info.getName(), irInfo.getGroupIndex())),
      mDataType(dataType),
      mDimension(dimension),
      mEquationIndex(equationIndex),
      mMethodName(methodName),
      mCallName(callName),
      mOutputTypeName(outputTypeName),
      mType(nullptr),
      mCgBuilder(nullptr) {
    SetupEntryParameterValues values(*mData, irInfo);
    // The visitor raises an error for an unresolved name. A constructor that throws does not get
    // its destructor run, so mData, a raw pointer, has to be deleted here.
    try {
        info.visitParameters(values);
    } catch (...) {
        delete mData;
        throw;
    }
    pmir::Context const& context = getContext();
    mType = new pmir::MatrixType(context, context.getBuiltinType(dataType), dimension);
    mCgBuilder = new CustomEquationCgBuilder(*this);
    std::size_t const n = info.getNumInputs();
    mArguments.reserve(n + 1);
    // The modes come first and input i follows at position i + 1, so two inputs make three
    // arguments. The code generator relies on this layout when it splits its operands.
    mArguments.push_back(irInfo.getModesIr());
    for (std::size_t i = 0; i < n; ++i) mArguments.push_back(irInfo.getVariableIr(i));
}

// Makes an independent copy for another function: the data is duplicated, the type is cloned into
// the target's context, and a new code-generation builder is made because a builder refers to the
// node it was created for.
CustomEquationMethodCall::CustomEquationMethodCall(CustomEquationMethodCall const& other,
                                                   pmir::Function const& target)
    : CustomExpressionDataShim(target.getContext()),
      mData(new CustomEquationData(*other.mData)),
      mDataType(other.mDataType),
      mDimension(other.mDimension),
      mEquationIndex(other.mEquationIndex),
      mMethodName(other.mMethodName),
      mCallName(other.mCallName),
      mOutputTypeName(other.mOutputTypeName),
      mType(other.mType->clone(target.getContext())),
      mCgBuilder(new CustomEquationCgBuilder(*this)) {
    mArguments.reserve(other.mArguments.size());
    // Arguments are cloned rather than shared, since they have to belong to the target function
    // like the node itself.
    for (pmir::Expression const& argument : other.mArguments) mArguments.push_back(argument.clone(target));
}

CustomEquationMethodCall::~CustomEquationMethodCall() {
    // Members are destroyed only after this body, so without the explicit clear the arguments
    // would outlive the builder, type and data deleted below.
    mArguments.clear();
    delete mCgBuilder;
    delete mType;
    delete mData;
}

pmu::string CustomEquationMethodCall::asString() const {
    // The text holds the call name and arguments but neither the method name nor the equation
    // index. NE_EQ_M1 and NE_EQ_M2 with the same arguments print alike, so equality has to be
    // decided by isEquivalentTo.
    pmu::string text = mCallName + "(";
    for (std::size_t i = 0; i < mArguments.size(); ++i) {
        if (i) text += ",";
        text += mArguments[i].asString();
    }
    return text + ")";
}

pmir::ExpressionData* CustomEquationMethodCall::clone(pmir::Function const& target) const {
    return new CustomEquationMethodCall(*this, target);
}

bool CustomEquationMethodCall::isEquivalentTo(CustomEquationMethodCall const& other) const {
    // The output type name is not compared because the call name settles it: the builders above
    // pair each call name with one output type. Comparing the argument counts here lets the loop
    // below index both lists with one counter.
    if (!(*mData == *other.mData) || !mType->isEquivalent(*other.mType) ||
        mEquationIndex != other.mEquationIndex || mMethodName != other.mMethodName ||
        mCallName != other.mCallName || mArguments.size() != other.mArguments.size())
        return false;
    for (std::size_t i = 0; i < mArguments.size(); ++i)
        if (!mArguments[i].isEquivalent(other.mArguments[i])) return false;
    return true;
}

// ---- Generated code ---------------------------------------------------------------------

namespace {

// Not owned: setCurrent and clearCurrent replace the pointer without deleting anything. It must be
// set while build runs, and the manager has to live until it is cleared.
CustomEquationDataManager* gCurrentManager = nullptr;

// A name made from the format and the indices, in a 64-byte buffer as the module's names are.
pmu::string indexedName(char const* format, int i, int j = 0) {
    // The longest name used here, _custom_data_%d_%d, needs at most 36 characters with 32-bit
    // integers, so it fits. Formats with one place ignore j.
    char buffer[64];
    pmu_snprintf(buffer, sizeof buffer, format, i, j);
    return pmu::string(buffer);
}

}  // namespace

CustomEquationDataManager::~CustomEquationDataManager() = default;

void CustomEquationDataManager::setCurrent(CustomEquationDataManager* manager) { gCurrentManager = manager; }
void CustomEquationDataManager::clearCurrent() { gCurrentManager = nullptr; }
bool CustomEquationDataManager::hasCurrent() { return gCurrentManager != nullptr; }
CustomEquationDataManager* CustomEquationDataManager::getCurrent() { return gCurrentManager; }
pmu::string CustomEquationDataManager::getMethodsAccessorName() { return pmu::string("_get_methods"); }
pmu::string CustomEquationDataManager::getDataAccessorName() { return pmu::string("_get_data"); }

// Emits two levels: one read-only array per parameter value, and an array of pointers to them.
// With i = 2 and two values, _custom_data_2_0 and _custom_data_2_1 are finished first and
// _custom_data_2 then points to both.
CG::Var* CustomEquationData::createDataArray(CG::VarFactory& vars, CG::NodeFactory& nodes, int i) const {
    CG_Ctx* ctx = nodes.ctx().handle();
    CG::TypeFactory types(*ctx);
    std::unique_ptr<pmir::DynamicArrayInitializer> pointers(pmir::DynamicArrayInitializer::create(
        vars, nodes, types.pointerType(types.readOnlyType(types.voidType())), indexedName("_custom_data_%d", i).c_str()));
    for (std::size_t j = 0; j < mValues.size(); ++j) {
        data_manager::Value const& value = mValues[j];
        // The element type follows each value. Only the parameters a block reads are required to
        // be REAL at set-up, so further declared ones may have another type.
        pmu::DataTypeId::Type const type = value.getDataType();
        std::unique_ptr<pmir::StaticArrayInitializer> elements(pmir::StaticArrayInitializer::create(
            vars, ctx, types.readOnlyType(pmir::Cg::mapType(types, type)),
            indexedName("_custom_data_%d_%d", i, static_cast<int>(j)).c_str()));
        std::size_t const size = pmu::get_type_size(type);
        auto const* bytes = static_cast<unsigned char const*>(value.getGenericValue());
        std::size_t const n = value.getDimension().getNumElements();
        // Elements lie one after another, so with 8-byte doubles element 3 starts at byte 24. A
        // value without data adds no elements, but its array is still created, which keeps later
        // pointers at their positions.
        for (std::size_t k = 0; bytes && k < n; ++k) elements->add(bytes + k * size);
        pointers->add(elements->finish());
    }
    return pointers->finish();
}

// Runs parallel to the pointer array: entry j is the number of elements, not bytes, of parameter
// j. Values with 5, 5 and 1 elements give 5, 5, 1.
CG::Var* CustomEquationData::createSizeArray(CG::VarFactory& vars, CG::NodeFactory& nodes, int i) const {
    CG_Ctx* ctx = nodes.ctx().handle();
    CG::TypeFactory types(*ctx);
    std::unique_ptr<pmir::StaticArrayInitializer> sizes(pmir::StaticArrayInitializer::create(
        vars, ctx, types.unsignedInt32Type(), indexedName("_custom_data_size_%d", i).c_str()));
    for (data_manager::Value const& value : mValues) {
        uint32_t const n = static_cast<uint32_t>(value.getDimension().getNumElements());
        sizes->add(&n);
    }
    return sizes->finish();
}

CustomEquationCgBuilder::~CustomEquationCgBuilder() = default;

// Emits three steps in order: the input operands are copied into a local array, the run-time
// function is called, and a single-element result is copied from a temporary to its destination.
// Operand 0 is the modes expression and the rest are the inputs.
CG::Region* CustomEquationCgBuilder::build(CG::RegionFactory& regions, CG::NodeFactory& nodes, CG::TypeFactory& types,
                                           pmu::vector<CG::Expr*> const& operands, CG::Expr* result) {
    CustomEquationDataManager* manager = CustomEquationDataManager::getCurrent();
    // Without a manager there is no number under which the generated code could find its methods
    // and data, so generation stops here.
    if (!manager)
        throw pmu::MessageException("network_engine:custom_equation:NoDataManager", mNode.getData().getName(), "",
                                    "", "");
    CG::Ctx& ctx = nodes.ctx();
    CG::ConstFactory consts(*ctx.handle());
    CG::VarFactory locals(nodes.cfg().fcn()->localScope());
    bool const perEquation = mNode.getEquationIndex() >= 0;
    // The test for an empty list keeps the unsigned subtraction from wrapping to a huge input
    // count.
    std::size_t const numInputs = operands.empty() ? 0 : operands.size() - 1;

    CG::Var* inputs = locals.createVar(types.matrixType(types.doubleType(), numInputs), nullptr);
    CG::Type* outputPointer =
        types.pointerType(types.namedType(ctx.string(mNode.getOutputTypeName().c_str()), types.voidType()));
    // The element count decides, not the kind of method, so a group method of size 1 also goes
    // through the temporary. Larger results are written by the call straight into the destination,
    // starting at element 0.
    bool const scalar = mNode.getDimension().getNumElements() == 1;
    CG::Var* temporary = nullptr;
    CG::Expr* output;
    if (scalar) {
        temporary = locals.createVar(pmir::Cg::mapType(types, mNode.getDataType()), nullptr);
        output = nodes.castExpr(nodes.varExpr(temporary), outputPointer);
    } else {
        output = nodes.castExpr(nodes.elementPlaceExpr(result, nodes.constExpr(consts.signedInt32Const(0))),
                                outputPointer);
    }

    CG::Region* code = regions.emptyRegion();
    for (std::size_t i = 1; i < operands.size(); ++i) {
        // Operand 0 is skipped, so everything shifts down by one: with 9 inputs, operands 1 to 9
        // fill elements 0 to 8.
        CG::Expr* place = nodes.elementPlaceExpr(nodes.varExpr(inputs),
                                                 nodes.constExpr(consts.signedInt32Const(static_cast<int32_t>(i - 1))));
        code->concat(regions.basicBlock(nodes.exprStmt(nodes.assignExpr(place, operands[i]))));
    }

    // This number is written into the generated code as a constant for both accessors, so methods
    // and data must be stored under the same number.
    unsigned const k = manager->registerEquation(mNode.getData());

    CG::ConstFactory global(*ctx.handle(), &ctx.globalScope());
    // The count must match the arguments pushed below: methods, equation index, method tag,
    // inputs, modes, data and output make 7, and a group call without the equation index has 6.
    CG::Fcn* call = global.untypedExternalFunction(mNode.getCallName().c_str(), perEquation ? 7 : 6, 0, true);
    CG::Fcn* getMethods =
        global.untypedExternalFunction(CustomEquationDataManager::getMethodsAccessorName().c_str(), 1, 1, true);
    CG::Fcn* getData =
        global.untypedExternalFunction(CustomEquationDataManager::getDataAccessorName().c_str(), 1, 1, true);
    // Builds a fresh index constant and call on every use, so the two accessor calls share no
    // expression nodes.
    auto accessor = [&](CG::Fcn* f) {
        CG::Expr* index = nodes.constExpr(consts.unsignedInt32Const(k));
        return nodes.callExpr(nodes.constExpr(f), &index, 1, types.pointerType(types.voidType()));
    };
    pmu::vector<CG::Expr*> args;
    args.push_back(accessor(getMethods));
    if (perEquation) args.push_back(nodes.constExpr(consts.signedInt32Const(mNode.getEquationIndex())));
    // The numeric value passed is 0 for every method; the attached enumerator name is what tells
    // one method from another.
    args.push_back(nodes.constExpr(consts.signedInt32Const(0, ctx.string(mNode.getMethodName().c_str()))));
    args.push_back(nodes.derefExpr(nodes.varExpr(inputs)));
    args.push_back(operands.empty() ? nodes.constExpr(consts.signedInt32Const(0, "NULL")) : operands[0]);
    args.push_back(accessor(getData));
    args.push_back(output);
    code->concat(regions.basicBlock(
        nodes.exprStmt(nodes.callExpr(nodes.constExpr(call), args.data(), args.size(), types.voidType()))));

    // This copy has to come after the call, since the temporary holds no result before it.
    if (scalar) {
        CG::Expr* place = nodes.elementPlaceExpr(result, nodes.constExpr(consts.signedInt32Const(0)));
        code->concat(regions.basicBlock(nodes.exprStmt(nodes.assignExpr(place, nodes.derefExpr(nodes.varExpr(temporary))))));
    }
    return code;
}

}  // namespace network_engine
