// The IR of custom equation groups: one CustomEquationMethodCall per method call, typed by the
// method's result, and its code-generation builder.
#include "nethost/CustomEquationMethodCall.hpp"

#include <limits>

#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "ir/Scope.hpp"
#include "nethost/CustomEquationManager.hpp"

namespace network_engine {

namespace {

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
        fData.addValue(*value);
    }

private:
    CustomEquationData& fData;
    EquationGroupIrInfo& fInfo;
};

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
    CustomEquationInfo const& declaration = mManager.getInfo();
    pmu::Dimension const size(r.perInput ? declaration.getNumInputs() : 1, 1);
    int32_t index = 0;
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
    pmu::Dimension const size(mManager.getRtlInfo()->mGroupMethodSizes[id], 1);
    return wrap(new CustomEquationMethodCall(r.type, size, -1, r.name, "ne_rtl_call_group_method",
                                             "NeEqGroupMethodOutput", mManager.getInfo(), info));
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
    mArguments.push_back(irInfo.getModesIr());
    for (std::size_t i = 0; i < n; ++i) mArguments.push_back(irInfo.getVariableIr(i));
}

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
    for (pmir::Expression const& argument : other.mArguments) mArguments.push_back(argument.clone(target));
}

CustomEquationMethodCall::~CustomEquationMethodCall() {
    mArguments.clear();
    delete mCgBuilder;
    delete mType;
    delete mData;
}

pmu::string CustomEquationMethodCall::asString() const {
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
    if (!(*mData == *other.mData) || !mType->isEquivalent(*other.mType) ||
        mEquationIndex != other.mEquationIndex || mMethodName != other.mMethodName ||
        mCallName != other.mCallName || mArguments.size() != other.mArguments.size())
        return false;
    for (std::size_t i = 0; i < mArguments.size(); ++i)
        if (!mArguments[i].isEquivalent(other.mArguments[i])) return false;
    return true;
}

CustomEquationCgBuilder::~CustomEquationCgBuilder() = default;

CG::Region* CustomEquationCgBuilder::build(CG::RegionFactory&, CG::NodeFactory&, CG::TypeFactory&,
                                           pmu::vector<CG::Expr*> const&, CG::Expr*) {
    throw pmu::MessageException("network_engine:custom_equation:CodeGenerationNotBuilt",
                                mNode.getData().getName(), "", "", "");
}

}  // namespace network_engine
