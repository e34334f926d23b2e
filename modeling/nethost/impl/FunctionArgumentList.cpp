// The arguments of host-language equation functions: the five kinds and their list.
#include "nethost/FunctionArgumentList.hpp"

#include "coreutil/Warning.hpp"
#include "coreutil/pmu.h"
#include "datamgr/Value.hpp"
#include "ir/Context.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"
#include "ircodegen/Cg.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/SchemaData.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "nethost/ArgumentCallRec.hpp"
#include "nethost/EquationModule.hpp"
#include "nethost/MatrixObc.hpp"

namespace network_engine {

namespace el = equation_language;

// Holds the arguments of an equation function as one ordered list of polymorphic objects and lets
// each object add its own share to the equation group, the evaluation structures, the IR
// declarations, the generated calls and the set-up code. The list methods walk the same list in
// the same order, which keeps declarations and passed arguments matched by position. Calls depend
// on earlier ones: declare records the input offsets that later steps read, setModeCount decides
// whether a mode argument exists, and declareIrVariables stores the unique names that the
// expression methods look up. The list owns the argument objects, while forgetGroup drops the
// matrices tied to the group.
FunctionArgumentInfo::~FunctionArgumentInfo() = default;

namespace {

// The map owns its host values: a second value for a path replaces the first.
void put(EvaluationFieldMap& map, pmu::vector<pmu::string> const& path, el::Matrix const& matrix) {
    cxArray* value = matrix_to_cxarray(matrix);
    // emplace leaves an existing entry untouched, so for a repeated path the old array has to be
    // destroyed before its pointer is overwritten, or nothing would refer to it any more.
    auto inserted = map.emplace(path, value);
    if (!inserted.second) {
        cxDestroyArray(inserted.first->second);
        inserted.first->second = value;
    }
}

// A path of one component makes structureOf place the value directly in the root structure, with
// no nesting.
pmu::vector<pmu::string> pathOf(char const* name) {
    pmu::vector<pmu::string> path;
    path.push_back(pmu::string(name));
    return path;
}

// The fields of the inputs structure that are not variables.
bool isRuntimeField(pmu::string const& name) { return name == "t" || name == "equation"; }

// A new variable of the scope under its unique form of name; its name.
pmu::string addIrVariable(pmir::Scope& scope, pmu::string const& name, pmir::Type const& type) {
    // The scope may already hold the wanted name, so the name given back can differ from the one
    // asked for. Callers must keep the result and use it for later lookups.
    pmu::string const unique = scope.makeUniqueName(name);
    // The reference form of dynamic_cast throws std::bad_cast if the new item is not a variable,
    // so setType is never reached with a wrong kind of item.
    auto& variable = dynamic_cast<pmir::Variable&>(
        scope.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, unique));
    variable.setType(type);
    return unique;
}

pmir::Type const& builtin(pmir::Scope const& scope, pmu::DataTypeId::Type type) {
    return scope.getContext().getBuiltinType(type);
}

// The builtin element type of a dimension-1x1 quantity, else the matrix type of the dimension.
void addTypedIrVariable(pmir::Scope& scope, pmu::string& irName, pmu::string const& name,
                        pmu::DataTypeId::Type element, pmu::Dimension const& dimension) {
    // The element type serves both branches: a 1x1 REAL gets the plain builtin type, while a 3x1
    // REAL gets a 3x1 matrix type over that same builtin.
    pmir::Type const& base = builtin(scope, element);
    if (dimension.isScalar()) {
        irName = addIrVariable(scope, name, base);
    } else {
        pmir::MatrixType const matrix(base, dimension);
        irName = addIrVariable(scope, name, matrix);
    }
}

// The equation matrix itself. It takes part in the evaluation structures alone, as the field
// "equation"; it adds nothing to IR declarations, calls or set-up code, so it takes up no argument
// position there.
class FunctionEquationInfo : public FunctionArgumentInfo {
public:
    int32_t getLevel() const override { return 0; }
    void declare(el::EquationGroup& group) override { fMatrix.reset(new el::Matrix(group, 0.0)); }
    void addEvaluationFields(EvaluationFieldMap& inputs, EvaluationFieldMap&,
                             pmu::vector<el::Matrix> const&) const override {
        // Before declare and after forget there is no matrix, and the field is then left out of
        // the structure.
        if (fMatrix) put(inputs, pathOf("equation"), *fMatrix);
    }
    void declareIrVariable(pmir::Scope&) override {}
    void visitSetupData(SetupEqnDataRec&) const override {}
    void addCallArguments(ArgumentCallRec&, CallArguments&) const override {}
    void addIrArguments(EquationGroupIrInfo&, pmir::FunctionCallBuilder&) const override {}
    void emitInputs(GroupSetupEmitter&) const override {}
    // The group the matrix belongs to dies before the list; so does the matrix.
    void forget() { fMatrix.reset(); }

private:
    std::unique_ptr<el::Matrix> fMatrix;
};

// Time and the variables: group inputs whose elements follow each other in the input vector.
class FunctionInputInfo : public FunctionArgumentInfo {
public:
    // Levels are cumulative, because the list takes arguments whose level is at most the requested
    // one: 1 brings the parameters, 2 adds the modes, and 3 adds time and the variables.
    int32_t getLevel() const override { return 3; }
    void visitSetupData(SetupEqnDataRec&) const override {}
    pmu::string const& irName() const { return fIrName; }

protected:
    void declareInput(el::EquationGroup& group, el::InputInfo const& info) {
        // Both counters are read before addInput, so they give the position the new input is about
        // to take. In an empty group time gets index 0 and offset 0, a following 3x1 variable gets
        // index 1 and offset 1, and the next variable gets index 2 and offset 4.
        fInputIndex = group.getNumInputs();
        fElementOffset = group.getNumInputElements();
        group.addInput(info);
    }
    // Picks the matrix by input index, not by element offset. The caller must pass one matrix per
    // group input, in the order in which declare added them.
    el::Matrix const& inputMatrix(pmu::vector<el::Matrix> const& matrices) const {
        return matrices.at(static_cast<std::size_t>(fInputIndex));
    }

