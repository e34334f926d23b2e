// Property and method infos, signatures, classes, interfaces and applications.
#include <map>

#include "corvex/KqException.hpp"

#include "ObdInternal.hpp"

// Implements the metadata model behind objects: an application lists classes, a class holds
// property and method infos, a method holds its signatures, and an interface ties one object to
// its class. Ownership runs downward from the class: it deletes its infos and constructor
// signatures, and a method deletes its signatures, while an application only points at its
// classes. Name lookups walk from a class up its superclass chain, and full names join application
// and class with a dot. A process-wide map finds applications by name.
OBDatabaseClient* OBDatabaseClient::getExternalClient() {
    static OBDatabaseClient client;
    return &client;
}

// ---- properties

OBPropInfo::~OBPropInfo() = default;

OBPropInfoTemplate::OBPropInfoTemplate() = default;
OBPropInfoTemplate::OBPropInfoTemplate(const char* name, OBDataType* type)
    : fName(name ? name : ""), fType(type) {}
OBPropInfoTemplate::~OBPropInfoTemplate() = default;

void OBPropInfoTemplate::setName(const char* name, bool) { fName = name ? name : ""; }

// Access names match exactly, including case; a null or unknown name raises an error and changes
// no flag.
void OBPropInfoTemplate::setAccess(const char* access, bool on) {
    const std::string a = access ? access : "";
    if (a == "PublicGet")
        fPublicGet = on;
    else if (a == "PrivateGet")
        fPrivateGet = on;
    else if (a == "PublicSet")
        fPublicSet = on;
    else if (a == "PrivateSet")
        fPrivateSet = on;
    else
        obdi::raise("OBD:property:InvalidAccess", "'" + a + "' is not a property access.");
}

const char* OBPropInfoTemplate::getName() const { return fName.c_str(); }
OBDataType* OBPropInfoTemplate::getDataType() const { return fType; }
// The template itself stores no value: reads give null and writes are dropped unless a derived
// property overrides them.
void* OBPropInfoTemplate::getValue(OBDatabaseClient*, OBInterface*) { return nullptr; }
void OBPropInfoTemplate::setValue(OBDatabaseClient*, OBInterface*, void*) {}
void OBPropInfoTemplate::releaseValue(OBDatabaseClient*, OBInterface*, void* value) {
    if (fType && value) fType->freeValue(value);
}
bool OBPropInfoTemplate::isPublicGet() const { return fPublicGet; }
bool OBPropInfoTemplate::isPublicSet() const { return fPublicSet; }

// ---- methods

OBMethodSignature::OBMethodSignature() = default;
OBMethodSignature::~OBMethodSignature() = default;

void OBMethodSignature::addArgument(OBDataType* type, const char*) { fArguments.push_back(type); }
void OBMethodSignature::addResult(OBDataType* type, const char*) { fResults.push_back(type); }

OBDataType* OBMethodSignature::getArgumentType(int i) const {
    return i >= 0 && i < getNumberOfArguments() ? fArguments[i] : nullptr;
}

OBDataType* OBMethodSignature::getOutputType(int i) const {
    return i >= 0 && i < getNumberOfOutputs() ? fResults[i] : nullptr;
}

OBMethodInfo::OBMethodInfo(bool readOnly) : fReadOnly(readOnly) {}

OBMethodInfo::~OBMethodInfo() {
    for (OBMethodSignature* s : fSignatures) delete s;
}

void OBMethodInfo::setName(const char* name, bool) { fName = name ? name : ""; }

// Ownership passes to the method, whose destructor deletes the signature, so one signature must
// not be added to two methods.
void OBMethodInfo::addMethodSignature(OBMethodSignature* signature) {
    if (signature) fSignatures.push_back(signature);
}

OBClass* OBMethodInfo::getClass() const { return fClass; }
bool OBMethodInfo::isReadOnly() const { return fReadOnly; }
const std::vector<OBMethodSignature*>& OBMethodInfo::getMethodSignatures() const {
    return fSignatures;
}

void OBMethodInfo::invokeMethodE(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                                 void** in, OBErrorStatus* status) {
    try {
        invokeMethod(signature, nlhs, out, nrhs, in);
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        // Only KqException envelopes become status errors; other exceptions pass through, and
        // without a status the envelope is rethrown to the caller.
        if (!status) throw;
        status->addError(e.GetMessage());
    }
}

OBInterface* OBMethodInfo::getInterface() const { return nullptr; }

// ---- classes

OBClass::OBClass() = default;

OBClass::~OBClass() {
    for (OBPropInfo* p : fProperties) delete p;
    for (OBMethodInfo* m : fMethods) delete m;
    for (OBMethodSignature* s : fConstructors) delete s;
}

void OBClass::setName(const char* name, bool) { fName = name ? name : ""; }

std::string OBClass::getFullName() const {
    return fApplication ? std::string(fApplication->getName()) + "." + fName : fName;
}

void OBClass::addProperty(OBPropInfo* property) {
    if (property) fProperties.push_back(property);
}

void OBClass::addMethod(OBMethodInfo* method) {
    if (!method) return;
    // The back pointer names the class that declares the method, so getClass gives that class even
    // when the method was found through a subclass.
    method->fClass = this;
    fMethods.push_back(method);
}

