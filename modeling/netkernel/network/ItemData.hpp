// The instance data and compile data of the eight schema-item kinds. Variables, inputs and
// outputs become solver variables of the equation system; parameters become converted, shared
// and resolved values; terminals carry a whole data set of their domain; local variables take
// no part in compiling.
#ifndef NETWORK_ENGINE_ITEMDATA_HPP
#define NETWORK_ENGINE_ITEMDATA_HPP

#include "datamgr/Value.hpp"
#include "netkernel/network/SchemaData.hpp"
#include "netkernel/schema/SchemaItem.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/SolverVariable.hpp"

namespace network_engine {

class AcrossVariableCompileData;
class ComponentVariableCompileData;
class Element;
class InputCompileData;
class LocalVariableCompileData;
class OutputCompileData;
class ParameterCompileData;
class SolverVariableInfo;
class TerminalCompileData;
class ThroughVariableCompileData;

class NETKERNEL_EXPORT AcrossVariableData
    : public SchemaDataShim<AcrossVariableData, AcrossVariable, AcrossVariableCompileData> {
public:
    using SchemaDataShim::SchemaDataShim;
    ~AcrossVariableData() override;
    void setupAssembly(Assembly&) override {}
    void localHash(pmu::Hasher&) const override {}
};

class NETKERNEL_EXPORT ThroughVariableData
    : public SchemaDataShim<ThroughVariableData, ThroughVariable, ThroughVariableCompileData> {
public:
    using SchemaDataShim::SchemaDataShim;
    ~ThroughVariableData() override;
    void setupAssembly(Assembly&) override {}
    void localHash(pmu::Hasher&) const override {}
};

// The initial value starts as a copy of the item's, not required.
class NETKERNEL_EXPORT ComponentVariableData
    : public SchemaDataShim<ComponentVariableData, ComponentVariable,
                            ComponentVariableCompileData> {
public:
    ComponentVariableData(SchemaDataManager& manager, ComponentVariable const& item);
    ~ComponentVariableData() override;
    void setupAssembly(Assembly&) override {}
    // The initial value's hash, then the flag.
    void localHash(pmu::Hasher& hasher) const override;

    // The item checks the value's unit and dimension first
    // ("network_engine:componentvariable:IncorrectUnits", "...:IncorrectDimension"), then a
    // NaN element, then an infinite one, is refused with the variable's name and the owner's
    // path ("...:NaNValue", "...:InfiniteValue"). A refused value changes nothing.
    void setInitialValue(data_manager::Value const& value, bool required);
    data_manager::Value const& getInitialValue() const { return fInitialValue; }
    bool isInitialValueRequired() const { return fRequired; }

private:
    data_manager::Value fInitialValue;
    bool fRequired;
};

// The active flag is the host's; compiling never reads it.
class NETKERNEL_EXPORT LocalVariableData
    : public SchemaDataShim<LocalVariableData, LocalVariable, LocalVariableCompileData> {
public:
    LocalVariableData(SchemaDataManager& manager, LocalVariable const& item);
    ~LocalVariableData() override;
    void setupAssembly(Assembly&) override {}
    void localHash(pmu::Hasher&) const override {}

    bool isActive() const { return fActive; }
    void setActive(bool active) { fActive = active; }

private:
    bool fActive;
};

// An element's parameters start from the parameter's default; a node's and a terminal's
// domain parameters start unresolved.
class NETKERNEL_EXPORT ParameterData
    : public SchemaDataShim<ParameterData, Parameter, ParameterCompileData> {
public:
    ParameterData(SchemaDataManager& manager, Parameter const& item);
    ~ParameterData() override;
    void setupAssembly(Assembly&) override {}
    // The value's hash.
    void localHash(pmu::Hasher& hasher) const override;

    // The host changes the instance value through setValue.
    data_manager::Value const& getValue() const { return *fValue; }
    data_manager::Value& getValue() { return *fValue; }
    // Keeps the value as given, in its own unit, once it fits the parameter's type: text for a
    // text parameter and numbers for the others ("network_engine:parameter:IncorrectType"), the
    // type's dimension unless it is of variable size ("...:IncorrectDimension") and a unit
    // commensurate with the type's, either side dimensionless converting with any
    // ("...:IncorrectUnits") and no NaN or infinite element ("...:NaNValue",
    // "...:InfiniteValue"); then whatever the data manager cannot convert into the type is
    // refused with its own error.
    // Every message names the parameter and the owner's path; a refused value changes nothing.
    void setValue(data_manager::Value const& value);

private:
    data_manager::Value* fValue;  // owned
};

class NETKERNEL_EXPORT InputData : public SchemaDataShim<InputData, Input, InputCompileData> {
public:
    InputData(SchemaDataManager& manager, Input const& item);
    ~InputData() override;
    // Adds an interface input signal named after the input.
    void setupAssembly(Assembly& assembly) override;
    // The connected flag.
    void localHash(pmu::Hasher& hasher) const override;

