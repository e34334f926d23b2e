// The parameters of C-module generation and the host class "CgParams".
#include "nethost/CgParams.hpp"

#include "coreutil/pmu.h"
#include "hostctx/DataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/PropertyInfos.hpp"

namespace network_engine {

// Holds the text settings of C-module generation and exposes them to the host as properties of a
// class. Each host object wraps one CgParams, which createObject allocates with the defaults below
// and destroyObject deletes. The class object is a singleton that is created and added to the
// application when the library loads; cg_params_of leads from a host object back to its settings.
CgParams::CgParams()
    : fDirectory("."),
      fModuleName("module"),
      fCreateFcnName("create"),
      fCommentsHeader("/* Davavuri Revurure target specific file */\n") {}

namespace {

// Casts without looking at the class, so the caller must already know that the object is a
// CgParams one.
CgParams* paramsOf(OBInterface* object) { return object ? static_cast<CgParams*>(object->getObject()) : nullptr; }

using TextPi = GenericTypePi<CgParams, pmu::string>;

}  // namespace

CgParamsObc::CgParamsObc() {
    setName("CgParams", true);
    OBDataType* text = pmc::get_string_type();
    addProperty(new TextPi("Directory", text, &CgParams::getDirectory, &CgParams::setDirectory, paramsOf));
    addProperty(new TextPi("ModuleName", text, &CgParams::getModuleName, &CgParams::setModuleName, paramsOf));
    addProperty(
        new TextPi("CreateFcnName", text, &CgParams::getCreateFcnName, &CgParams::setCreateFcnName, paramsOf));
    addProperty(
        new TextPi("CommentsHeader", text, &CgParams::getCommentsHeader, &CgParams::setCommentsHeader, paramsOf));
    // Has to follow the addProperty calls, as it changes the properties present at this point. The
    // cast relies on all of them deriving from OBPropInfoTemplate.
    for (OBPropInfo* p : getProperties()) static_cast<OBPropInfoTemplate*>(p)->setInitAccess(false);
    addMethod(new DisplayMi(this));
    addConstructorSignature(new OBMethodSignature);
}

CgParamsObc* CgParamsObc::get() {
    // The static initializer runs once, so the class is added to the application a single time
    // however often get is called.
    static CgParamsObc* cls = [] {
        auto* c = new CgParamsObc;
        get_network_engine_application()->addClass(c);
        return c;
    }();
    return cls;
}

// There is no separate class-specific part: createObject makes the settings itself.
void* CgParamsObc::createClassSpecificObject(OBMethodSignature*, int, void**) { return nullptr; }

OBInterface* CgParamsObc::createObject(OBDatabaseClient* client) { return createObject(client, nullptr, 0, nullptr); }

// The arguments are not used: a new object has the defaults.
OBInterface* CgParamsObc::createObject(OBDatabaseClient*, OBMethodSignature*, int, void**) {
    return make_kernel_host_object(new CgParams, this);
}

int CgParamsObc::isAbstractClass() const { return 0; }
int CgParamsObc::isSealedClass() const { return 0; }

void CgParamsObc::destroyObject(OBInterface* object) { delete paramsOf(object); }

OBClass* get_cg_params_class() { return CgParamsObc::get(); }

CgParams* cg_params_of(OBInterface* object) {
    // The class check must come before paramsOf, whose cast is unchecked. Objects of subclasses
    // pass, and anything else gives null instead of an error.
    if (!object || !object->getClass() || !object->getClass()->isSubclassOf(CgParamsObc::get())) return nullptr;
    return paramsOf(object);
}

namespace {
// Registered before any host call.
const bool gRegistered = (CgParamsObc::get(), true);
}  // namespace

}  // namespace network_engine
