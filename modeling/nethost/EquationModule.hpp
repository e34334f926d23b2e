// The C module of a compiled equation library, generated from the IR of an element's
// host-language equations: the IR source it reads, the generator of the module, the emitter of
// the library's set-up function "local_equation_group_setup" (its statements follow the order
// the builder interface of ne_kqi_pub.h expects), and the set-up data "EqData" with its
// "setup_eqn" and "cleanup_eqn".
#ifndef NETWORK_ENGINE_EQUATIONMODULE_HPP
#define NETWORK_ENGINE_EQUATIONMODULE_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cg.hpp"
#include "ir/Scope.hpp"
#include "ircodegen/CgBuilder.hpp"
#include "nethost/MethodIrSetup.hpp"
#include "nethost/NetHostExport.hpp"

namespace pmir {
class Context;
class Function;
class Module;
}  // namespace pmir

namespace network_engine {

class FunctionArgumentList;

// An element's equations as IR: one module holding a function per method, all taking the
// element's arguments.
class NETHOST_EXPORT IrSource : public pmu::AllocatorBase {
public:
    // "None" of a differential input.
    static constexpr std::size_t kNoInput = ~static_cast<std::size_t>(0);

    virtual ~IrSource();
    virtual pmir::Module const& getModule() const = 0;
    virtual FunctionArgumentList const& getArguments() const = 0;
    // Group method ids 0 to 3 (ZC, MODE, CACHE, UPDATE); null when the element has none.
    virtual pmir::Function const* getGroupMethod(int id) const = 0;
    virtual std::size_t getGroupMethodSize(int id) const = 0;
    virtual std::size_t getNumEquations() const = 0;
    // Parameter method id 0 (C1) and method ids 0 to 8 of an equation; null when absent.
    virtual pmir::Function const* getParamMethod(int id, std::size_t equation) const = 0;
    virtual pmir::Function const* getMethod(int id, std::size_t equation) const = 0;
    // The group input whose derivative the equation contains, or kNoInput.
    virtual std::size_t getDiffInput(std::size_t equation) const = 0;

    pmir::Context const& getContext() const;
};

// Appends the statements of "local_equation_group_setup" (input "builderPtr", result
// "groupPtr", locals "eqnPtr" and "varElementPtr") at the end of its graph, one call of the
// builder interface each; the method ids are the header's named constants.
class NETHOST_EXPORT GroupSetupEmitter {
public:
    // Makes the function in the scope, with its first statement, the group's creation.
    GroupSetupEmitter(CG::Scope& scope, CG::TypeFactory& types);
    ~GroupSetupEmitter();
    GroupSetupEmitter(GroupSetupEmitter const&) = delete;
    GroupSetupEmitter& operator=(GroupSetupEmitter const&) = delete;

    CG::Fcn& getFunction() const { return *fFunction; }

    void addTimeInput();
    // The element of the variable at the path (components joined with ".").
    void addVariableInput(pmu::vector<pmu::string> const& path, std::size_t element);
    void addEquation();
    void setDiffInput(std::size_t input);
    void setParamMethod(int id, CG::Fcn& method);
    void setMethod(int id, CG::Fcn& method);
    void setGroupMethod(int id, std::size_t size, CG::Fcn& method);
    void setSetupFunctions(CG::Fcn& setup, CG::Fcn& cleanup);

private:
    enum External {
        ADD_GROUP, GET_TIME, GET_ELEMENT_VARIABLE, ADD_INPUT, ADD_EQUATION, SET_M, SET_METHOD,
        SET_PARAM_METHOD, SET_METHOD_SIZE, SET_GROUP_METHOD, SET_SETUP_CLEANUP, NUM_EXTERNALS
    };
    // Appends (destination =) external(arguments); destination may be null.
    void emit(External external, CG::Var* destination, std::initializer_list<CG::Expr*> arguments);
    CG::Expr* value(CG::Var* variable);
    CG::Expr* constant(CG::Const* c);
    CG::Expr* integer(std::size_t value);
    CG::Expr* function(CG::Fcn& f, CG::Type* as);