    // Empty until declareIrVariable has run. As a member of the base class it is constructed
    // before the fInfo members of the derived classes, whose initializers use it.
    pmu::string fIrName;
    // Counts whole inputs, whereas fElementOffset counts scalar elements. The two drift apart
    // after the first matrix variable, so they cannot stand in for each other.
    uint64_t fInputIndex = 0;
    uint64_t fElementOffset = 0;
};

class FunctionTimeInfo : public FunctionInputInfo {
public:
    FunctionTimeInfo() : fInfo(fIrName) {}
    void declare(el::EquationGroup& group) override { declareInput(group, fInfo); }
    void addEvaluationFields(EvaluationFieldMap& inputs, EvaluationFieldMap&,
                             pmu::vector<el::Matrix> const& matrices) const override {
        put(inputs, pathOf("t"), inputMatrix(matrices));
    }
    void declareIrVariable(pmir::Scope& scope) override {
        // The name may come out different from "t" if the scope already uses it, which is why
        // timeExpression goes by irName() and not by the literal.
        fIrName = addIrVariable(scope, "t", builtin(scope, pmu::DataTypeId::REAL));
    }
    void addCallArguments(ArgumentCallRec& record, CallArguments& arguments) const override {
        // Time is a single element, hence the fixed 1x1 dimension at its offset.
        arguments.push_back(record.inputValue(static_cast<std::size_t>(fElementOffset), pmu::Dimension(1, 1)));
    }
    void addIrArguments(EquationGroupIrInfo& info, pmir::FunctionCallBuilder& call) const override {
        call << info.getVariableIr(static_cast<unsigned long>(fElementOffset));
    }
    void emitInputs(GroupSetupEmitter& emitter) const override { emitter.addTimeInput(); }

private:
    KqTimeInputInfo fInfo;
};

class FunctionVariableInfo : public FunctionInputInfo {
public:
    FunctionVariableInfo(Variable const& variable, pmu::vector<pmu::string> const& path)
        : fName(variable.getName()), fDimension(variable.getDimension()), fPath(path), fInfo(variable, fIrName) {}
    void declare(el::EquationGroup& group) override { declareInput(group, fInfo); }
    // A variable named as a field of the runtime (a torque t) would take the time's place or be
    // lost under it: it goes with the parameters, where no other member has its name.
    void addEvaluationFields(EvaluationFieldMap& inputs, EvaluationFieldMap& parameters,
                             pmu::vector<el::Matrix> const& matrices) const override {
        // Just the first path component decides: the path {"t"} goes to the parameters, while
        // {"a", "t"} stays with the inputs, where it becomes the field t of a nested structure a.
        put(!fPath.empty() && isRuntimeField(fPath.front()) ? parameters : inputs, fPath, inputMatrix(matrices));
    }
    void declareIrVariable(pmir::Scope& scope) override {
        addTypedIrVariable(scope, fIrName, fName, pmu::DataTypeId::REAL, fDimension);
    }
    void addCallArguments(ArgumentCallRec& record, CallArguments& arguments) const override {
        // A matrix variable goes in as one value that starts at its first element and carries its
        // dimension, unlike in addIrArguments, where the elements are gathered one by one.
        arguments.push_back(record.inputValue(static_cast<std::size_t>(fElementOffset), fDimension));
    }
    // A matrix variable is passed as a new local of the calling function holding its elements:
    // the engine's IR hands out the group's input elements one by one.
    void addIrArguments(EquationGroupIrInfo& info, pmir::FunctionCallBuilder& call) const override {
        unsigned long const offset = static_cast<unsigned long>(fElementOffset);
        if (fDimension.isScalar()) {
            call << info.getVariableIr(offset);
            return;
        }
        pmir::Function& caller = *info.getFunction();
        pmir::Scope& locals = caller.getFunctionScope(pmir::FunctionScopeType::LOCALS);
        pmir::MatrixType const type(caller.getContext().getBuiltinType(pmu::DataTypeId::REAL), fDimension);
        // The local gets a unique name because the caller may already have an item called fName;
        // the lookup below must therefore use the returned name.
        pmu::string const name = addIrVariable(locals, fName, type);
        pmir::ScopeItem& local = caller(name);
        // Element k of the local receives group input element offset + k. With offset 4 and a 3x1
        // variable, local elements 0, 1 and 2 take input elements 4, 5 and 6.
        for (unsigned long k = 0; k < fDimension.getNumElements(); ++k)
            *local(pmir::Expression(caller.getContext(), static_cast<unsigned int>(k))) =
                info.getVariableIr(offset + k);
        call << pmir::Expression(local);
    }
    void emitInputs(GroupSetupEmitter& emitter) const override {
        // Here each element becomes an input of its own, so a 2x3 variable emits six inputs, while
        // declare adds it as one input. The element offsets still agree, since both count six
        // elements and follow the list order.
        for (std::size_t k = 0; k < fDimension.getNumElements(); ++k) emitter.addVariableInput(fPath, k);
    }

private:
    pmu::string fName;
    pmu::Dimension fDimension;
    pmu::vector<pmu::string> fPath;
    KqVariableInputInfo fInfo;  // reads the kernel variable, only while the IR source is built
};

class FunctionParameterInfo : public FunctionArgumentInfo {
public:
    // The members fType and fIrName are handed to fInfo, so they must stay declared above it:
    // members are initialized in declaration order, not in the order of this list.
    FunctionParameterInfo(pmu::string const& name, data_manager::DataTypeRec const& type)
        : fName(name), fType(type), fInfo(fType, fIrName) {}
    int32_t getLevel() const override { return 1; }
    void declare(el::EquationGroup& group) override {
        // A parameter whose type answers isVariable() gets no matrix. The same test guards its IR
        // variable, set-up data, call argument and IR argument; the guards have to agree, or the
        // arguments after it would shift by one position.
        if (!fType.isVariable()) fMatrix.reset(new el::Matrix(group.addParameter(fInfo)));
    }
    void addEvaluationFields(EvaluationFieldMap&, EvaluationFieldMap& parameters,
                             pmu::vector<el::Matrix> const&) const override {
        // The matrix is missing both for a parameter skipped by declare and after forget, and the
        // field is then left out.
        if (fMatrix) put(parameters, pathOf(fName.c_str()), *fMatrix);
    }
    void declareIrVariable(pmir::Scope& scope) override {
        // The element type is the parameter's own data type, where variables are fixed to REAL.
        if (!fType.isVariable()) addTypedIrVariable(scope, fIrName, fName, fType.getDataType(), fType.getDimension());
    }
    void visitSetupData(SetupEqnDataRec& record) const override {
        if (!fType.isVariable()) record.visit(fName, fType);
    }
    void addCallArguments(ArgumentCallRec& record, CallArguments& arguments) const override {
        if (fType.isVariable()) return;
        CG::Expr* value = record.parameterValue(fName);
        if (!fType.getDimension().isScalar()) {
            CG::TypeFactory& types = record.getTypeFactory();
            CG::Type* element = pmir::Cg::mapType(types, fType.getDataType());
            // A matrix parameter is passed as a pointer to read-only elements of its type, so the
            // value is cast to that pointer type; a scalar is passed uncast.
            value = record.getNodeFactory().castExpr(value, types.pointerType(types.readOnlyType(element)));
        }
        arguments.push_back(value);
    }
    // A parameter without a resolved value is passed as 0, which the warning names.
    void addIrArguments(EquationGroupIrInfo& info, pmir::FunctionCallBuilder& call) const override {
        if (fType.isVariable()) return;
        data_manager::Value const* value = info.getParameter(fName);
        if (value && value->isResolved()) {
            call << value->getIr(*info.getDataIrInfo());
            return;
        }
        pmu::Warning::issueWarning("network_engine:code_generation:UnresolvedParameter", fName, "", "", "");
        // Something must be appended even without a value, because leaving the argument out would
        // move the later ones to wrong positions.
        call << pmir::Expression(info.getFunction()->getContext(), 0.0);
    }
    void emitInputs(GroupSetupEmitter&) const override {}
    void forget() { fMatrix.reset(); }

private:
    pmu::string fName;
    pmu::string fIrName;
    data_manager::DataTypeRec fType;
    KqParameterInfo fInfo;
    std::unique_ptr<el::Matrix> fMatrix;
};

// The vector of mode values. With a count of zero it vanishes from the declaration and from both
// kinds of call alike, so these tests must change together.
class FunctionModeInfo : public FunctionArgumentInfo {
public:
    int32_t getLevel() const override { return 2; }
    void declare(el::EquationGroup&) override {}
    void addEvaluationFields(EvaluationFieldMap&, EvaluationFieldMap&,
                             pmu::vector<el::Matrix> const&) const override {}
    void declareIrVariable(pmir::Scope& scope) override {
        if (fCount == 0) return;
        // The modes form an integer column vector: a count of 3 gives a 3x1 matrix.
        pmir::MatrixType const type(builtin(scope, pmu::DataTypeId::INTEGER),
                                    pmu::Dimension(static_cast<unsigned long>(fCount), 1));
        fIrName = addIrVariable(scope, "mode", type);
    }
    void visitSetupData(SetupEqnDataRec&) const override {}
    void addCallArguments(ArgumentCallRec& record, CallArguments& arguments) const override {
        if (fCount != 0) arguments.push_back(record.modeVector());
    }
    void addIrArguments(EquationGroupIrInfo& info, pmir::FunctionCallBuilder& call) const override {
        if (fCount != 0) call << info.getModesIr();
    }
    void emitInputs(GroupSetupEmitter&) const override {}

