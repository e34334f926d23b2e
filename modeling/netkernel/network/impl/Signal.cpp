// The six signal kinds with their creators, their connection checks and their hash.
#include "netkernel/network/Signal.hpp"

#include <algorithm>
#include <type_traits>

#include "coreutil/Hasher.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/impl/Owned.hpp"
#include "netkernel/system/SolverVariable.hpp"

namespace network_engine {

namespace {

// Gives an empty name for a port whose owner is not an element. The static string is there so that
// the returned reference stays valid in that case.
pmu::string const& elementName(SchemaData const& port) {
    static pmu::string const none;
    Element const* element = dynamic_cast<Element const*>(port.getManager().getClient().getOwner());
    return element ? element->getName() : none;
}

// The destinations' order in the hash: element name, then input name, byte-wise.
bool byNames(InputData const* a, InputData const* b) {
    // Input names decide only when the element names are equal, so input z of element A comes
    // before input a of element B.
    pmu::string const& ea = elementName(*a);
    pmu::string const& eb = elementName(*b);
    if (ea != eb) return ea < eb;
    return a->getItem().getName() < b->getItem().getName();
}

// The variable of an enclosing element's port: the element's compile data in the enclosing
// compilation, there the port's compile data.
template <class PortCompileData>
SolverVariable* enclosingVariable(SchemaData const& port, AssemblyCompileData const& compileData) {
    // The outermost compilation has no parent and gives null, as does a port without compile data
    // of the expected kind in the parent.
    AssemblyCompileData const* parent = compileData.getParent();
    auto* data = parent ? dynamic_cast<PortCompileData*>(port.getCompileData(*parent)) : nullptr;
    return data ? data->getSolverVariable() : nullptr;
}

// The fields of the signal kinds: the signal data, made with the signal, and the answers of a
// kind that has a variable of its own.
template <class Interface>
class SignalImpl : public Interface {
public:
    // SignalData keeps a reference to this signal, so both live and die together. Its constructor
    // receives the signal while that is still being built, and may use only what the finished base
    // offers, as it does with getContext.
    SignalImpl(Assembly& assembly, pmu::string const& name)
        : Interface(assembly, name), fData(new SignalData(*this)) {}
    ~SignalImpl() override { Base::destroy(fData); }

