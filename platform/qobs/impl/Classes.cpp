// Class infos, classes built on first lookup, packages and the top-level classes.
#include <algorithm>
#include <cctype>
#include <set>

#include "QobsInternal.hpp"

namespace qobs {

// ---- Class-information defaults

COSClassInfo::~COSClassInfo() = default;
const char* COSClassInfo::getDescription() const { return nullptr; }
const char* COSClassInfo::getDetailedDescription() const { return nullptr; }
int COSClassInfo::getAccess() const { return 0; }
void COSClassInfo::initializeClass(COSClass*, COSClient*) {}
// createInstance stores this result as the data word of the new instance, so a class information
// that keeps this default gives its instances a null word.
void* COSClassInfo::allocateInstance(COSInterfacePtr) { return nullptr; }
void COSClassInfo::freeInstance(void*) {}
bool COSClassInfo::isOkToDestroy() const { return true; }
bool COSClassInfo::isHidden() const { return false; }
bool COSClassInfo::isPropertyNameReservedByThisClass(const char*) const { return false; }
bool COSClassInfo::canOtherClassContainThisClass() const { return true; }
bool COSClassInfo::canThisClassContainOtherClass() const { return true; }
bool COSClassInfo::isHandleClass() const { return false; }
bool COSClassInfo::isEnumeration() const { return false; }
int COSClassInfo::getConnectAccess() const { return 0; }
int COSClassInfo::getConnectivity() const { return 0; }
void* COSClassInfo::getCustomConnector() const { return nullptr; }
bool COSClassInfo::isAbstract() const { return false; }
bool COSClassInfo::isSealed() const { return false; }
bool COSClassInfo::isPropertyTruncationAllowed() const { return false; }
bool COSClassInfo::isConstructedOnLoad() const { return false; }
bool COSClassInfo::arePropertiesCaseInsensitive() const { return false; }
// With the default connectivity of 0 an instance is a leaf, and so it is with 2; a value of 1
// gives false.
bool COSClassInfo::isInstanceLeaf() const {
    int c = getConnectivity();
    return c == 2 || c == 0;
}
bool COSClassInfo::isDestructible() const { return true; }
bool COSClassInfo::isLocked() const { return false; }
bool COSClassInfo::attemptToLoadProperty(const char*) { return false; }
bool COSClassInfo::attemptToLoadMethod(const char*) { return false; }
bool COSClassInfo::attemptToLoadEvent(const char*) { return false; }
void COSClassInfo::instanceLoaded(COSInterfacePtr) {}
bool COSClassInfo::customSave(COSInterfacePtr) { return false; }
bool COSClassInfo::customLoad(COSInterfacePtr) { return false; }
void* COSClassInfo::getModule() const { return nullptr; }

COSPackageInfo::~COSPackageInfo() = default;
const char* COSPackageInfo::getDescription() const { return nullptr; }
const char* COSPackageInfo::getDetailedDescription() const { return nullptr; }
void* COSPackageInfo::getMethodSelector() const { return nullptr; }
bool COSPackageInfo::isDestructible() const { return true; }
bool COSPackageInfo::isLocked() const { return false; }
void COSPackageInfo::initializePackage(COSPackage*) {}

// ---- Registry

ClassRegistry& ClassRegistry::get() {
    static ClassRegistry* registry = new ClassRegistry;  // outlives the libraries' statics
    return *registry;
}

// The names must match exactly. The entry of the top-level classes is found under the empty name.
ClassRegistry::Entry* ClassRegistry::find(const std::string& name) {
    for (Entry* e : entries)
        if (e->name == name) return e;
    return nullptr;
}

// Makes the entry on first use and leaves its name empty, so find("") gives it from then on.
// Packages cannot collide with it, because addPackage refuses an empty name.
ClassRegistry::Entry& ClassRegistry::topLevel() {
    Entry* e = find("");
    if (!e) {
        e = new Entry;
        entries.push_back(e);
    }
    return *e;
}

// Takes ownership of the information in each case: an accepted one lives until removeEntry, while
// one with an empty or taken name is deleted here. After false the caller must not touch the
// pointer again.
bool ClassRegistry::addInfo(Entry& entry, COSClassInfo* info) {
    if (!info) return false;
    std::string name = info->getName() ? info->getName() : "";
    bool taken = name.empty() ||
                 std::any_of(entry.infos.begin(), entry.infos.end(),
                             [&](COSClassInfo* i) { return name == i->getName(); });
    if (taken) {
        delete info;
        return false;
    }
    entry.infos.push_back(info);
    return true;
}

// A class is built from its information on the first lookup and kept in the entry, so later
// lookups give the same pointer. A name without information gives null, and an exception from
// initializeClass reaches the caller.
COSClass* ClassRegistry::lookup(Entry& entry, const std::string& bareName) {
    auto built = entry.classes.find(bareName);
    if (built != entry.classes.end()) return built->second;
    auto info = std::find_if(entry.infos.begin(), entry.infos.end(),
                             [&](COSClassInfo* i) { return bareName == i->getName(); });
    if (info == entry.infos.end()) return nullptr;
    COSClass* cls = new COSClass(*info, entry.package);
    // Known while it is built, so that the class information may look itself up.
    entry.classes[bareName] = cls;
    try {
        (*info)->initializeClass(cls, cls->getClient());
    } catch (...) {
        // The half-built class leaves the map before it is deleted, so no lookup can return it.
        // Its information stays in the entry, and the next lookup tries again.
        entry.classes.erase(bareName);
        delete cls;
        throw;
    }
    return cls;
}

// Takes things down from the users to the used: first the instances, while their classes still
// exist, then the classes, then the information they point to, and at last the package and the
// entry itself.
void ClassRegistry::removeEntry(Entry* entry) {
    // The instances are gathered first and destroyed afterwards, since destroying one may change
    // the collection being walked.
    std::vector<COSInterface*> doomed;
    for (const COSInterface* i : liveInstances)
        for (auto& c : entry->classes)
            if (i->getClass() == c.second) doomed.push_back(const_cast<COSInterface*>(i));
    // Destroying one instance may take others with it, so each is checked again just before its
    // turn.
    for (COSInterface* i : doomed)
        if (COSInterface::isLive(i)) i->destroy();
    for (auto& c : entry->classes) delete c.second;
    for (COSClassInfo* info : entry->infos) delete info;
    entries.erase(std::find(entries.begin(), entries.end(), entry));
    delete entry->package;
    delete entry;
}

// ---- Classes

COSClass::COSClass(COSClassInfo* info, COSPackage* package)
    : fName(info->getName()), fPackage(package), fInfo(info) {
    // getFullName reads fPackage and fName, which the initialiser list has set by now. The class's
    // client gets the same full name.
    fFullName = COSNameID(getFullName());
    fClient = new COSClient(getFullName().c_str());
}

// The class owns the method and property infos added to it, so each must come from new and belong
// to one class only. fInfo is not deleted here: it belongs to the registry entry and outlives a
// failed build.
COSClass::~COSClass() {
    for (COSMethodInfo* m : fMethods) delete m;
    for (COSPropertyInfo* p : fProperties) delete p;
    delete fClient;
}

// Class C of package a.b gives "a.b.C"; a top-level class gives just its own name.
std::string COSClass::getFullName() const {
    return fPackage ? std::string(fPackage->getName()) + "." + fName : fName;
}

// Splits at the last dot, because package names may hold dots themselves: "a.b.C" is class C of
// package "a.b", while "C" is looked up among the top-level classes. The lookup may build the
// class, so it can throw what initializeClass throws.
COSClass* COSClass::getClass(const COSNameID& fullName) {
    std::string name = fullName.getName();
    std::size_t dot = name.rfind('.');
    ClassRegistry& r = ClassRegistry::get();
    ClassRegistry::Entry* entry = dot == std::string::npos ? &r.topLevel() : r.find(name.substr(0, dot));
    if (!entry) return nullptr;
    return r.lookup(*entry, dot == std::string::npos ? name : name.substr(dot + 1));
}

// Keeps the name and not a class pointer, so a superclass need not be registered yet and is not
// built here. The flags sit at the same index as the name, so both lists must grow together.
void COSClass::addSuperclass(const COSNameID& fullName, int flag1, int flag2) {
    fSuperclassNames.push_back(fullName);
    fSuperclassFlags.emplace_back(flag1, flag2);
}

void COSClass::addMethodInfo(COSMethodInfo* method) {
    if (method) fMethods.push_back(method);
}

void COSClass::addPropertyInfo(COSPropertyInfo* property) {
    if (property) fProperties.push_back(property);
}

// Resolves the names anew on each call, which may build the superclasses. Names that lead to no
// class are left out without an error.
std::vector<COSClass*> COSClass::getSuperclasses() const {
    std::vector<COSClass*> out;
    for (const COSNameID& n : fSuperclassNames)
        if (COSClass* c = getClass(n)) out.push_back(c);
    return out;
}

namespace {

// The class and its superclasses, depth first in the order added, each once.
void lineage(const COSClass* cls, std::vector<const COSClass*>& out) {
    // This test ends the recursion on a cycle and keeps a shared base from appearing twice: if D
    // has the superclasses B and C, and both have A, the result is D, B, A, C.
    if (std::find(out.begin(), out.end(), cls) != out.end()) return;
    out.push_back(cls);
    for (COSClass* s : cls->getSuperclasses()) lineage(s, out);
}

bool sameName(const std::string& a, const char* b, bool caseInsensitive) {
    std::string other = b ? b : "";
    if (!caseInsensitive) return a == other;
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, and char may be signed,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The class itself is first in its lineage, so it counts as its own kind. A superclass that was
// named but does not resolve is not matched.
bool COSClass::isA(const COSNameID& fullName) const {
    std::vector<const COSClass*> all;
    lineage(this, all);
    return std::any_of(all.begin(), all.end(),
                       [&](const COSClass* c) { return c->fFullName == fullName; });
}

// Returns all overloads, those of the class itself before those of its superclasses; the
// dispatcher relies on this order when it picks one.
std::vector<COSMethodInfo*> COSClass::findMethods(const char* name) const {
    std::vector<const COSClass*> all;
    lineage(this, all);
    std::vector<COSMethodInfo*> out;
    std::string wanted = name ? name : "";
    for (const COSClass* c : all)
        for (COSMethodInfo* m : c->fMethods)
            if (wanted == m->getName()) out.push_back(m);
    return out;
}

// The first match in lineage order wins, so a property of the class hides one of the same name in
// a superclass.
COSPropertyInfo* COSClass::findProperty(const char* name) const {
    std::vector<const COSClass*> all;
    lineage(this, all);
    // The class being asked decides about upper and lower case for the whole search, also for
    // properties that a superclass declares.
    bool insensitive = fInfo && fInfo->arePropertiesCaseInsensitive();
    std::string wanted = name ? name : "";
    for (const COSClass* c : all)
        for (COSPropertyInfo* p : c->fProperties)
            if (sameName(wanted, p->getName(), insensitive)) return p;
    return nullptr;
}

// The instance has to exist first, because allocateInstance receives it. The result is stored
// under the full name of this class, which is where nativeObjectFromWord falls back to. If the
// allocation throws, the instance is deleted and the exception goes on.
COSInterfacePtr COSClass::createInstance() {
    COSInterface* instance = new COSInterface(this);
    try {
        instance->setDataWord(fFullName, fInfo->allocateInstance(instance));
    } catch (...) {
        delete instance;
        throw;
    }
    return instance;
}

// ---- Packages

COSPackage::COSPackage(const std::string& name, COSPackageInfo* info) : fName(name), fInfo(info) {}
COSPackage::~COSPackage() = default;

COSPackage* COSPackage::addPackage(COSPackageInfo* info) {
    if (!info || !info->getName() || !*info->getName()) return nullptr;
    ClassRegistry& r = ClassRegistry::get();
    // Adding a name again returns the package already there and does not run initializePackage a
    // second time.
    if (ClassRegistry::Entry* e = r.find(info->getName())) return e->package;
    auto* entry = new ClassRegistry::Entry;
    entry->name = info->getName();
    entry->package = new COSPackage(entry->name, info);
    // The entry must be listed before initializePackage runs, because addClassInfo finds it there
    // by name.
    r.entries.push_back(entry);
    try {
        info->initializePackage(entry->package);
    } catch (...) {
        // Also drops the classes that the initialiser had added before it threw, so no half-made
        // package stays registered.
        r.removeEntry(entry);
        throw;
    }
    return entry->package;
}

bool COSPackage::removePackage(const COSNameID& name) {
    ClassRegistry& r = ClassRegistry::get();
    // An empty name would find the entry of the top-level classes, so it is refused before the
    // search.
    ClassRegistry::Entry* e = name.isEmpty() ? nullptr : r.find(name.getName());
    if (!e) return false;
    r.removeEntry(e);
    return true;
}

COSPackage* COSPackage::getPackageInterface(const COSNameID& name) {
    ClassRegistry::Entry* e = name.isEmpty() ? nullptr : ClassRegistry::get().find(name.getName());
    return e ? e->package : nullptr;
}

bool COSPackage::addTopLevelClassInfo(COSClassInfo* info) {
    ClassRegistry& r = ClassRegistry::get();
    return r.addInfo(r.topLevel(), info);
}

// Takes ownership like addInfo, even when the package is no longer registered: the information is
// then deleted and the result is false.
bool COSPackage::addClassInfo(COSClassInfo* info) {
    ClassRegistry& r = ClassRegistry::get();
    ClassRegistry::Entry* e = r.find(fName);
    if (!e) {
        delete info;
        return false;
    }
    return r.addInfo(*e, info);
}

COSClass* COSPackage::getClass(const COSNameID& bareName) {
    ClassRegistry& r = ClassRegistry::get();
    ClassRegistry::Entry* e = r.find(fName);
    return e ? r.lookup(*e, bareName.getName()) : nullptr;
}

// Lists the registered names in the order added, whether or not the classes are built, and builds
// none.
std::vector<std::string> COSPackage::getClassNames() const {
    std::vector<std::string> out;
    if (ClassRegistry::Entry* e = ClassRegistry::get().find(fName))
        for (COSClassInfo* i : e->infos) out.push_back(i->getName());
    return out;
}

}  // namespace qobs