void OBClass::addConstructorSignature(OBMethodSignature* signature) {
    if (signature) fConstructors.push_back(signature);
}

// Replaces the earlier list rather than adding to it; null leaves it empty.
void OBClass::setInferiorClasses(const StringVector* classes) {
    fInferiorClasses.clear();
    if (classes) fInferiorClasses.insert(fInferiorClasses.end(), classes->begin(), classes->end());
}

// Compares full names, so an entry must read "app.Cls" for a class Cls in application app. Only
// the list of the other class itself counts; its superclasses are not consulted.
bool OBClass::isInferiorTo(const OBClass* other) const {
    if (!other || other == this) return false;
    const std::string name = getFullName();
    for (const std::string& inferior : other->fInferiorClasses)
        if (inferior == name) return true;
    return false;
}

std::vector<OBPropInfo*> OBClass::getProperties() const {
    // Superclass properties come first, and a redefined name is kept twice, whereas getProperty
    // returns just the most derived one.
    std::vector<OBPropInfo*> all = fSuperClass ? fSuperClass->getProperties()
                                               : std::vector<OBPropInfo*>();
    all.insert(all.end(), fProperties.begin(), fProperties.end());
    return all;
}

OBPropInfo* OBClass::getProperty(const char* name) const {
    const std::string n = name ? name : "";
    // Starting at the class itself lets a subclass's property hide one of the same name above it.
    for (const OBClass* c = this; c; c = c->fSuperClass)
        for (OBPropInfo* p : c->fProperties)
            if (n == p->getName()) return p;
    return nullptr;
}

OBMethodInfo* OBClass::getMethod(const char* name) const {
    const std::string n = name ? name : "";
    for (const OBClass* c = this; c; c = c->fSuperClass)
        for (OBMethodInfo* m : c->fMethods)
            if (n == m->getName()) return m;
    return nullptr;
}

bool OBClass::isSubclassOf(const OBClass* other) const {
    for (const OBClass* c = this; c; c = c->fSuperClass)
        if (c == other) return true;
    return false;
}

void* OBClass::createClassSpecificObject(OBMethodSignature*, int, void**) { return nullptr; }
void OBClass::releaseObject(void*) {}

// ---- interfaces

OBInterface::OBInterface(void* object, OBClass* cls, OBDatabaseClient* db)
    : fObject(object), fClass(cls), fView(cls), fClient(db) {
    obdi::interfaceMade(this);
}

OBInterface::~OBInterface() {
    // Runs before the instance properties are deleted, so the interface is still whole when it is
    // reported gone.
    obdi::interfaceGone(this);
    for (OBPropInfo* p : fInstanceProperties) delete p;
}

OBInterface* OBInterface::getReference() {
    ++fReferences;
    return this;
}

void OBInterface::releaseReference() {
    // The count stops at 0, yet the check below still runs, so releasing an interface that holds
    // no references can also end it.
    if (fReferences > 0) --fReferences;
    destroyIfUnheld();
}

void OBInterface::set(OBDatabaseClient* client, OBPropInfo* property, void* value) {
    // A null client falls back to the one given when the interface was made.
    if (property) property->setValue(client ? client : fClient, this, value);
}

OBInterface* OBInterface::externalToInternal() {
    fInternal = true;
    return this;
}

// ---- applications

namespace {

std::map<std::string, OBApplication*>& applications() {
    // Built on first use, so applications constructed during static initialisation in other source
    // files find a ready map.
    static std::map<std::string, OBApplication*> apps;
    return apps;
}

}  // namespace

OBApplication::OBApplication(const char* name, bool) : fName(name ? name : "") {
    // The first application of a name is the one found by name.
    applications().emplace(fName, this);
}

OBApplication::~OBApplication() {
    auto it = applications().find(fName);
    // A later application of the same name is not in the map, so its end must not remove the first
    // one's entry. When the first ends, the later one does not take its place.
    if (it != applications().end() && it->second == this) applications().erase(it);
    for (OBClass* c : fClasses)
        if (c->fApplication == this) c->fApplication = nullptr;
}

void OBApplication::addClass(OBClass* cls) {
    if (!cls) return;
    cls->fApplication = this;
    fClasses.push_back(cls);
}

OBClass* OBApplication::getClass(const char* name) const {
    const std::string n = name ? name : "";
    for (OBClass* c : fClasses)
        if (n == c->getName()) return c;
    return nullptr;
}

OBApplication* OBApplication::getApplication(const char* name) {
    auto it = applications().find(name ? name : "");
    return it == applications().end() ? nullptr : it->second;
}

OBClass* OBApplication::getClassFromFullName(const char* fullName) {
    const std::string full = fullName ? fullName : "";
    // Splits at the first dot, so "app.pkg.Cls" looks for class "pkg.Cls" in application "app"; a
    // name without a dot finds nothing.
    const std::size_t dot = full.find('.');
    if (dot == std::string::npos) return nullptr;
    OBApplication* app = getApplication(full.substr(0, dot).c_str());
    return app ? app->getClass(full.substr(dot + 1).c_str()) : nullptr;
}