    SignalData const& getSignalData() const override { return *fData; }
    SignalData& getSignalData() override { return *fData; }
    SolverVariable* getSolverVariable(AssemblyCompileData const& compileData) const override {
        return fData->getSolverVariable(compileData);
    }

private:
    SignalData* fData;  // owned
};

// Interior and output signals take the type of their source output.
template <class Interface>
class DrivenSignalImpl : public SignalImpl<Interface> {
public:
    using SignalImpl<Interface>::SignalImpl;
    // Uses the source unchecked, so the signal must have one before its type is asked for.
    // makeDriven sees to that by connecting the output before it hands the signal out.
    data_manager::DataTypeRec const& getDataType() const override {
        return this->getSignalData().getSource()->getItem().getDataTypeRec();
    }
    // The signal takes its type from the output, so there is nothing to compare. Calling
    // isCompatible here would ask for the type of a source that is not yet set.
    bool acceptsConnection(Output const&) const override { return true; }
};

// Input and source signals keep a copy of a scalar type.
template <class Interface>
class TypedSignalImpl : public SignalImpl<Interface> {
public:
    TypedSignalImpl(Assembly& assembly, pmu::string const& name,
                    data_manager::DataTypeRec const& type)
        : SignalImpl<Interface>(assembly, name), fType(type) {}
    data_manager::DataTypeRec const& getDataType() const override { return fType; }
    bool acceptsConnection(Input const& input) const override {
        return this->isCompatible(input.getDataTypeRec());
    }
    bool acceptsConnection(Output const&) const override { return false; }

private:
    data_manager::DataTypeRec fType;
};

class InteriorSignalImpl : public DrivenSignalImpl<InteriorSignal> {
public:
    using DrivenSignalImpl::DrivenSignalImpl;
    bool acceptsConnection(Input const& input) const override {
        return isCompatible(input.getDataTypeRec());
    }
    using DrivenSignalImpl::acceptsConnection;
    SolverVariable* setupVariable(AssemblyCompileData&,
                                  EquationSystemBuilder& builder) const override {
        return makeVariable(builder);
    }
};

class OutputSignalImpl : public DrivenSignalImpl<OutputSignal> {
public:
    using DrivenSignalImpl::DrivenSignalImpl;
    bool acceptsConnection(Input const&) const override { return false; }
    using DrivenSignalImpl::acceptsConnection;
    SolverVariable* setupVariable(AssemblyCompileData& compileData,
                                  EquationSystemBuilder& builder) const override {
        // The configuration supplies the variable. getSolverVariable below does not report it, so
        // variable lookups and visitVariables pass this signal by.
        return getAssembly().getConfiguration().setupOutputVariable(compileData, builder, *this);
    }
    // The system's output is not the signal's own variable.
    SolverVariable* getSolverVariable(AssemblyCompileData const&) const override { return nullptr; }
};

class InputSignalImpl : public TypedSignalImpl<InputSignal> {
public:
    using TypedSignalImpl::TypedSignalImpl;
    SolverVariable* setupVariable(AssemblyCompileData& compileData,
                                  EquationSystemBuilder& builder) const override {
        return getAssembly().getConfiguration().setupInputVariable(compileData, builder, *this);
    }
    // As with an output signal, the configuration supplies the variable, and the signal claims
    // none of its own.
    SolverVariable* getSolverVariable(AssemblyCompileData const&) const override { return nullptr; }
};

class SourceSignalImpl : public TypedSignalImpl<SourceSignal> {
public:
    using TypedSignalImpl::TypedSignalImpl;
    SolverVariable* setupVariable(AssemblyCompileData&,
                                  EquationSystemBuilder& builder) const override {
        return makeVariable(builder);
    }
};

// Interface signals take the type of the enclosing element's port and borrow its variable;
// they accept inner ports of that port's direction.
template <class Interface, class Port, class PortItem, class PortCompileData>
class InterfaceSignalImpl : public SignalImpl<Interface> {
public:
    InterfaceSignalImpl(Assembly& assembly, pmu::string const& name, Port& port)
        : SignalImpl<Interface>(assembly, name), fPort(port) {}
    Port& getPortData() const override { return fPort; }
    data_manager::DataTypeRec const& getDataType() const override {
        return fPort.getItem().getDataTypeRec();
    }
    bool acceptsConnection(Input const& input) const override { return accepts(input); }
    bool acceptsConnection(Output const& output) const override { return accepts(output); }
    SolverVariable* setupVariable(AssemblyCompileData& compileData,
                                  EquationSystemBuilder&) const override {
        // Makes nothing, hence the unnamed builder: the result is the variable that the enclosing
        // element's port has in the parent compilation, or null if there is none.
        return enclosingVariable<PortCompileData>(fPort, compileData);
    }
    SolverVariable* getSolverVariable(AssemblyCompileData const&) const override { return nullptr; }

private:
    template <class Item>
    bool accepts(Item const& item) const {
        // PortItem is Input for an interface input and Output for an interface output, so each
        // kind takes inner ports of one direction; the other direction is refused before types are
        // compared.
        return std::is_same<Item, PortItem>::value && this->isCompatible(item.getDataTypeRec());
    }

