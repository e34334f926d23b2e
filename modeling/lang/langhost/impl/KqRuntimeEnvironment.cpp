/*
 * Answers the translator's questions about the host: which builder classes stand for the two model
 * kinds, which members and attributes they accept, how calls between generated functions are
 * written, and which names a base model brings along. Answers about members and attributes are
 * read from the object library's class descriptions on first use and kept as long as the object
 * lives, so a class not found then counts as accepting nothing from then on. Resolving a base runs
 * its function in the host, which may come back here for the base's own base. The set of models in
 * progress, shared by these nested calls, ends a circle. The caches are filled inside const
 * methods without a lock, so calls on one object must not overlap between threads.
 */
#include "lang/langhost/KqRuntimeEnvironment.hpp"

#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netkernel/schema/LibraryItem.hpp"
#include "netkernel/schema/SchemaItem.hpp"
#include "netkernel/schema/SchemaManager.hpp"

namespace dnvl {

namespace {

// These names serve three purposes: the stem of the builder names, the class a base model's result
// must have, and the key for finding its type.
char const* const kElementSchemaClass = "RozizarAdizir.ElementSchema";
char const* const kDomainSchemaClass = "RozizarAdizir.DomainSchema";

// Builder class names by model kind: the schema class name with "Builder" appended.
pmu::string const* builderNames() {
    // Static, because schemaBuilderClass hands out pointers into these strings. Index 0 is the
    // element kind and 1 the domain kind.
    static pmu::string const names[2] = {pmu::string(kElementSchemaClass) + "Builder",
                                         pmu::string(kDomainSchemaClass) + "Builder"};
    return names;
}

// Hands each schema item's name to the translator's visitor.
class TranslatorSchemaItemVisitor : public network_engine::GeneralSchemaItemVisitor {
public:
    explicit TranslatorSchemaItemVisitor(SuperclassMemberVisitor& visitor) : fVisitor(visitor) {}
    void visit(network_engine::SchemaItem* item) override {
        // A null item is passed over.
        if (item) fVisitor.visit(item->getName());
    }

private:
    SuperclassMemberVisitor& fVisitor;
};

// Removes a name from the set when the resolution of its base ends, however it ends.
class InProgress {
public:
    // The insertion tells whether this guard put the name in. A nested guard for a name already
    // present leaves it alone, so the outer guard's entry stays until the outer resolution ends.
    InProgress(pmu::set<pmu::string>& set, pmu::string const& name) : fSet(set), fName(name) {
        fInserted = fSet.insert(name).second;
    }
    ~InProgress() {
        if (fInserted) fSet.erase(fName);
    }

private:
    pmu::set<pmu::string>& fSet;
    pmu::string fName;
    bool fInserted;
};

}  // namespace

KqRuntimeEnvironment::KqRuntimeEnvironment() {
    // Nothing is read back from this call; the two names are entered by hand. If the call throws,
    // no environment comes into being.
    pmc::call_corvex(0, nullptr, 0, nullptr, "ne_reserved");
    fReserved.insert("across");
    fReserved.insert("through");
}

KqRuntimeEnvironment::~KqRuntimeEnvironment() = default;

void KqRuntimeEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                 pmu::string const& a3, pmu::string const& a4) const {
    // Never returns. The checks in visitSuperclassMembers rely on this and go on to use the
    // pointer they have just tested.
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

char const* KqRuntimeEnvironment::schemaBuilderClass(ModelType::Value model) const {
    return model < 2 ? builderNames()[model].c_str() : nullptr;
}

char const* KqRuntimeEnvironment::memberBuilderClass(MemberType::Value member) {
    // The kind is the index, so the order must follow the values of MemberType. Static for the
    // same reason as the builder names: callers receive pointers into the strings.
    static pmu::string const names[MemberType::COUNT] = {
        "RozizarAdizir.ComponentVariableBuilder", "RozizarAdizir.ThroughVariableBuilder",
        "RozizarAdizir.ParameterBuilder",         "RozizarAdizir.InputBuilder",
        "RozizarAdizir.OutputBuilder",            "RozizarAdizir.TerminalBuilder"};
    return member < MemberType::COUNT ? names[member].c_str() : nullptr;
}

bool KqRuntimeEnvironment::isMemberTypeAllowed(ModelType::Value model, MemberType::Value member) const {
    // The first question fills the table for both models and all member kinds. The flag is set
    // after the loops, so an exception on the way lets the next question start again.
    if (!fKindsBuilt) {
        for (unsigned m = 0; m < 2; ++m) {
            OBClass* cls = OBApplication::getClassFromFullName(builderNames()[m].c_str());
            for (unsigned k = 0; k < MemberType::COUNT; ++k) {
                OBMethodInfo* method =
                    cls ? cls->getMethod(MemberType::function(static_cast<MemberType::Value>(k))) : nullptr;
                // A kind is allowed when the builder class has a method for it and that method is
                // available. A missing class leaves its whole row false.
                fMemberKindAllowed[m][k] = method && OBIsMethodAvailable(method);
            }
        }
        fKindsBuilt = true;
    }
    // A kind outside the tables (a "components" block, say) is never allowed.
    if (model >= 2 || member >= MemberType::COUNT) return false;
    return fMemberKindAllowed[model][member];
}

// Gives 0 for an attribute that cannot be set, 1 for one that can, and 257 (256 + 1) for one that
// can and whose value is to be quoted. 256 alone cannot occur, since quoted is set only together
// with allowed.
std::uint16_t KqRuntimeEnvironment::attributeFlags(pmu::map<pmu::string, Flags>& cache,
                                                   char const* className,
                                                   pmu::string const& name) const {
    auto it = cache.find(name);
    if (it == cache.end()) {
        // A name the class does not know is stored with both flags false, so it too is looked up
        // just once per cache.
        Flags flags{false, false};
        OBClass* cls = className ? OBApplication::getClassFromFullName(className) : nullptr;
        if (OBPropInfo* property = cls ? cls->getProperty(name.c_str()) : nullptr) {
            OBValueDescriptor const descriptor(property);
            flags.allowed = descriptor.isSettable();
            // Quoting applies when the property's element type is an enumeration of strings; the
            // dynamic_cast gives null for other types.
            flags.quoted = flags.allowed &&
                           dynamic_cast<EnumStringType*>(static_cast<OBDataType*>(
                               descriptor.getFirstElementType())) != nullptr;
        }
        it = cache.emplace(name, flags).first;
    }
    return static_cast<std::uint16_t>((it->second.quoted ? 256 : 0) + (it->second.allowed ? 1 : 0));
}

std::uint16_t KqRuntimeEnvironment::modelAttributeFlags(ModelType::Value model,
                                                        pmu::string const& name) const {
    // The check must precede the call, whose first argument already indexes the array of caches.
    if (model >= 2) return 0;
    return attributeFlags(fModelAttributes[model], schemaBuilderClass(model), name);
}

std::uint16_t KqRuntimeEnvironment::memberAttributeFlags(MemberType::Value member,
                                                         pmu::string const& name) const {
    if (member >= MemberType::COUNT) return 0;
    return attributeFlags(fMemberAttributes[member], memberBuilderClass(member), name);
}

void KqRuntimeEnvironment::visitSuperclassMembers(pmu::string const& model, pmu::string const& base,
                                                  SuperclassMemberVisitor& visitor) const {
    // Entered before base is tested, so a model that names itself as its base is caught at once.
    // With A based on B and B on A, the outer call enters A, the nested one enters B and then
    // finds A.
    InProgress const inProgress(fInProgress, model);
    if (fInProgress.count(base))
        error("dnvl:function:CyclicModelDependency", model, "", "", "");

    pmc::CxCleaner cleaner;
    cxArray* input = cleaner.createString(base);
    cxArray* result = nullptr;
    // Runs the function named by base without further arguments and asks for one result.
    pmc::call_corvex(1, &result, 1, &input, "feval");
    cleaner.addCxArray(result);

    pmu::string const className = result ? cxGetClassName(result) : "";
    char const* typeName = nullptr;
    // The class name must match exactly; an object of another class is refused even if it is
    // derived from one of these.
    if (className == kElementSchemaClass)
        typeName = kElementSchemaClass;
    else if (className == kDomainSchemaClass)
        typeName = kDomainSchemaClass;
    if (!typeName)
        error("dnvl:function:InvalidBaseclassType", className, "", "", "");

    OBDataType* type = OBTypeRepository::getType(typeName, true);
    CorvexConversion* conversion = type ? type->getCorvexConversion() : nullptr;
    if (!conversion) error("dnvl:function:InvalidBaseclassType", className, "", "", "");
    // The value of an interface type is the object's interface; the type frees it.
    void* value = conversion->convertFromCorvexArray(result);
    // Frees the converted value on every way out, including the errors below. It is declared after
    // the cleaner and therefore destroyed before it, so the value goes before the array it was
    // converted from.
    struct Held {
        OBDataType* type;
        void* value;
        ~Held() {
            if (value) type->freeValue(value);
        }
    } const held{type, value};
    OBInterface* object = static_cast<OBInterface*>(value);
    network_engine::LibraryItem* item = object ? network_engine::library_item_of(object) : nullptr;
    if (!item) error("dnvl:function:InvalidBaseclassType", className, "", "", "");
    TranslatorSchemaItemVisitor adapter(visitor);
    item->getSchemaManager().visit(adapter, network_engine::AccessType::PROTECTED,
                                   network_engine::AccessType::PUBLIC);
}

void KqRuntimeEnvironment::declarationInputArgs(pmu::vector<pmu::string>& args) const {
    args.push_back("wrapper");
}

void KqRuntimeEnvironment::setupInputArgs(pmu::vector<pmu::string>& args) const {
    args.push_back("wrapper");
}

pmu::string KqRuntimeEnvironment::setupCall(pmu::string const& builder,
                                            pmu::vector<pmu::string> const& args) const {
    // With builder "b" and first argument "wrapper" the text is
    // "b.setup(wrapper(@setup,wrapper))". The wrapper is passed on as well, so that setup can wrap
    // functions in turn.
    pmu::string const w = args.empty() ? pmu::string() : args[0];
    return builder + ".setup(" + w + "(@setup," + w + "))";
}

pmu::string KqRuntimeEnvironment::equationCall(pmu::string const& component,
                                               pmu::vector<pmu::string> const& args) const {
    // With component "c" and first argument "wrapper" the text is
    // "c.equation(wrapper(@equation))".
    pmu::string const w = args.empty() ? pmu::string() : args[0];
    return component + ".equation(" + w + "(@equation))";
}

bool KqRuntimeEnvironment::isReservedName(pmu::string const& name) const {
    return fReserved.count(name) != 0;
}

}  // namespace dnvl
