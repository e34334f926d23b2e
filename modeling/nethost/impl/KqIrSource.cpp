// The host-language IR source: the symbolic evaluation of an element's equation function, the
// structure checks of its equations and the method functions of its IR module.
#include "nethost/KqIrSource.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/StringUtil.hpp"
#include "coreutil/pmu.h"
#include "eqlang/ConditionQuery.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/ScalarReference.hpp"
#include "eqlang/ValueQuery.hpp"
#include "ir/CodeHoistor.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "netkernel/network/Element.hpp"
#include "nethost/EquationBindings.hpp"
#include "nethost/KqContext.hpp"

namespace network_engine {

namespace el = equation_language;

// The expression is built for the function now being filled, so the same mode index yields IR that
// belongs to that function.
pmir::Expression NeIrInfo::getModeIr(unsigned long index) const {
    return fArguments.modeExpression(fFunction, index);
}

pmir::Expression NeIrInfo::getTimeIr() const { return fArguments.timeExpression(fFunction); }

namespace {

// Which values each method computes (shared by every source of the process, never freed).
struct SetupTables {
    SetupFunctionMethodIr equations{el::PathValueId::EQUATIONS, true};
    SetupFunctionMethodIr zeroCrossings{el::PathValueId::ZERO_CROSSINGS, true};
    SetupFunctionMethodIr modes{el::PathValueId::MODES, false};
    SetupMassMatrixMethodIr mass;
    // Takes a reference to the equations member. Members are initialised in the order of
    // declaration, so equations and mass have to stay above the entries built from them.
    SetupLinearMethodIr linear{equations};
    SetupDerivativePatternMethodIr massPattern{mass};
    SetupDerivativeMethodIr massDerivative{mass};
    SetupModalVariabilityMethodIr equationModality{equations};
    SetupModalVariabilityMethodIr massModality{mass};
    SetupDerivativePatternMethodIr equationPattern{equations};
    SetupDerivativeMethodIr equationDerivative{equations};

