// The IR of custom equations: the group IR builder of custom equation groups, and the IR node
// of one call of a run-time block's method, which records the method, its arguments (the
// group's modes, then its inputs), its result type and the block data generated code sets up.
#ifndef NETWORK_ENGINE_CUSTOMEQUATIONMETHODCALL_HPP
#define NETWORK_ENGINE_CUSTOMEQUATIONMETHODCALL_HPP

#include <cstdint>

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "datamgr/Value.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Type.hpp"
#include "ircodegen/CgBuilder.hpp"
#include "netkernel/system/Equation.hpp"
#include "netsolver/netrtl/NeRtlEqInfo.h"
#include "nethost/CustomEquationInfo.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class CustomEquationMethodCall;

class NETHOST_EXPORT CustomEquationGroupIrBuilder : public EquationGroupIrBuilder {
public:
    // The declaration and the block's descriptor of the groups' custom equation manager, which
    // owns the builder and both.
    CustomEquationGroupIrBuilder(CustomEquationInfo const& declaration, NeRtlEqInfo const* rtlInfo)
        : mDeclaration(declaration), mRtlInfo(rtlInfo) {}
    ~CustomEquationGroupIrBuilder() override;

    // A CustomEquationMethodCall of "ne_rtl_call_method"; an index above 2^31 - 1 is host
    // error 73 and taken as 0.
    pmir::Expression getEquationMethodIr(std::size_t indexInGroup, NeEqMethodIdTag id,
                                         EquationGroupIrInfo& info) override;
    // A CustomEquationMethodCall of "ne_rtl_call_group_method", equation index -1.
    pmir::Expression getGroupMethodIr(NeEqGroupMethodIdTag id, EquationGroupIrInfo& info) override;

private:
    CustomEquationInfo const& mDeclaration;
    NeRtlEqInfo const* mRtlInfo;
};

// What generated code needs of one custom group: the block's name, copies of the element's
// parameter values in the declaration's order, and the group's key. Records are equal when
// their keys are.
class NETHOST_EXPORT CustomEquationData : public pmu::AllocatorBase {
public:
    CustomEquationData(pmu::string const& name, uint64_t key) : mName(name), mKey(key) {}

    pmu::string const& getName() const { return mName; }
    pmu::vector<data_manager::Value> const& getValues() const { return mValues; }
    void addValue(data_manager::Value const& value) { mValues.push_back(value); }
    uint64_t getKey() const { return mKey; }
    bool operator==(CustomEquationData const& other) const { return mKey == other.mKey; }

    // The parameter values as constant arrays of the create function of a generated module
    // (vars and nodes on it), for the equation of index i in the module's table: one array
    // _custom_data_<i>_<j> per value j, of its elements in storage order, then the returned
    // _custom_data_<i> of pointers to them, filled by statements appended to the function.
    // Without values it is a pointer initialised to NULL.
    CG::Var* createDataArray(CG::VarFactory& vars, CG::NodeFactory& nodes, int i) const;
    // _custom_data_size_<i>: the values' element counts, unsigned 32-bit (NULL without values).
    CG::Var* createSizeArray(CG::VarFactory& vars, CG::NodeFactory& nodes, int i) const;

private:
    pmu::string mName;
    pmu::vector<data_manager::Value> mValues;
    uint64_t mKey;
};

// The table of the custom equations of the module being generated. Lowering a method call
// registers the call's record with the current manager and gets the equation's index in the
// table; the generated code reaches the block's descriptor and data through the placeholder
// calls _get_methods(index) and _get_data(index), which the module generator then rewrites.
// The current manager is one process-wide pointer (not owned, no lock): one generation at a
// time.
class NETHOST_EXPORT CustomEquationDataManager : public pmu::AllocatorBase {
public:
    virtual ~CustomEquationDataManager();
    // The index of the equation (records with equal keys share one).
    virtual unsigned registerEquation(CustomEquationData const& data) = 0;

    static void setCurrent(CustomEquationDataManager* manager);
    static void clearCurrent();
    static bool hasCurrent();
    static CustomEquationDataManager* getCurrent();

    // "_get_methods" and "_get_data".
    static pmu::string getMethodsAccessorName();
    static pmu::string getDataAccessorName();
};

// Lowers a method call into generated C; owned by its node.
class NETHOST_EXPORT CustomEquationCgBuilder : public pmir::CustomCgBuilder {
public:
    explicit CustomEquationCgBuilder(CustomEquationMethodCall const& node) : mNode(node) {}
    ~CustomEquationCgBuilder() override;

    // The call of the run-time library's dispatch function on the operands (the modes, then
    // the inputs), written into result: the inputs gathered into a local array, the output
    // through the address of a scalar temporary (a 1 x 1 result, then copied) or of element 0
    // of result. The equation is registered with the current data manager; with none set the
    // call cannot be placed in a module: "network_engine:custom_equation:NoDataManager" (the
    // block's name).
    CG::Region* build(CG::RegionFactory& regions, CG::NodeFactory& nodes, CG::TypeFactory& types,
                      pmu::vector<CG::Expr*> const& operands, CG::Expr* result) override;

private:
    CustomEquationMethodCall const& mNode;
};

class NETHOST_EXPORT CustomEquationMethodCall
    : public pmir::CustomExpressionDataShim<CustomEquationMethodCall> {
public:
    // A call in the IR context of the info's function: argument 0 the group's modes, argument
    // 1 + i the group's input i for each declared input; the parameter values and the key
    // from the info. An equation index of -1 marks a group method.
    CustomEquationMethodCall(pmu::DataTypeId::Type dataType, pmu::Dimension const& dimension,
                             int32_t equationIndex, pmu::string const& methodName,
                             pmu::string const& callName, pmu::string const& outputTypeName,
                             CustomEquationInfo const& info, EquationGroupIrInfo& irInfo);
    // A copy in the target function's context, its arguments cloned into the function.
    CustomEquationMethodCall(CustomEquationMethodCall const& other, pmir::Function const& target);
    ~CustomEquationMethodCall() override;

    // "<call name>(<argument>,<argument>,...)".
    pmu::string asString() const override;
    pmir::ExpressionData* clone(pmir::Function const& target) const override;
    pmir::Type const& getType() const override { return *mType; }
    unsigned long getNumOperands() const override { return mArguments.size(); }
    pmir::Expression getOperand(unsigned long i) const override { return mArguments[i]; }
    pmir::CustomCgBuilder* getCustomCgBuilder() const override { return mCgBuilder; }
    // The same key, an equivalent type, the same equation index, method and call names, and
    // pairwise equivalent arguments; parameter values are not compared.
    bool isEquivalentTo(CustomEquationMethodCall const& other) const;

    CustomEquationData const& getData() const { return *mData; }
    pmu::DataTypeId::Type getDataType() const { return mDataType; }
    pmu::Dimension const& getDimension() const { return mDimension; }
    int32_t getEquationIndex() const { return mEquationIndex; }
    pmu::string const& getMethodName() const { return mMethodName; }
    pmu::string const& getCallName() const { return mCallName; }
    pmu::string const& getOutputTypeName() const { return mOutputTypeName; }

private:
    CustomEquationData* mData;  // owned
    pmu::DataTypeId::Type mDataType;
    pmu::Dimension mDimension;
    int32_t mEquationIndex;
    pmu::string mMethodName;
    pmu::string mCallName;
    pmu::string mOutputTypeName;
    pmir::MatrixType* mType;              // owned
    CustomEquationCgBuilder* mCgBuilder;  // owned
    pmu::vector<pmir::Expression> mArguments;
};

}  // namespace network_engine

#endif