    // Stays zero until setModeCount is called, so declaring or passing arguments before that
    // leaves the modes out.
    uint64_t fCount = 0;
    pmu::string fIrName;
};

class KqParameterVisitor : public ParameterVisitor {
public:
    explicit KqParameterVisitor(pmu::vector<FunctionArgumentInfo*>& arguments) : fArguments(arguments) {}
    void visit(pmu::string const& name, data_manager::DataTypeRec const& type) override {
        // The order of the visits becomes the order of the parameters in the list. The list takes
        // ownership of the new object and deletes it.
        fArguments.push_back(new FunctionParameterInfo(name, type));
    }

private:
    pmu::vector<FunctionArgumentInfo*>& fArguments;
};

// The variables the builder visits listed; the others (a terminal's through variable) are no
// arguments.
class KqVariableVisitor : public VariableVisitor {
public:
    KqVariableVisitor(LibraryElementBuilder& builder, pmu::vector<FunctionArgumentInfo*>& arguments)
        : fBuilder(builder), fArguments(arguments) {}
    void visit(SolverVariablePath const& path, pmu::Dimension const&, unit_manager::UnitExpression const&,
               bool listed) override {
        if (!listed) return;
        SolverVariable* variable = fBuilder.lookupVariable(path.begin(), path.end());
        if (!variable) {
            // A path that does not resolve breaks an assumption about the builder. Should the
            // assertion return, the variable is skipped instead of dereferencing null.
            pmu_assertion("a visited variable resolves by its path", "nek_authoring/nek_functionargumentlist",
                          __LINE__);
            return;
        }
        fArguments.push_back(new FunctionVariableInfo(*variable, path));
    }

private:
    LibraryElementBuilder& fBuilder;
    pmu::vector<FunctionArgumentInfo*>& fArguments;
};

void addField(cxArray* structure, char const* name, cxArray* value) {
    // A field is added just when the structure lacks it, so nested paths that share a leading
    // component reuse the field already there.
    if (cxGetFieldNumber(structure, name) < 0) cxAddField(structure, name);
    cxSetField(structure, 0, name, value);
}

// The map's entries as fields of a new 1 x 1 structure, a path's leading components as nested
// structures; the host values move into the structure.
cxArray* structureOf(EvaluationFieldMap& map) {
    cxArray* root = cxCreateStructMatrix(1, 1, 0, nullptr);
    for (auto& entry : map) {
        pmu::vector<pmu::string> const& path = entry.first;
        cxArray* current = root;
        // Stops before the last component, which names the value and not a structure. For {"a",
        // "b", "v"} it finds or creates a and then a.b, and v is set inside a.b afterwards.
        for (std::size_t k = 0; k + 1 < path.size(); ++k) {
            cxArray* inner = cxGetField(current, 0, path[k].c_str());
            if (!inner || !cxIsStruct(inner)) {
                inner = cxCreateStructMatrix(1, 1, 0, nullptr);
                addField(current, path[k].c_str(), inner);
            }
            current = inner;
        }
        addField(current, path.back().c_str(), entry.second);
        // The structure holds the array from here on. Clearing the pointer keeps destroyValues
        // from destroying it a second time if a later step throws.
        entry.second = nullptr;
    }
    return root;
}

void destroyValues(EvaluationFieldMap& map) {
    for (auto& entry : map) cxDestroyArray(entry.second);
    map.clear();
}

}  // namespace

