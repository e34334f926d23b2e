// The arguments of an element's host-language equation function, in their fixed order: the
// equation, time, the parameters, the listed variables and the modes. One list serves every
// place the element's quantities appear: their declaration to the equation language, the
// symbolic call of the host function, the IR variables of the generated method functions, the
// arguments of those functions when the engine's IR calls them and when the compiled library's
// C method functions call their lowered forms, the set-up data of the compiled library and its
// group-input declarations.
#ifndef NETWORK_ENGINE_FUNCTIONARGUMENTLIST_HPP
#define NETWORK_ENGINE_FUNCTIONARGUMENTLIST_HPP

#include <cstddef>
#include <cstdint>
#include <memory>

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "corvex/cg.hpp"
#include "corvex/cx.h"
#include "datamgr/DataTypeRec.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/Matrix.hpp"
#include "ir/Expression.hpp"
#include "ir/Scope.hpp"
#include "nethost/EquationBindings.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class ArgumentCallRec;
class EquationGroupIrInfo;
class GroupSetupEmitter;
class LibraryElementBuilder;
class SetupEqnDataRec;
class Variable;

// A path of names (a variable's "a", "b" for a.b) to the host value of that field.
using EvaluationFieldMap = pmu::map<pmu::vector<pmu::string>, cxArray*>;
// The C arguments of a call being built, in order.
using CallArguments = pmu::vector<CG::Expr*>;

// Arguments of a level above a function's are not passed to it: the equation 0, parameters 1,
// modes 2, time and variables 3.
class NETHOST_EXPORT FunctionArgumentInfo : public pmu::AllocatorBase {
public:
    virtual ~FunctionArgumentInfo();
    virtual int32_t getLevel() const = 0;
    // Declares the quantity to the group (its inputs and parameters in list order).
    virtual void declare(equation_language::EquationGroup& group) = 0;
    // The host values of the symbolic call: fields of the inputs or the parameters structure
    // (new "Matrix" objects the maps own); matrices holds one matrix per group input.
    virtual void addEvaluationFields(EvaluationFieldMap& inputs, EvaluationFieldMap& parameters,
                                     pmu::vector<equation_language::Matrix> const& matrices) const = 0;
    // Adds the IR variable the argument is passed in, under the scope's unique form of its
    // name, which the argument keeps until the next declaration.
    virtual void declareIrVariable(pmir::Scope& scope) = 0;
    virtual void visitSetupData(SetupEqnDataRec& record) const = 0;
    // The arguments a generated C function passes, taken from its call record.
    virtual void addCallArguments(ArgumentCallRec& record, CallArguments& arguments) const = 0;
    // The arguments of a call of a method function in the engine's IR.
    virtual void addIrArguments(EquationGroupIrInfo& info, pmir::FunctionCallBuilder& call) const = 0;
    // The group-input declarations of the compiled library's set-up function.
    virtual void emitInputs(GroupSetupEmitter& emitter) const = 0;
};

// Built from the element builder of the first element of a schema and kept by the schema's IR
// source. The kernel variables of the arguments are read only while the source is being built
// (their system may be gone afterwards); what later calls need is copied.
class NETHOST_EXPORT FunctionArgumentList : public EvaluationArgumentBuilder {
public:
    explicit FunctionArgumentList(LibraryElementBuilder& builder);
    ~FunctionArgumentList() override;
    FunctionArgumentList(FunctionArgumentList const&) = delete;
    FunctionArgumentList& operator=(FunctionArgumentList const&) = delete;

    std::size_t size() const { return fArguments.size(); }
    FunctionArgumentInfo const& at(std::size_t i) const { return *fArguments[i]; }

    void declare(equation_language::EquationGroup& group);
    // Drops the matrices the arguments hold of the group they were declared in; before the
    // group dies.
    void forgetGroup();
    // The greatest number of modes over the group's paths.
    void setModeCount(equation_language::EquationGroup const& group);
    // The inputs structure (fields "equation", "t" and the variables' paths) and the parameters
    // structure (one field per parameter, and the variables whose path starts with "equation" or
    // "t"), both new 1 x 1 host structures the caller owns.
    void buildEvaluationArguments(pmu::vector<equation_language::Matrix> const& inputs,
                                  cxArray*& inputStructure,
                                  cxArray*& parameterStructure) const override;
    // The IR variables of the arguments whose level is at most level, in order.
    void declareIrVariables(pmir::Scope& scope, int32_t level);
    void visitSetupData(SetupEqnDataRec& record) const;
    // Those of the arguments whose level is at most the record's.
    void addCallArguments(ArgumentCallRec& record, CallArguments& arguments) const;
    void addIrArguments(EquationGroupIrInfo& info, pmir::FunctionCallBuilder& call) const;
    void emitInputs(GroupSetupEmitter& emitter) const;

    // The time variable, and element index of the mode variable, of an IR function whose IR
    // variables were declared last.
    pmir::Expression timeExpression(pmir::Function& function) const;
    pmir::Expression modeExpression(pmir::Function& function, unsigned long index) const;

private:
    pmu::vector<FunctionArgumentInfo*> fArguments;  // owned
    FunctionArgumentInfo* fTime;
    FunctionArgumentInfo* fMode;
};

}  // namespace network_engine

#endif