    // By parameter method, method and group method id.
    SetupMethodIr const* parameterMethods[1] = {&linear};
    // The position is the method id and matches kMethodNames: id 4 computes the equations and is
    // named "F". The null at id 0 means that no "M1" function is made.
    SetupMethodIr const* methods[9] = {nullptr,         &mass,           &massPattern, &massDerivative,    &equations,
                                       &equationModality, &massModality, &equationPattern, &equationDerivative};
    // Ids 2 and 3 have no set-up here, so their functions stay null and their sizes 0.
    SetupMethodIr const* groupMethods[4] = {&zeroCrossings, &modes, nullptr, nullptr};
};

SetupTables const& setupTables() {
    static SetupTables const* const tables = new SetupTables;
    return *tables;
}

char const* const kParameterMethodNames[] = {"C1"};
// Must keep the order and length of the tables above, since one index reads both; makeMethod
// lowers the name, so "DF_P" becomes "df_p" in the module.
char const* const kMethodNames[] = {"M1", "M2", "DM2_P", "DM2", "F", "VMF", "VMM2", "DF_P", "DF"};
char const* const kGroupMethodNames[] = {"ZC", "MODE", "CACHE", "UPDATE"};

// Argument levels: parameter methods take the equation and the parameters, the others all.
constexpr int32_t kParameterLevel = 1;
constexpr int32_t kFullLevel = 3;

[[noreturn]] void refuse(char const* id) { throw pmu::MessageException(id, "", "", "", ""); }

el::Variability::Type variabilityOfLevel(int level) {
    // Levels 0 to 2 map directly to the enumerator of that value, and isLinear passes 1. Level -1
    // raises the assertion; other values, such as 3, give CONTINUOUS.
    if (level >= 0 && level <= 2) return static_cast<el::Variability::Type>(level);
    if (level == -1) pmu_assertion("shouldn't get here", "nek_authoring/nek_kqirsource", __LINE__);
    return el::Variability::CONTINUOUS;
}

// Linear with parameter-level coefficients and the same expression on every path.
bool isLinear(el::EquationGroup const& group, std::size_t row) {
    el::FunctionQuery const value(el::PathValueId::EQUATIONS, static_cast<unsigned long>(row));
    el::LinearCondition const linear(value, variabilityOfLevel(1));
    if (!group.isTrueOnAllPaths(linear)) return false;
    el::EquivalentCondition const same(value, group);
    // Needed besides linearity: an equation that is 2*x on one path and 3*x on another is linear
    // on both, but no single set of coefficients describes it.
    return group.isTrueOnAllPaths(same);
}

// The group input element whose first time derivative the equation contains, or -1.
int64_t differentialInput(el::EquationGroup const& group, std::size_t row) {
    el::FunctionQuery const value(el::PathValueId::EQUATIONS, static_cast<unsigned long>(row));
    // Doubles as the "none yet" mark and as the result for an equation without a derivative.
    int64_t found = -1;
    bool everywhere = false;
    for (std::size_t k = 0; k < group.getNumInputElements(); ++k) {
        el::MassMatrixQuery const entry(value, static_cast<unsigned long>(k));
        el::NonZeroCondition const nonZero(entry);
        // An input whose derivative appears on no path is skipped; one that appears on some path
        // counts, even if others lack it.
        if (!group.isTrueOnAnyPath(nonZero)) continue;
        // One equation may hold the derivative of one input element. With derivatives of elements
        // 0 and 2, the loop stores 0 and refuses on reaching 2.
        if (found >= 0) refuse("network_engine:code_generation:MultipleDifferentialVariables");
        found = static_cast<int64_t>(k);
        // Only noted here and judged after the loop, so an equation with several derivatives is
        // reported as such first, even if none of them is on all paths.
        everywhere = group.isTrueOnAllPaths(nonZero);
    }
    if (found >= 0 && !everywhere) refuse("network_engine:code_generation:VariableDifferentialStructure");
    return found;
}

// One exported function of the module computing the set-up's values of the rows, or null when
// it has none.
pmir::Function* makeMethod(pmir::Module& module, FunctionArgumentList& arguments, el::EquationGroup& group,
                           int32_t level, char const* name, SetupMethodIr const* setup, SetupContext const& context) {
    if (!setup) return nullptr;
    // Owns the queries and, further down, the emitters; the lists hold plain pointers into it, so
    // it has to live until the emission is over.
    SetupQueryStore store;
    SetupQueryList queries;
    setup->addQueries(queries, context, store);
    // Nothing to compute for these rows: no function is added to the module, and the getters later
    // return null for this method.
    if (queries.empty()) return nullptr;

    pmir::Context const& ir = module.getContext();
    pmir::FunctionSignature signature(ir);
    // The inputs are declared before the output is named, so an argument already called "out"
    // makes makeUniqueName choose another name.
    arguments.declareIrVariables(signature.getScope(pmir::FunctionScopeType::INPUTS), level);
    pmu::string const outName = signature.getScope(pmir::FunctionScopeType::INPUTS).makeUniqueName("out");
    // One column with a row for each query: three queries give a 3 by 1 output.
    pmir::MatrixType const outType(ir.getBuiltinType(setup->getElementType(group)),
                                   pmu::Dimension(static_cast<unsigned long>(queries.size()), 1));
    signature.addOutput(outName).setType(outType);

    pmir::Scope& scope = module.getModuleScope();
    // Methods of several equations share the module scope, so the second equation's "f" gets a
    // different, unique name. The reference cast throws if the scope made something else.
    auto& function = dynamic_cast<pmir::Function&>(
        scope.addGenericScopeItem(pmir::ScopeItemType::FUNCTION, scope.makeUniqueName(pmu::lower(name))));
    function.setSignature(signature);
    function.setExported(true);

    // Looked up in the function once the signature is set, as the emitters must write to the
    // function's own variable and not to the signature's.
    auto& out = dynamic_cast<pmir::Variable&>(function(outName));
    el::EmitterQueryPairs pairs;
    // Emitter e is paired with query e, so the value of query e lands in element e of the output.
    for (std::size_t e = 0; e < queries.size(); ++e)
        pairs.emplace_back(store.add(new NeEmitterRec(out, e)), queries[e]);
    NeIrInfo info(arguments, function, setup->isModesSupplied());
    // Values that depend on the path need code for all paths; the others take their code from the
    // first path alone.
    if (setup->isAllPaths()) group.emit(info, pairs);
    else group.emitFirstPath(info, pairs);
    return &function;
}

}  // namespace

KqIrSource::KqIrSource(LibraryElementBuilder& builder, pmu::string const& moduleName, cxArray const* equationFunction)
    : fContext(create_ir_context()), fArguments(new FunctionArgumentList(builder)), fModule(nullptr),
      fGroupMethods{}, fGroupMethodSizes{} {
    SetupTables const& tables = setupTables();
    EqlRuntimeEnvironment environment(builder.getContext());
    // The equation language registers its context factory when it loads.
    std::unique_ptr<el::Context> context(el::Context::create(environment));
    std::unique_ptr<el::EquationGroup> group(context->createEquation());
    // The arguments' matrices belong to the group: they go first.
    struct ForgetGroup {
        FunctionArgumentList& arguments;
        // Runs on every way out, refusals included. Locals are destroyed in reverse order, so this
        // happens while the group still exists.
        ~ForgetGroup() { arguments.forgetGroup(); }
    } forget{*fArguments};

    // The inputs have to exist in the group before the equation function is evaluated with them.
    fArguments->declare(*group);
    NeEquationFunction const function(*fArguments, equationFunction);
    group->evaluate(function);
    // The rows below stand for the same equation on each path; a function giving two equations on
    // one branch and three on another is refused.
    if (!group->hasSameNumPathValues(el::PathValueId::EQUATIONS))
        refuse("network_engine:code_generation:InconsistentNumberOfEquations");
    // The number of modes is known only after evaluation, so it is set here, ahead of the methods
    // that declare the arguments.
    fArguments->setModeCount(*group);
    // The module lives in the global scope of fContext; fModule is just its address and is valid
    // as long as that context.
    fModule = &dynamic_cast<pmir::Module&>(
        fContext->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, moduleName));