    // Set when a signal takes the input as a destination.
    void connect() { fConnected = true; }
    bool isConnected() const { return fConnected; }
    // The element that owns the data, or null.
    Element* getElement() const;
    Element* getElementPtr() const { return getElement(); }

private:
    bool fConnected;
};

class NETKERNEL_EXPORT OutputData : public SchemaDataShim<OutputData, Output, OutputCompileData> {
public:
    using SchemaDataShim::SchemaDataShim;
    ~OutputData() override;
    // Adds an interface output signal named after the output.
    void setupAssembly(Assembly& assembly) override;
    void localHash(pmu::Hasher&) const override {}

    Element* getElement() const;
    Element* getElementPtr() const { return getElement(); }
};

class Node;

// Every terminal instance has a data set of its domain of its own.
class NETKERNEL_EXPORT TerminalData
    : public SchemaDataShim<TerminalData, Terminal, TerminalCompileData> {
public:
    TerminalData(SchemaDataManager& manager, Terminal const& item);
    // Destroys the domain data, then the client.
    ~TerminalData() override;
    // Adds an interface node named after the terminal.
    void setupAssembly(Assembly& assembly) override;
    // Whether the terminal has a node (not which one).
    void localHash(pmu::Hasher& hasher) const override;

    // Keeps the first node it is given.
    void setNode(Node const& node);
    Node const* getNode() const { return fNode; }
    // The domain data of the terminal.
    SchemaDataManager& getSchemaDataManager() const { return *fDomainData; }
    // The terminal's compile data in a compilation of its element's assembly, or null.
    TerminalCompileData* getTerminalCompileData(AssemblyCompileData const& compileData) const;
    Element* getElement() const;
    Element* getElementPtr() const { return getElement(); }

private:
    SchemaDataManager* fDomainData;  // owned
    Node const* fNode;
};

// Failures go through the context's error operation, which does not return.

// The compile data of the kinds that become one solver variable each (across, through and
// component variables, inputs and outputs). Their data are always resolved and not shared.
template <class CD, class D>
class NETKERNEL_EXPORT SolverVariableCompileData : public SchemaCompileDataShim<CD, D> {
public:
    SolverVariableCompileData(SchemaCompileDataManager& manager, D const& data)
        : SchemaCompileDataShim<CD, D>(manager, data), fVariable(nullptr) {}

    // The variable, whatever the rest of the path.
    SolverVariable* lookupSolverVariable(PathIterator, PathIterator) const override {
        return fVariable;
    }
    void visitVariables(VariableVisitor& visitor, SolverVariablePath const& path) const override {
        if (fVariable) visitor.visit(path, *fVariable);
    }
    bool isDataResolved() const override { return true; }
    void localShare(CD&) override {}
    void resolveData() override {}