// Sets the argument order for the life of the list: equation, time, parameters, variables, modes.
// With a parameter p, a variable v and some modes, a full call passes t, p, v and then the mode
// vector.
FunctionArgumentList::FunctionArgumentList(LibraryElementBuilder& builder) : fTime(nullptr), fMode(nullptr) {
    try {
        fArguments.push_back(new FunctionEquationInfo);
        fTime = new FunctionTimeInfo;
        // fTime is a second pointer to an object the list owns, kept for timeExpression. Time
        // comes before the variables, so its element offset is lower than theirs.
        fArguments.push_back(fTime);
        KqParameterVisitor parameters(fArguments);
        builder.visitParameters(parameters);
        KqVariableVisitor variables(builder, fArguments);
        builder.visitVariables(variables);
        fMode = new FunctionModeInfo;
        fArguments.push_back(fMode);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the arguments
        // gathered so far have to be deleted here.
        for (FunctionArgumentInfo* a : fArguments) delete a;
        throw;
    }
}

FunctionArgumentList::~FunctionArgumentList() {
    // fTime and fMode point into this list and are deleted by the loop; deleting them separately
    // would free them twice.
    for (FunctionArgumentInfo* a : fArguments) delete a;
}

void FunctionArgumentList::declare(el::EquationGroup& group) {
    for (FunctionArgumentInfo* a : fArguments) a->declare(group);
}

