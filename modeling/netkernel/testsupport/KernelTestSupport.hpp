// What the network-engine kernel's tests share: a kernel environment that records and throws
// errors as the host's does, a data-manager context over the standard units with time in
// seconds, named object descriptors, group origins that stand in for assembly items, hand-made
// equation-system builders and a system-input IR info over a generated function. Header-only;
// programs that include it link the kernel's objects.
#ifndef NETKERNEL_TESTSUPPORT_KERNELTESTSUPPORT_HPP
#define NETKERNEL_TESTSUPPORT_KERNELTESTSUPPORT_HPP

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "datamgr/Context.hpp"
#include "datamgr/DataIrInfo.hpp"
#include "datamgr/RuntimeEnvironment.hpp"
#include "datamgr/Value.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/network/BuildException.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemBuilderImpl.hpp"
#include "testutil/TestEnvironments.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"
#include "units/StandardUnits.hpp"

namespace netkernel_testsupport {

struct RaisedError {
    std::string id;
    std::vector<std::string> args;
};

// The identifier rule of host variable names: a letter, then letters, digits and underscores,
// at most 63 characters.
inline bool isIdentifier(pmu::string const& name) {
    if (name.empty() || name.size() > 63 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Time in seconds; errors are recorded, then thrown as a pmu::MessageException of the same id
// and arguments.
class DataEnvironment : public data_manager::RuntimeEnvironment {
public:
    explicit DataEnvironment(unit_manager::Context const& units)
        : fUnits(units), fTime(units.lookupFundamentalUnit("time")) {}

    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    void print(pmu::string const&) const override {}
    unit_manager::Context const& getUnitContext() const override { return fUnits; }
    unit_manager::UnitExpression const& getTimeUnit() const override { return fTime; }

private:
    unit_manager::Context const& fUnits;
    unit_manager::UnitExpression fTime;
};

// The kernel client of the tests: reference node "ref", the identifier rule above; errors are
// recorded with their arguments and thrown; printed texts are kept; run calls the functor and,
// as the host does, turns a family exception that escapes it into a thrown
// SingleBuildException pointer of the same id, text and stack (once kernel is set).
class KernelEnvironment : public network_engine::RuntimeEnvironment {
public:
    explicit KernelEnvironment(data_manager::Context const& data) : fData(data) {}

    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        errors.push_back(RaisedError{id ? id : "", {a1.str(), a2.str(), a3.str(), a4.str()}});
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    void print(pmu::string const& text) const override { printed.push_back(text.str()); }
    pmu::string const& getReferenceNodeName() const override { return fReference; }
    bool isValidName(pmu::string const& name) const override { return isIdentifier(name); }
    data_manager::Context const& getDataManagerContext() const override { return fData; }
    void run(network_engine::Functor& functor) const override {
        try {
            functor.run();
        } catch (pmu::Exception const& e) {
            if (!kernel) throw;
            throw network_engine::SingleBuildException::create(*kernel, e.id(), e.message(),
                                                               e.stack());
        }
    }

    // The last error raised; an empty record when there was none.
    RaisedError last() const { return errors.empty() ? RaisedError{} : errors.back(); }

    mutable std::vector<RaisedError> errors;
    mutable std::vector<std::string> printed;
    // The context whose build exceptions run makes.
    network_engine::Context const* kernel = nullptr;

private:
    data_manager::Context const& fData;
    pmu::string fReference = "ref";
};

// A unit registry with the standard units, a data-manager context over it and a kernel
// context over a KernelEnvironment.
class KernelTestContext {
public:
    KernelTestContext()
        : units(unit_manager::Context::create(unitEnv)),
          dataEnv((unit_manager::defineStandardUnits(*units), *units)),
          data(data_manager::Context::create(dataEnv)),
          env(*data),
          kernel(network_engine::Context::create(env)) {
        env.kernel = kernel.get();
    }

    unit_manager::UnitExpression unit(std::string const& text) const {
        std::unique_ptr<unit_manager::Parser> parser(units->createParser());
        return parser->parse(text);
    }
    // A resolved REAL value of the elements (column-major) in the unit.
    data_manager::Value real(std::vector<double> const& x, std::string const& unitText,
                             pmu::Dimension const& d) const {
        return data_manager::Value(*data, data_manager::ValueTraitId::RESOLVED,
                                   pmu::DataTypeId::REAL, d, unit(unitText), x.data());
    }
    data_manager::Value real(double x, std::string const& unitText = "1") const {
        return real({x}, unitText, pmu::Dimension(1, 1));
    }

    pmtest::UnitEnvironment unitEnv;
    std::unique_ptr<unit_manager::Context> units;
    DataEnvironment dataEnv;
    std::unique_ptr<data_manager::Context> data;
    KernelEnvironment env;
    std::unique_ptr<network_engine::Context> kernel;
};

// A descriptor that names its object by a text; live counts the descriptors not yet deleted.
class NamedObject : public network_engine::ObjectDescriptor {
public:
    NamedObject(network_engine::Context const& context, std::string text)
        : ObjectDescriptor(context), fText(std::move(text)) {
        ++live();
    }
    ~NamedObject() override { --live(); }
    pmu::string getDescriptorText() const override { return fText; }
    static int& live() {
        static int count = 0;
        return count;
    }

private:
    std::string fText;
};

// Networks are not part of these tests: an origin stands in for the assembly item a group is
// made for. The system passes the item pointer only to its path and object functions, which
// turn it back into the origin.
class Origin : public network_engine::EquationGroupInfo {
public:
    explicit Origin(std::string path, network_engine::ObjectDescriptor* object = nullptr)
        : fPath(std::move(path)), fObject(object) {}

    network_engine::AssemblyItem const* getAssemblyItem() const override {
        return reinterpret_cast<network_engine::AssemblyItem const*>(this);
    }
    data_manager::Value const* getParameterValue(pmu::string const& name) const override {
        auto found = parameters.find(name.str());
        return found == parameters.end() ? nullptr : found->second;
    }

    static pmu::string path(network_engine::AssemblyItem const* item) {
        return reinterpret_cast<Origin const*>(item)->fPath;
    }
    static network_engine::ObjectDescriptor* object(network_engine::AssemblyItem const* item) {
        return reinterpret_cast<Origin const*>(item)->fObject;
    }

    std::map<std::string, data_manager::Value const*> parameters;

private:
    std::string fPath;
    network_engine::ObjectDescriptor* fObject;
};

// A group origin without an assembly item.
class NoItem : public network_engine::EquationGroupInfo {
public:
    network_engine::AssemblyItem const* getAssemblyItem() const override { return nullptr; }
    data_manager::Value const* getParameterValue(pmu::string const&) const override {
        return nullptr;
    }
};

// A builder of a system named name, whose items are origins.
inline std::unique_ptr<network_engine::EquationSystemBuilderImpl> newBuilder(
    network_engine::Context const& context, std::string const& name,
    unsigned char const* digest = nullptr) {
    return std::unique_ptr<network_engine::EquationSystemBuilderImpl>(
        new network_engine::EquationSystemBuilderImpl(context, name, &Origin::path, &Origin::object,
                                                      digest));
}

// The dotted path of a scope item ("sys.a.v").
inline std::string pathOf(network_engine::ScopeItem const& item) {
    pmu::string path;
    item.buildPath(path);
    return path.str();
}

// An element's variable path, with the element index for a variable that is not scalar.
inline std::string elementName(network_engine::VariableElement const& e) {
    std::string name = pathOf(e.getSolverVariable());
    if (!e.getSolverVariable().getDimension().isScalar())
        name += "(" + std::to_string(e.getIndex()) + ")";
    return name;
}

// What an equation defines: "der(path)" for the derivative of its differential input, else
// "algebraic".
inline std::string definedBy(network_engine::Equation const& e) {
    std::size_t d = e.getDifferentialInput();
    return d == ~std::size_t(0) ? "algebraic"
                                : "der(" + elementName(*e.getEquationGroup().getInput(d)) + ")";
}

// The name of a solver-variable kind.
inline char const* kindName(network_engine::SolverVariableId::Type kind) {
    static char const* const names[] = {"state", "discrete", "input", "time", "zero"};
    return kind >= 0 && kind < network_engine::SolverVariableId::NUM_TYPES ? names[kind] : "?";
}

// Releases a system reference when it goes out of scope.
struct SystemDeleter {
    void operator()(network_engine::EquationSystem* system) const {
        network_engine::EquationSystem::destroy(system);
    }
};
using SystemPtr = std::unique_ptr<network_engine::EquationSystem, SystemDeleter>;

// A solver variable made through a SolverVariableBuilder.
inline network_engine::SolverVariable* addVariable(network_engine::EquationSystemBuilder& builder,
                                                   network_engine::SolverVariableId::Type kind,
                                                   std::string const& name,
                                                   unit_manager::UnitExpression const& unit,
                                                   pmu::Dimension const& d = pmu::Dimension(1, 1),
                                                   bool isSystemOutput = false) {
    network_engine::SolverVariableBuilder variable(builder, kind, name);
    variable.setDimension(d);
    variable.setUnit(unit);
    variable.setSystemOutput(isSystemOutput);
    return variable.build();
}

// The data-manager link of a generated function.
class FunctionDataIrInfo : public data_manager::DataIrInfo {
public:
    explicit FunctionDataIrInfo(pmir::Function& function) : fFunction(function) {}
    pmir::Function& getFunction() override { return fFunction; }

private:
    pmir::Function& fFunction;
};

// A function "f" in a module "m" whose system-input argument is seven REAL input variables,
// one per NeSystemInput member, named Q, M, T, U, V, X and D.
class InputIrInfo : public network_engine::SystemInputIrInfo {
public:
    InputIrInfo() : fIr(pmir::Context::create(fIrEnv)) {
        fModule = &dynamic_cast<pmir::Module&>(
            fIr->getGlobalScope().addGenericScopeItem(pmir::ScopeItemType::MODULE, "m"));
        fFunction = &dynamic_cast<pmir::Function&>(
            fModule->getModuleScope().addGenericScopeItem(pmir::ScopeItemType::FUNCTION, "f"));
        for (char const* name : {"Q", "M", "T", "U", "V", "X", "D"}) {
            auto& field = dynamic_cast<pmir::Variable&>(
                fFunction->getFunctionScope(pmir::FunctionScopeType::INPUTS)
                    .addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
            field.setType(fIr->getBuiltinType(pmu::DataTypeId::REAL));
            fFields.push_back(&field);
        }
        fData.reset(new FunctionDataIrInfo(*fFunction));
    }
    ~InputIrInfo() override {
        fData.reset();
        delete fIr;
    }

    pmir::Function& getFunction() override { return *fFunction; }
    pmir::Function& importFunction(pmir::Function const& function) override {
        pmir::Function*& copy = fImported[&function];
        if (!copy)
            copy = &dynamic_cast<pmir::Function&>(
                fModule->getModuleScope().copyGenericItemIn(function));
        return *copy;
    }
    pmir::Expression getInputFieldExpression(int field) override {
        return pmir::Expression(*fFields.at(field));
    }
    data_manager::DataIrInfo& getDataIrInfo() override { return *fData; }

    pmir::Context& ir() const { return *fIr; }

private:
    pmtest::IrEnvironment fIrEnv;
    pmir::Context* fIr;
    pmir::Module* fModule;
    pmir::Function* fFunction;
    std::vector<pmir::Variable*> fFields;
    std::map<pmir::Function const*, pmir::Function*> fImported;
    std::unique_ptr<FunctionDataIrInfo> fData;
};

}  // namespace netkernel_testsupport

#endif