    // Null until built.
    SolverVariable* getSolverVariable() const { return fVariable; }

protected:
    void setSolverVariable(SolverVariable* variable) { fVariable = variable; }
    // Stores the value and flag in the built variable's info; nothing before the build.
    void storeInitialValue(data_manager::Value const& value, bool required);

private:
    SolverVariable* fVariable;  // the equation system's
};

class NETKERNEL_EXPORT AcrossVariableCompileData
    : public SolverVariableCompileData<AcrossVariableCompileData, AcrossVariableData> {
public:
    using SolverVariableCompileData::SolverVariableCompileData;
    ~AcrossVariableCompileData() override;
    // A listed solver variable of the item's dimension and unit.
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;

    SolverVariable* getVariable() const { return getSolverVariable(); }
    // Valid once built.
    void setInitialValue(data_manager::Value const& value, bool required) {
        storeInitialValue(value, required);
    }
};

class NETKERNEL_EXPORT ThroughVariableCompileData
    : public SolverVariableCompileData<ThroughVariableCompileData, ThroughVariableData> {
public:
    using SolverVariableCompileData::SolverVariableCompileData;
    ~ThroughVariableCompileData() override;
    // A solver variable that is not listed.
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;

    SolverVariable* getVariable() const { return getSolverVariable(); }
    void setInitialValue(data_manager::Value const& value, bool required) {
        storeInitialValue(value, required);
    }
    // Called for a branch from this terminal to other; nothing to record.
    void branch(ThroughVariableCompileData& other);
};

class NETKERNEL_EXPORT ComponentVariableCompileData
    : public SolverVariableCompileData<ComponentVariableCompileData, ComponentVariableData> {
public:
    using SolverVariableCompileData::SolverVariableCompileData;
    ~ComponentVariableCompileData() override;
    // A listed solver variable whose info takes the instance's initial value and flag.
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;

    SolverVariable* getVariable() const { return getSolverVariable(); }
    // Valid once built.
    SolverVariableInfo const& getSolverVariableInfo() const;
    SolverVariableInfo& getSolverVariableInfo();
    // Read from the solver variable's info, not from the instance data.
    data_manager::Value const& getInitialValue() const;
    bool isInitialValueRequired() const;
    void setInitialValue(data_manager::Value const& value, bool required) {
        storeInitialValue(value, required);
    }
};

class NETKERNEL_EXPORT LocalVariableCompileData
    : public SchemaCompileDataShim<LocalVariableCompileData, LocalVariableData> {
public:
    using SchemaCompileDataShim::SchemaCompileDataShim;
    ~LocalVariableCompileData() override;

    SolverVariable* lookupSolverVariable(PathIterator, PathIterator) const override {
        return nullptr;
    }
    void visitVariables(VariableVisitor&, SolverVariablePath const&) const override {}
    bool isDataResolved() const override { return true; }
    void localShare(LocalVariableCompileData&) override {}
    void build(AssemblyCompileData&, EquationSystemBuilder&) override {}
    void resolveData() override {}
};

class NETKERNEL_EXPORT ParameterCompileData
    : public SchemaCompileDataShim<ParameterCompileData, ParameterData> {
public:
    // The compiled value starts from the instance value (setValue).
    ParameterCompileData(SchemaCompileDataManager& manager, ParameterData const& data);
    ~ParameterCompileData() override;

    SolverVariable* lookupSolverVariable(PathIterator, PathIterator) const override {
        return nullptr;
    }
    void visitVariables(VariableVisitor&, SolverVariablePath const&) const override {}
    bool isDataResolved() const override { return fValue->isResolved(); }
    // The two compiled values become one ("data_manager:value:OverresolvingValue" when both
    // are resolved).
    void localShare(ParameterCompileData& other) override;
    // An element's parameter that has neither a default nor an instance value with elements
    // (where its type has some), or whose value is still unresolved: the build fails with
    // "network_engine:parameter:MissingValue" (the parameter's name, the element's path).
    // Domain parameters are not checked here.
    void build(AssemblyCompileData&, EquationSystemBuilder&) override;
    // An unresolved value takes the parameter's default, when there is one.
    void resolveData() override;

    data_manager::Value const& getValue() const { return *fValue; }
    data_manager::Value& getValue() { return *fValue; }
    // A resolved value is converted into the parameter's type (with the offset of an affine
    // unit for an ABSOLUTE parameter, by the factor alone for a RELATIVE one); an unresolved
    // one is replaced by a new unresolved value of its type. The attributes are copied.
    void setValue(data_manager::Value const& value);

private:
    data_manager::Value* fValue;    // owned
    data_manager::Value* fDefault;  // owned, null until the default is used
};

class NETKERNEL_EXPORT InputCompileData
    : public SolverVariableCompileData<InputCompileData, InputData> {
public:
    using SolverVariableCompileData::SolverVariableCompileData;
    ~InputCompileData() override;
    // A solver variable of the input's type; an unconnected input is made zero (flags 2).
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
};

class NETKERNEL_EXPORT OutputCompileData
    : public SolverVariableCompileData<OutputCompileData, OutputData> {
public:
    using SolverVariableCompileData::SolverVariableCompileData;
    ~OutputCompileData() override;
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
};

// The origin of a terminal's own equations: its element, without parameters.
class NETKERNEL_EXPORT TerminalEquationGroupInfo : public EquationGroupInfo {
public:
    explicit TerminalEquationGroupInfo(TerminalCompileData const& terminal) : fTerminal(terminal) {}
    ~TerminalEquationGroupInfo() override;
    AssemblyItem const* getAssemblyItem() const override;
    data_manager::Value const* getParameterValue(pmu::string const&) const override {
        return nullptr;
    }

private:
    TerminalCompileData const& fTerminal;
};

class NETKERNEL_EXPORT TerminalCompileData
    : public SchemaCompileDataShim<TerminalCompileData, TerminalData> {
public:
    TerminalCompileData(SchemaCompileDataManager& manager, TerminalData const& data);
    ~TerminalCompileData() override;

    // The domain's variable the path names.
    SolverVariable* lookupSolverVariable(PathIterator begin, PathIterator end) const override;
    // The domain's variables below path and the terminal's name.
    void visitVariables(VariableVisitor& visitor, SolverVariablePath const& path) const override;
    bool isDataResolved() const override;
    void localShare(TerminalCompileData& other) override;
    // The domain's variables in a scope named after the terminal. A public terminal without a
    // node: "network_engine:assembly:UnconnectedTerminal" (its name, its element's path), which
    // the element's build tags with the element's object; a terminal that is not
    // public sums its through variables to zero on its own (flags 1).
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
    void resolveData() override;

    SchemaCompileDataManager const& getTerminalCompileDataManager() const { return *fDomain; }
    SchemaCompileDataManager& getTerminalCompileDataManager() { return *fDomain; }
    EquationGroupInfo const& getEquationGroupInfo() const { return fInfo; }

private:
    SchemaCompileDataManager* fDomain;  // owned
    TerminalEquationGroupInfo fInfo;
};

template <class CD, class D>
void SolverVariableCompileData<CD, D>::storeInitialValue(data_manager::Value const& value,
                                                         bool required) {
    if (fVariable) fVariable->getInfo().setInitialValue(value, required);
}

}  // namespace network_engine

#endif