    Port& fPort;
};

using InterfaceInputSignalImpl =
    InterfaceSignalImpl<InterfaceInputSignal, InputData, Input, InputCompileData>;
using InterfaceOutputSignalImpl =
    InterfaceSignalImpl<InterfaceOutputSignal, OutputData, Output, OutputCompileData>;

// The driving output of an interior or output signal must be an output of an element of the
// same assembly, whose compile data the signal's build reaches.
template <class T>
AssemblyItem* makeDriven(Assembly& assembly, pmu::string const& name, void const* argument) {
    // The argument arrives as void const*, so the cast is right only if the caller started from an
    // OutputData pointer; a pointer to a base class would not be adjusted. The const comes off
    // because connect takes a mutable output.
    auto* output = const_cast<OutputData*>(static_cast<OutputData const*>(argument));
    if (!output) return nullptr;
    Element const* element = output->getElement();
    if (!element || !(element->getAssembly() == assembly))
        assembly.getContext().error("network_engine:assembly:MixedAssembliesInConnection", "", "",
                                    "", "");
    Owned<T> signal(new T(assembly, name));
    // Connecting before the release means that the signal has its source when it leaves this
    // function. If connect throws, Owned destroys the signal.
    signal->connect(*output);
    return signal.release();
}

// The common part of the input and source creators. The message id nonScalar is a fourth parameter
// that a registered creator has no room for, so each kind has a small wrapper that supplies it.
template <class T>
AssemblyItem* makeTyped(Assembly& assembly, pmu::string const& name, void const* argument,
                        char const* nonScalar) {
    auto const* type = static_cast<data_manager::DataTypeRec const*>(argument);
    if (!type) return nullptr;
    if (!type->getDimension().isScalar()) assembly.getContext().error(nonScalar, "", "", "", "");
    return new T(assembly, name, *type);
}

AssemblyItem* makeInputSignal(Assembly& assembly, pmu::string const& name, void const* argument) {
    return makeTyped<InputSignalImpl>(assembly, name, argument,
                                      "network_engine:assembly:signal:NonScalarInputSignal");
}

AssemblyItem* makeSourceSignal(Assembly& assembly, pmu::string const& name, void const* argument) {
    return makeTyped<SourceSignalImpl>(assembly, name, argument,
                                       "network_engine:assembly:signal:NonScalarSourceSignal");
}

template <class T, class Port>
AssemblyItem* makeInterface(Assembly& assembly, pmu::string const& name, void const* argument) {
    // The rule for the void pointer is that of makeDriven: the caller must have started from a
    // Port pointer. A null argument gives a null signal.
    auto* port = const_cast<Port*>(static_cast<Port const*>(argument));
    return port ? new T(assembly, name, *port) : nullptr;
}

// The creator chosen here fixes what the untyped argument must point to: an OutputData for
// interior, output and interface output signals, an InputData for interface inputs, and a
// DataTypeRec for input and source signals. Callers of the factory must match this.
bool registerKinds() {
    AssemblyItemFactory* factory = AssemblyItemFactory::get();
    factory->registerCreator(AssemblyItemTypeId::INTERIOR_SIGNAL, &makeDriven<InteriorSignalImpl>);
    factory->registerCreator(AssemblyItemTypeId::INPUT_SIGNAL, &makeInputSignal);
    factory->registerCreator(AssemblyItemTypeId::OUTPUT_SIGNAL, &makeDriven<OutputSignalImpl>);
    factory->registerCreator(AssemblyItemTypeId::INTERFACE_INPUT_SIGNAL,
                             &makeInterface<InterfaceInputSignalImpl, InputData>);
    factory->registerCreator(AssemblyItemTypeId::INTERFACE_OUTPUT_SIGNAL,
                             &makeInterface<InterfaceOutputSignalImpl, OutputData>);
    factory->registerCreator(AssemblyItemTypeId::SOURCE_SIGNAL, &makeSourceSignal);
    return true;
}

// The initializer is what runs the registration, as part of static initialization. Static objects
// initialized earlier cannot yet count on these creators.
bool const gKindsRegistered = registerKinds();

}  // namespace

Signal::~Signal() = default;

// The path is ignored, since a signal has at most one variable to offer and nothing below it.
SolverVariable* Signal::lookupSolverVariable(AssemblyCompileData const& compileData, PathIterator,
                                             PathIterator) const {
    return getSolverVariable(compileData);
}

void Signal::visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                            SolverVariablePath const& path) const {
    // The visitor appends the variable's name, which makeVariable took from the signal, so path
    // must not already end with that name.
    if (SolverVariable* variable = getSolverVariable(compileData)) visitor.visit(path, *variable);
}

AssemblyItemCompileData* Signal::buildCompileData() const {
    return getSignalData().createCompileData();
}

// Asks for the data type, so an interior or output signal must have its source by now.
void Signal::localHash(pmu::Hasher& hasher) const {
    getDataType().hash(hasher);
    getSignalData().hash(hasher);
}

// Dimension and data type must be equal, while units need only be convertible: a signal in metres
// can meet a port in millimetres as long as getConvertibility does not return 0.
bool Signal::isCompatible(data_manager::DataTypeRec const& port) const {
    data_manager::DataTypeRec const& own = getDataType();
    return port.getDimension() == own.getDimension() && port.getDataType() == own.getDataType() &&
           port.getUnit().getConvertibility(own.getUnit()) != 0;
}

