// Signals: the assembly items that carry one scalar physical signal from at most one output
// (the source) to any number of inputs (the destinations). Each connection passes a test of
// element type, dimension and unit; at compile time a signal owns or borrows one solver
// variable, and the connected ports' variables are set equal to it.
#ifndef NETWORK_ENGINE_SIGNAL_HPP
#define NETWORK_ENGINE_SIGNAL_HPP

#include "datamgr/DataTypeRec.hpp"
#include "netkernel/network/Network.hpp"

namespace network_engine {

class Input;
class Output;
class SignalData;

// Failures go through the context's error operation, which does not return; the signal and
// the port data are unchanged then.
class NETKERNEL_EXPORT Signal : public AssemblyItem {
public:
    using AssemblyItem::AssemblyItem;
    ~Signal() override;

    // getSolverVariable, whatever the rest of the path.
    SolverVariable* lookupSolverVariable(AssemblyCompileData const& compileData, PathIterator begin,
                                         PathIterator end) const override;
    void visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                        SolverVariablePath const& path) const override;
    AssemblyItemCompileData* buildCompileData() const override;
    // The data type, the source's element and output names, then the destinations' element
    // and input names in name order.
    void localHash(pmu::Hasher& hasher) const override;

    virtual SignalData const& getSignalData() const = 0;
    virtual SignalData& getSignalData() = 0;
    virtual data_manager::DataTypeRec const& getDataType() const = 0;
    // Whether a port of that item may be connected (type and direction; the rest is connect's).
    virtual bool acceptsConnection(Input const& input) const = 0;
    virtual bool acceptsConnection(Output const& output) const = 0;
    // The signal's solver variable in a compilation, made or found.
    virtual SolverVariable* setupVariable(AssemblyCompileData& compileData,
                                          EquationSystemBuilder& builder) const = 0;
    // The signal's own solver variable in a compilation, or null.
    virtual SolverVariable* getSolverVariable(AssemblyCompileData const& compileData) const = 0;

    // Makes the output the source: a port the signal does not accept
    // "network_engine:assembly:signal:InvalidSignalConnection" (output name, output unit,
    // signal unit, ""); a second source
    // "network_engine:assembly:signal:SignalAlreadyConnectedToOutput".
    void connect(OutputData& output);
    // Appends a destination: an input the signal does not accept, or one that is connected
    // already, "network_engine:assembly:signal:InvalidSignalConnection" (input name, signal
    // unit, input unit, "").
    void connect(InputData& input);

protected:
    // A port's type is compatible when dimension and element type are equal and its unit
    // converts into the signal's.
    bool isCompatible(data_manager::DataTypeRec const& port) const;
    // The variable of a new solver variable of the signal's type named after the signal.
    SolverVariable* makeVariable(EquationSystemBuilder& builder) const;
};

// A signal's connection record.
class NETKERNEL_EXPORT SignalData : public Base {
public:
    explicit SignalData(Signal const& signal);
    ~SignalData() override;

    Signal const& getSignal() const { return fSignal; }
    OutputData* getSource() const { return fSource; }
    pmu::vector<InputData*> const& getDestinations() const { return fDestinations; }
    // The destination at an index, null beyond them.
    InputData* getDestination(unsigned long index) const;
    void setSource(OutputData& output) { fSource = &output; }
    void addDestination(InputData& input) { fDestinations.push_back(&input); }
    // New compile data of the signal, owned by the caller.
    AssemblyItemCompileData* createCompileData() const;
    // The signal's solver variable in a compilation, or null.
    SolverVariable* getSolverVariable(AssemblyCompileData const& compileData) const;
    void hash(pmu::Hasher& hasher) const;

private:
    Signal const& fSignal;
    OutputData* fSource;                    // null until connected
    pmu::vector<InputData*> fDestinations;  // in connection order
};

// Joins an element's output to element inputs inside an assembly; made with its source.
class NETKERNEL_EXPORT InteriorSignal : public Signal {
public:
    using Signal::Signal;
    ~InteriorSignal() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::INTERIOR_SIGNAL;
    }
    OutputData* getSourceData() const;
    unsigned long getNumDests() const;
    InputData* getDestData(unsigned long index) const;
};

// Brings a value from outside into the top-level network: a system input.
class NETKERNEL_EXPORT InputSignal : public Signal {
public:
    using Signal::Signal;
    ~InputSignal() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::INPUT_SIGNAL;
    }
    unsigned long getNumDests() const;
    InputData* getDestData(unsigned long index) const;
};

// Takes an element's output out of the top-level network: a system output.
class NETKERNEL_EXPORT OutputSignal : public Signal {
public:
    using Signal::Signal;
    ~OutputSignal() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::OUTPUT_SIGNAL;
    }
    OutputData* getSourceData() const;
};

// Stands inside an element's inner assembly for an input of the element.
class NETKERNEL_EXPORT InterfaceInputSignal : public Signal {
public:
    using Signal::Signal;
    ~InterfaceInputSignal() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::INTERFACE_INPUT_SIGNAL;
    }
    virtual InputData& getPortData() const = 0;
};

// Stands inside an element's inner assembly for an output of the element.
class NETKERNEL_EXPORT InterfaceOutputSignal : public Signal {
public:
    using Signal::Signal;
    ~InterfaceOutputSignal() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::INTERFACE_OUTPUT_SIGNAL;
    }
    virtual OutputData& getPortData() const = 0;
};

// A free signal of a given type with a variable of its own and no source.
class NETKERNEL_EXPORT SourceSignal : public Signal {
public:
    using Signal::Signal;
    ~SourceSignal() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::SOURCE_SIGNAL;
    }
    unsigned long getNumDests() const;
    InputData* getDestData(unsigned long index) const;
};

}  // namespace network_engine

#endif
