// The equation managers of element schemas: their creators and the client data that keeps one
// manager per schema.
#include "nethost/EquationManager.hpp"

#include "coreutil/Exception.hpp"
#include "nethost/KqContext.hpp"

namespace network_engine {

// ---- custom equation declarations

CustomEquationInputVisitor::~CustomEquationInputVisitor() = default;
CustomEquationParameterVisitor::~CustomEquationParameterVisitor() = default;
CustomEquationInput::~CustomEquationInput() = default;

// The inputs are held as owning pointers, so each one is cloned. Copying the pointers would make
// two destructors delete the same input.
CustomEquationInfo::CustomEquationInfo(CustomEquationInfo const& other)
    : pmu::AllocatorBase(other), fName(other.fName), fParameters(other.fParameters) {
    for (CustomEquationInput const* input : other.fInputs) fInputs.push_back(input->clone());
}

CustomEquationInfo::~CustomEquationInfo() {
    for (CustomEquationInput* input : fInputs) delete input;
}

void CustomEquationInfo::visitParameters(CustomEquationParameterVisitor& visitor) const {
    for (pmu::string const& name : fParameters) visitor.visit(name);
}

// Passes the inputs to the visitor in their stored order. inputText relies on this order, so the
// same inputs in another order give another text.
void CustomEquationInfo::visitInputs(CustomEquationInputVisitor& visitor) const {
    for (CustomEquationInput const* input : fInputs) input->accept(visitor);
}

namespace {

// The inputs as one text: "t" for time, "name#index" for a variable, each followed by ';'.
class InputText : public CustomEquationInputVisitor {
public:
    void visitTime() override { text += "t;"; }
    // The leading "v" keeps a variable apart from time: time gives "t;", while a variable named t
    // with index 0 gives "vt#0;". Time followed by variable x with index 2 gives "t;vx#2;".
    void visitVariable(pmu::string const& name, int64_t index) override {
        text += "v";
        text += name;
        text += "#";
        text += std::to_string(index).c_str();
        text += ";";
    }
    pmu::string text;
};

pmu::string inputText(CustomEquationInfo const& info) {
    InputText t;
    info.visitInputs(t);
    return t.text;
}

}  // namespace

// The inputs are compared by their text, because they are separate clones behind pointers and
// comparing the pointers would tell two equal declarations apart.
bool CustomEquationInfo::isSameDeclaration(CustomEquationInfo const& other) const {
    return fName == other.fName && fParameters == other.fParameters && inputText(*this) == inputText(other);
}

// ---- managers and their creators

EquationManager::EquationManager() : Base(*get_kq_context()) {}
EquationManager::~EquationManager() = default;

namespace {

// The slot is a local static, so it is initialised on first use. A registration that runs during
// the static initialisation of another source file therefore finds it ready. The reference lets
// the caller assign it.
CustomEquationManagerCreator& customCreator() {
    static CustomEquationManagerCreator c = nullptr;
    return c;
}

KqEquationManagerCreator& kqCreator() {
    static KqEquationManagerCreator c = nullptr;
    return c;
}

// The function a host-language set-up array stands for: the function a handle names, else
// nothing comparable (empty).
pmu::string functionOf(cxArray const* setupArray) {
    // A null array and an array that is not a function handle both give the empty string.
    if (!setupArray || !cxIsFunctionHandle(setupArray)) return pmu::string();
    char const* text = cxFunctionHandleToString(setupArray);
    return text ? pmu::string(text) : pmu::string();
}

[[noreturn]] void refuse(char const* id, pmu::string const& schema) {
    throw pmu::MessageException(id, schema, "", "", "");
}

}  // namespace

// The first creator registered stays. Later calls leave it in place and still return true.
bool register_custom_equation_manager_factory(CustomEquationManagerCreator creator) {
    if (!customCreator()) customCreator() = creator;
    return true;
}

bool register_kq_equation_manager_factory(KqEquationManagerCreator creator) {
    if (!kqCreator()) kqCreator() = creator;
    return true;
}

ElementSchemaClientData::ElementSchemaClientData(pmu::string const& schemaName, pmu::string const& sourcePath)
    : LibraryItemClientData(sourcePath),
      fSchemaName(schemaName),
      fEquationManager(nullptr),
      fKind(Kind::None),
      fDeclaration(nullptr) {}

// Both the manager and the copied declaration belong to this object.
ElementSchemaClientData::~ElementSchemaClientData() {
    delete fEquationManager;
    delete fDeclaration;
}

EquationManager* ElementSchemaClientData::getKqEquationManager(LibraryElementBuilder& builder,
                                                               cxArray const* setupArray) {
    // A manager that exists is reused only if it fits the request. One installed by
    // setEquationManager has Kind::None, so it passes both tests and is returned as it is.
    if (fEquationManager) {
        if (fKind == Kind::Custom)
            refuse("network_engine:equation_manager:MixedEquationKinds", fSchemaName);
        // If the first call came with a handle to f, a later call with a handle to g is refused.
        // Two arrays that are not handles both compare as empty and share the manager.
        if (fKind == Kind::HostLanguage && functionOf(setupArray) != fFunction)
            refuse("network_engine:equation_manager:DifferentEquationFunction", fSchemaName);
        return fEquationManager;
    }
    if (!kqCreator()) refuse("network_engine:equation_manager:NoManagerCreator", fSchemaName);
    fEquationManager = kqCreator()(getInfo(), builder, setupArray);
    // The kind and the function are recorded only once there is a manager. If the creator returns
    // null, the state stays unchanged and the next call tries again.
    if (fEquationManager) {
        fKind = Kind::HostLanguage;
        fFunction = functionOf(setupArray);
    }
    return fEquationManager;
}

EquationManager* ElementSchemaClientData::getCustomEquationManager(CustomEquationInfo const& declaration) {
    if (fEquationManager) {
        if (fKind == Kind::HostLanguage)
            refuse("network_engine:equation_manager:MixedEquationKinds", fSchemaName);
        // fDeclaration can be read here because it is set along with Kind::Custom below and
        // cleared along with it in setEquationManager.
        if (fKind == Kind::Custom && !fDeclaration->isSameDeclaration(declaration))
            refuse("network_engine:equation_manager:DifferentCustomEquation", fSchemaName);
        return fEquationManager;
    }
    if (!customCreator()) refuse("network_engine:equation_manager:NoManagerCreator", fSchemaName);
    fEquationManager = customCreator()(declaration);
    if (fEquationManager) {
        fKind = Kind::Custom;
        // A copy is kept because later calls compare against it, when the caller's declaration may
        // no longer exist.
        fDeclaration = new CustomEquationInfo(declaration);
    }
    return fEquationManager;
}

// This object deletes the given manager in its destructor, so the caller must not. Resetting the
// kind lets either getter return it without a comparison. After a null manager, the next getter
// call creates one.
void ElementSchemaClientData::setEquationManager(EquationManager* manager) {
    fEquationManager = manager;
    fKind = Kind::None;
    delete fDeclaration;
    fDeclaration = nullptr;
    fFunction.clear();
}

}  // namespace network_engine