    CG::Scope& fScope;
    CG::TypeFactory& fTypes;
    CG::Fcn* fFunction;
    CG::NodeFactory* fNodes;  // owned
    CG::Fcn* fExternals[NUM_EXTERNALS];
    CG::Var* fBuilder;
    CG::Var* fGroup;
    CG::Var* fEquation;
    CG::Var* fElement;
    CG::Const* fParamMethodIds[1];
    CG::Const* fMethodIds[9];
    CG::Const* fGroupMethodIds[4];
    CG::Type* fMethodType;       // "NeEqMethod"
    CG::Type* fParamMethodType;  // "NeEqParamMethod"
};

// The element type of an IR function's output: the last output variable visited decides. An
// output that is no matrix of a builtin element type: std::bad_cast.
class NETHOST_EXPORT OutputTypeDetermine : public pmir::ConstScopeItemVisitor<pmir::Variable> {
public:
    // The destination starts at -1.
    explicit OutputTypeDetermine(int32_t& type) : fType(&type) {}
    using pmir::ConstScopeItemVisitor<pmir::Variable>::visit;
    void visit(pmir::Variable const& variable) override;

private:
    int32_t* fType;
};

// The field of "EqData" that holds the parameter: the parameter's name where C leaves it free,
// otherwise "p_" and the name. A name that begins with "p_" is given the prefix too, so that two
// parameters never share a field.
NETHOST_EXPORT pmu::string setupDataField(pmu::string const& parameter);

// The fields of "EqData": one per parameter that is not variable-typed, in argument order, of
// the lowered element type (an array of it for a dimension that is not scalar).
class NETHOST_EXPORT SetupEqnDataType : public SetupEqnDataRec {
public:
    explicit SetupEqnDataType(CG::TypeFactory& types) : fTypes(types) {}
    void visit(pmu::string const& name, data_manager::DataTypeRec const& type) override;
    bool hasFields() const { return !fNames.empty(); }
    // The record type "EqData" (tag "EqDataTag") in the scope; null without fields.
    CG::Type* createRecord(CG::Scope& scope) const;

private:
    CG::TypeFactory& fTypes;
    pmu::vector<char const*> fNames;  // context strings
    pmu::vector<CG::Type*> fFieldTypes;
};

// Appends to "setup_eqn", per parameter that takes part: its pointer from
// ne_eqn_get_real_parameter, and the copy of its elements into the record, guarded by the
// pointer not being NULL and its length (ne_eqn_get_parameter_length) being the one the module
// was generated for; otherwise the record is freed and ne_eqn_warn_unset_parameter raises the
// error that names the parameter and the element.
class NETHOST_EXPORT SetupEqnDataInit : public SetupEqnDataRec {
public:
    // info and data are the function's input and its local record pointer.
    SetupEqnDataInit(CG::Fcn& function, CG::Var& info, CG::Var& data, CG::TypeFactory& types);
    ~SetupEqnDataInit() override;
    void visit(pmu::string const& name, data_manager::DataTypeRec const& type) override;

private:
    CG::Fcn& fFunction;
    CG::Var& fInfo;
    CG::Var& fData;
    CG::TypeFactory& fTypes;
    CG::NodeFactory fNodes;
    CG::ConstFactory fConstants;
    CG::VarFactory fLocals;
    CG::Fcn* fGetParameter;
    CG::Fcn* fGetLength;
    CG::Fcn* fWarn;
    CG::Fcn* fFree;
    CG::Const* fNull;
};

// One generation of the module of an IR source.
class NETHOST_EXPORT EquationModuleGenerator {
public:
    explicit EquationModuleGenerator(IrSource const& source) : fSource(source) {}
    // The module scope, in the context (which the caller owns and destroys), ready for the C
    // emitter: the lowered IR functions, the include of ne_kqi_pub.h, the method functions
    // "eqn_<name>", the set-up data and their functions, "local_equation_group_setup" and the
    // exported "ne_eqn_gateway"; every division a call of "el_div", math functions renamed
    // "el_<name>".
    CG::Scope* generate(CG_Ctx& ctx) const;

    // void eqn_<name>(const NeEqMethodInput* input, T* out): the lowered function called with
    // the arguments of the full call record and out.
    static CG::Fcn* generateMethodFunction(CG::Scope& scope, CG::TypeFactory& types,
                                           pmir::CgSymbolTable& symbols, CG::Type* inputType,
                                           CG::Type* dataType, pmir::Function const& function,
                                           FunctionArgumentList const& arguments);
    // void eqn_<name>(EqData* input, T* out) (void* without set-up data): the parameters only.
    static CG::Fcn* generateParamMethodFunction(CG::Scope& scope, CG::TypeFactory& types,
                                                pmir::CgSymbolTable& symbols, CG::Type* dataType,
                                                pmir::Function const& function,
                                                FunctionArgumentList const& arguments);
    static CG::Fcn* generateSetupFunction(CG::Scope& scope, CG::Type* dataType,
                                          CG::TypeFactory& types,
                                          FunctionArgumentList const& arguments);
    static CG::Fcn* generateCleanupFunction(CG::Scope& scope, CG::TypeFactory& types);

private:
    IrSource const& fSource;
};

// The names generated modules call for the lowering's math functions: exp, sin, cos, tan,
// atan, atan2, sqrt, asin, acos, log, log10, pow and sign get "el_" in front; sinh, cosh and
// tanh keep theirs. Made on first use.
NETHOST_EXPORT pmu::map<pmu::string, pmu::string> const& equation_library_function_names();

}  // namespace network_engine

#endif