    std::size_t const n = group->getMaxNumPathValues(el::PathValueId::EQUATIONS);
    fEquations.resize(n);
    // One flag for each input element, shared by all equations, to find a derivative used twice.
    pmu::vector<bool> differentiated(group->getNumInputElements(), false);
    for (std::size_t i = 0; i < n; ++i) {
        // This pass covers all equations before a function is made, so structural refusals come
        // first; the stored index is then reused for the row's set-up context.
        int64_t const input = differentialInput(*group, i);
        if (input >= 0) {
            // If equations 0 and 2 both contain the derivative of input element 1, the flag set by
            // equation 0 makes equation 2 fail.
            if (differentiated[static_cast<std::size_t>(input)])
                refuse("network_engine:code_generation:MultipleDerivativeAppearances");
            differentiated[static_cast<std::size_t>(input)] = true;
        }
        fEquations[i].diffInput = input;
    }
    for (std::size_t i = 0; i < n; ++i) {
        EquationRecord& record = fEquations[i];
        // The range is half open: for i = 2 it is 2 to 3, which is row 2 alone.
        SetupContext const row{*group, i, i + 1, isLinear(*group, i), record.diffInput};
        record.paramMethods[0] = makeMethod(*fModule, *fArguments, *group, kParameterLevel, kParameterMethodNames[0],
                                            tables.parameterMethods[0], row);
        for (int id = 0; id < 9; ++id)
            record.methods[id] =
                makeMethod(*fModule, *fArguments, *group, kFullLevel, kMethodNames[id], tables.methods[id], row);
    }
    for (int id = 0; id < 4; ++id) {
        SetupMethodIr const* setup = tables.groupMethods[id];
        // Leaves the pointer and the size at the zeros from the constructor's initialisers.
        if (!setup) continue;
        std::size_t const size = setup->getCount(*group);
        // Covers all values of the method at once, from 0 up to size, with no linearity and no
        // differential input, which concern single equations.
        SetupContext const rows{*group, 0, size, false, -1};
        fGroupMethodSizes[id] = size;
        fGroupMethods[id] = makeMethod(*fModule, *fArguments, *group, kFullLevel, kGroupMethodNames[id], setup, rows);
    }
    // Runs last, when all functions of the module have been filled.
    pmir::CodeHoistor::analyze(*fModule);
}

KqIrSource::~KqIrSource() = default;

pmir::Function const* KqIrSource::getGroupMethod(int id) const {
    // An id out of range gives the same null as a method that was not made, so callers need one
    // test.
    return id >= 0 && id < 4 ? fGroupMethods[id] : nullptr;
}

std::size_t KqIrSource::getGroupMethodSize(int id) const { return id >= 0 && id < 4 ? fGroupMethodSizes[id] : 0; }

pmir::Function const* KqIrSource::getParamMethod(int id, std::size_t equation) const {
    // There is one parameter method, so id 0 is the only one accepted.
    return id == 0 && equation < fEquations.size() ? fEquations[equation].paramMethods[0] : nullptr;
}

pmir::Function const* KqIrSource::getMethod(int id, std::size_t equation) const {
    return id >= 0 && id < 9 && equation < fEquations.size() ? fEquations[equation].methods[id] : nullptr;
}

std::size_t KqIrSource::getDiffInput(std::size_t equation) const {
    // The internal -1 must not reach the cast, where it would become a huge index; it and an
    // unknown equation both become kNoInput.
    if (equation >= fEquations.size() || fEquations[equation].diffInput < 0) return kNoInput;
    return static_cast<std::size_t>(fEquations[equation].diffInput);
}

}  // namespace network_engine