// Serves interior and source signals, the kinds with a variable of their own. Dimension and unit
// come from the signal's type, so an interior signal must be connected to its source first.
SolverVariable* Signal::makeVariable(EquationSystemBuilder& builder) const {
    SolverVariableBuilder variable(builder, SolverVariableId::X, getName());
    variable.setDimension(getDataType().getDimension());
    variable.setUnit(getDataType().getUnit());
    return variable.build();
}

// A signal has at most one source, so an existing one is an error and is not replaced. The
// mismatch message names the output's unit before the signal's, from source to receiver; the
// overload for inputs puts the signal's first for the same reason.
void Signal::connect(OutputData& output) {
    Output const& item = output.getItem();
    if (!acceptsConnection(item))
        getContext().error("network_engine:assembly:signal:InvalidSignalConnection", item.getName(),
                           item.getDataTypeRec().getUnit().convertToString(),
                           getDataType().getUnit().convertToString(), "");
    if (getSignalData().getSource())
        getContext().error("network_engine:assembly:signal:SignalAlreadyConnectedToOutput", "", "",
                           "", "");
    getSignalData().setSource(output);
}

// A signal may have many destinations, but an input takes one connection. The input is therefore
// tested with isConnected before it is added, and told of its connection at the end so that a
// later attempt can be refused.
void Signal::connect(InputData& input) {
    Input const& item = input.getItem();
    if (!acceptsConnection(item) || input.isConnected())
        getContext().error("network_engine:assembly:signal:InvalidSignalConnection", item.getName(),
                           getDataType().getUnit().convertToString(),
                           item.getDataTypeRec().getUnit().convertToString(), "");
    getSignalData().addDestination(input);
    input.connect();
}

SignalData::SignalData(Signal const& signal)
    : Base(signal.getContext()), fSignal(signal), fSource(nullptr) {}

SignalData::~SignalData() = default;

// An index past the end gives null: with two destinations, 0 and 1 are valid and 2 is not.
InputData* SignalData::getDestination(unsigned long index) const {
    return index < fDestinations.size() ? fDestinations[index] : nullptr;
}

AssemblyItemCompileData* SignalData::createCompileData() const {
    return new SignalCompileData(*this);
}

// The variable is kept in the signal's compile data and not in the signal, so the answer depends
// on the compilation. It is null where the signal has no compile data.
SolverVariable* SignalData::getSolverVariable(AssemblyCompileData const& compileData) const {
    auto* data = dynamic_cast<SignalCompileData const*>(compileData.getItemCompileData(fSignal));
    return data ? data->getSolverVariable() : nullptr;
}

void SignalData::hash(pmu::Hasher& hasher) const {
    // Names go into the hash and not addresses, so the result does not depend on where objects lie
    // in memory.
    if (fSource) {
        hasher.addValue(elementName(*fSource));
        hasher.addValue(fSource->getItem().getName());
    }
    // Sorting a copy frees the hash from the order in which inputs were connected, and leaves
    // fDestinations in the order that getDestination indexes. Inputs equal in both names add the
    // same values, so their relative order does not matter.
    pmu::vector<InputData*> sorted(fDestinations);
    std::stable_sort(sorted.begin(), sorted.end(), &byNames);
    for (InputData const* input : sorted) {
        hasher.addValue(elementName(*input));
        hasher.addValue(input->getItem().getName());
    }
}

InteriorSignal::~InteriorSignal() = default;
OutputData* InteriorSignal::getSourceData() const { return getSignalData().getSource(); }
unsigned long InteriorSignal::getNumDests() const {
    return getSignalData().getDestinations().size();
}
InputData* InteriorSignal::getDestData(unsigned long index) const {
    return getSignalData().getDestination(index);
}

InputSignal::~InputSignal() = default;
unsigned long InputSignal::getNumDests() const { return getSignalData().getDestinations().size(); }
InputData* InputSignal::getDestData(unsigned long index) const {
    return getSignalData().getDestination(index);
}

OutputSignal::~OutputSignal() = default;
OutputData* OutputSignal::getSourceData() const { return getSignalData().getSource(); }

InterfaceInputSignal::~InterfaceInputSignal() = default;

InterfaceOutputSignal::~InterfaceOutputSignal() = default;

SourceSignal::~SourceSignal() = default;
unsigned long SourceSignal::getNumDests() const { return getSignalData().getDestinations().size(); }
InputData* SourceSignal::getDestData(unsigned long index) const {
    return getSignalData().getDestination(index);
}

}  // namespace network_engine