// The equation and the parameters hold matrices of the group; time, variables and modes keep just
// numbers and names. Evaluation structures built after this call lack the equation and parameter
// fields.
void FunctionArgumentList::forgetGroup() {
    for (FunctionArgumentInfo* a : fArguments) {
        if (auto* e = dynamic_cast<FunctionEquationInfo*>(a)) e->forget();
        if (auto* p = dynamic_cast<FunctionParameterInfo*>(a)) p->forget();
    }
}

void FunctionArgumentList::setModeCount(el::EquationGroup const& group) {
    // The constructor stores nothing but a FunctionModeInfo in fMode, which makes the static_cast
    // valid. Call this before IR variables are declared or arguments added.
    static_cast<FunctionModeInfo*>(fMode)->fCount = group.getMaxNumPathValues(el::PathValueId::MODES);
}

void FunctionArgumentList::buildEvaluationArguments(pmu::vector<el::Matrix> const& inputs, cxArray*& inputStructure,
                                                    cxArray*& parameterStructure) const {
    EvaluationFieldMap inputFields, parameterFields;
    try {
        // Both maps are filled completely before a structure is built, so a repeated path is
        // settled in the map and reaches the structure once.
        for (FunctionArgumentInfo const* a : fArguments) a->addEvaluationFields(inputFields, parameterFields, inputs);
        inputStructure = structureOf(inputFields);
        parameterStructure = structureOf(parameterFields);
    } catch (...) {
        // Destroys the arrays still held by the maps; entries already moved into a structure are
        // null by now.
        destroyValues(inputFields);
        destroyValues(parameterFields);
        throw;
    }
}

