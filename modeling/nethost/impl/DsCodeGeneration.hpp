// Inside the C module generation of a dynamic system: the arguments of the method IR functions
// and of the calls that reach them, the infos through which the kernel writes a method's IR,
// the visitors of a method's output fields, and the custom-equation table of the module.
#ifndef NETWORK_ENGINE_IMPL_DSCODEGENERATION_HPP
#define NETWORK_ENGINE_IMPL_DSCODEGENERATION_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/cg.hpp"
#include "datamgr/DataIrInfo.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "nethost/CustomEquationMethodCall.hpp"
#include "nethost/DsCgTypes.hpp"
#include "nethost/DynamicSystemCodeGenerator.hpp"

namespace network_engine {

class SystemInputIrInfoImpl;

// One argument of the method IR functions and of the calls of the method callbacks.
class MethodArgumentInfo : public pmu::AllocatorBase {
public:
    virtual ~MethodArgumentInfo();
    virtual bool isUsed() const = 0;
    virtual pmu::string getName() const = 0;
    // A new type, owned by the caller.
    virtual pmir::Type* createIrType(pmir::Context const& context) const = 0;
    // Records the argument's variable in the info; returns its index.
    virtual int setIrVariable(SystemInputIrInfoImpl& info, pmir::Variable& variable) const = 0;
    // What a method callback passes: extended is its _ds local, in its "in" input.
    virtual CG::Expr* createCallArgument(DsCgTypes const& types, CG::NodeFactory& nodes, CG::Var* extended,
                                         CG::Var* in) const = 0;
};

// A member of NeSystemInput (0 Q, 1 M, 2 T, 3 U, 4 V, 5 X, 6 D): a column of its length, of
// integers for the modes and reals for the others, passed as in->m<name>.mX.
class SystemInputArgumentInfo : public MethodArgumentInfo {
public:
    static int const kNumMembers = 7;
    SystemInputArgumentInfo(uint32_t index, uint64_t const (&lengths)[kNumMembers]);
    bool isUsed() const override;
    pmu::string getName() const override;
    pmir::Type* createIrType(pmir::Context const& context) const override;
    int setIrVariable(SystemInputIrInfoImpl& info, pmir::Variable& variable) const override;
    CG::Expr* createCallArgument(DsCgTypes const& types, CG::NodeFactory& nodes, CG::Var* extended,
                                 CG::Var* in) const override;
    uint32_t getIndex() const { return fIndex; }

private:
    uint32_t fIndex;
    uint64_t fLengths[kNumMembers];
};

// The outputs of the method IR function being written, by field name; the first variable
// recorded under a name stays.
class MethodOutputIrInfoImpl : public MethodOutputIrInfo {
public:
    explicit MethodOutputIrInfoImpl(pmir::Function& function) : fFunction(function) {}
    void record(pmu::string const& field, pmir::Variable* variable);
    // A field no output was recorded for is the function's unknown-item error.
    pmir::Expression getFieldExpression(pmu::string const& name) override;

private:
    pmir::Function& fFunction;
    pmu::map<pmu::string, pmir::Variable*> fOutputs;
};

class SystemInputIrInfoImpl : public SystemInputIrInfo {
public:
    SystemInputIrInfoImpl(pmir::Function& function, IrFunctionImporter& importer);
    ~SystemInputIrInfoImpl() override;
    SystemInputIrInfoImpl(SystemInputIrInfoImpl const&) = delete;
    SystemInputIrInfoImpl& operator=(SystemInputIrInfoImpl const&) = delete;

    void setVariable(int member, pmir::Variable* variable) { fMembers[member] = variable; }

    pmir::Function& getFunction() override { return fFunction; }
    pmir::Function& importFunction(pmir::Function const& function) override;
    // A member the function has no input for (its length is 0) is the function's
    // unknown-item error.
    pmir::Expression getInputFieldExpression(int field) override;
    data_manager::DataIrInfo& getDataIrInfo() override;

private:
    pmir::Function& fFunction;
    IrFunctionImporter& fImporter;
    data_manager::DataIrInfo* fData;  // owned
    pmir::Variable* fMembers[SystemInputArgumentInfo::kNumMembers];
};

// Adds one output per output field of the method to the signature of its IR function.
class SetupOutputVisitor : public MethodOutputVisitor {
public:
    SetupOutputVisitor(pmir::FunctionSignature& signature, pmu::string const& lowerName)
        : fSignature(signature), fLowerName(lowerName) {}
    void visit(pmu::string const& name, pmu::DataTypeId::Type type, std::size_t count) override;

private:
    pmir::FunctionSignature& fSignature;
    pmu::string fLowerName;
};

// Records the IR function's output variable of each output field.
class SetupOutputIrVisitor : public MethodOutputVisitor {
public:
    SetupOutputIrVisitor(pmir::Scope& outputs, MethodOutputIrInfoImpl& info, pmu::string const& lowerName)
        : fOutputs(outputs), fInfo(info), fLowerName(lowerName) {}
    void visit(pmu::string const& name, pmu::DataTypeId::Type type, std::size_t count) override;

private:
    pmir::Scope& fOutputs;
    MethodOutputIrInfoImpl& fInfo;
    pmu::string fLowerName;
};

// The custom equations of the module being generated, numbered in registration order (equal
// keys one entry), and what the module does with them: the array mRtlData of the extended
// record, the set-up of each entry in the create function, its clean-up in
// release_reference, and the rewrite of the placeholder calls into reads of the array.
class CustomEquationDataManagerImpl : public CustomEquationDataManager {
public:
    ~CustomEquationDataManagerImpl() override;
    unsigned registerEquation(CustomEquationData const& data) override;

    std::size_t size() const { return fEquations.size(); }
    CustomEquationData const& at(std::size_t i) const { return *fEquations[i]; }

    // After "ds = &_ds->mBase;" in the create function (nodes, vars on it): the comment
    // "setup custom data" and, per entry, its descriptor, its parameter arrays and its data.
    void appendSetup(DsCgTypes const& types, CG::Var* extended, CG::VarFactory& vars, CG::NodeFactory& nodes) const;
    // The clean-up of every entry's data; null without entries.
    CG::Region* cleanupRegion(DsCgTypes const& types, CG::Var* extended, CG::NodeFactory& nodes,
                              CG::RegionFactory& regions) const;
    // Replaces _get_methods(a) and _get_data(a) in every function of the scope that has a
    // NeDynamicSystem pointer input by _ds->mRtlData[a].mMethods and .mData.
    void rewriteAccessors(DsCgTypes const& types, CG::Scope& scope) const;

private:
    pmu::vector<CustomEquationData*> fEquations;  // owned copies
};

}  // namespace network_engine

#endif