void FunctionArgumentList::declareIrVariables(pmir::Scope& scope, int32_t level) {
    // The level filter must match the one in addCallArguments: a function declared at level 2 has
    // parameters and modes but neither time nor variables, and its calls must pass exactly those.
    for (FunctionArgumentInfo* a : fArguments)
        if (a->getLevel() <= level) a->declareIrVariable(scope);
}

void FunctionArgumentList::visitSetupData(SetupEqnDataRec& record) const {
    for (FunctionArgumentInfo const* a : fArguments) a->visitSetupData(record);
}

void FunctionArgumentList::addCallArguments(ArgumentCallRec& record, CallArguments& arguments) const {
    for (FunctionArgumentInfo const* a : fArguments)
        if (a->getLevel() <= record.getLevel()) a->addCallArguments(record, arguments);
}

void FunctionArgumentList::addIrArguments(EquationGroupIrInfo& info, pmir::FunctionCallBuilder& call) const {
    // No level filter applies here, so the called function must have been declared at level 3,
    // with time and variables included.
    for (FunctionArgumentInfo const* a : fArguments) a->addIrArguments(info, call);
}

void FunctionArgumentList::emitInputs(GroupSetupEmitter& emitter) const {
    for (FunctionArgumentInfo const* a : fArguments) a->emitInputs(emitter);
}

pmir::Expression FunctionArgumentList::timeExpression(pmir::Function& function) const {
    // Works once declareIrVariables has run at level 3 or above, and for the function whose scope
    // it filled, because the lookup uses the name stored then.
    return pmir::Expression(function(static_cast<FunctionTimeInfo const*>(fTime)->irName()));
}

pmir::Expression FunctionArgumentList::modeExpression(pmir::Function& function, unsigned long index) const {
    // Needs a declaration at level 2 or above and a mode count other than zero; otherwise no name
    // has been stored for the lookup.
    pmir::ScopeItem& modes = function(static_cast<FunctionModeInfo const*>(fMode)->fIrName);
    return modes(pmir::Expression(function.getContext(), static_cast<unsigned int>(index)));
}

}  // namespace network_engine
