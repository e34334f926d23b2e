// The package "duvez" of the host's class system, in which the host sees the viewer and the
// mechanism-model graphics: the package description, the base of its class descriptions, the
// class "duvez.GxViewer", and createCosWrapper, which hands a native object to the host as an
// instance of such a class.
#ifndef PM_VIS_DUVEZ_HPP
#define PM_VIS_DUVEZ_HPP

#include <cstddef>
#include <string>

#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "corvex/qobs.hpp"
#include "vis/visgfxhost/VisGfxHostExport.hpp"

namespace pm_vis {
namespace kqi {

class VISGFXHOST_EXPORT BaseCOSPackage : public qobs::COSPackageInfo {
public:
    BaseCOSPackage(char const* name, BaseCOSPackage* owner);
    // Hands the package back to the class system when it is registered.
    ~BaseCOSPackage() override;

    char const* getName() const override { return name.c_str(); }
    void initializePackage(qobs::COSPackage* package) override { packageInterface = package; }

    // The package interface, registering the package (with its owner, if any) first when
    // needed.
    qobs::COSPackage* getPackage();

    // Zero-filled host memory (utCalloc); qobs::COSOutOfMemoryException when there is none.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

private:
    pmu::string name;
    qobs::COSPackage* packageInterface = nullptr;
    BaseCOSPackage* owner;
};

// Holds the process-wide description T of a package, made on first use and deleted at unload.
template <class T>
class COSPackage : public BaseCOSPackage {
public:
    using BaseCOSPackage::BaseCOSPackage;
    static T* packageInstance();
};

class VISGFXHOST_EXPORT CPackDuVez : public COSPackage<CPackDuVez> {
public:
    CPackDuVez() : COSPackage<CPackDuVez>("duvez", nullptr) {}
};

// The description of "duvez" (the package registered when first asked for).
VISGFXHOST_EXPORT CPackDuVez* duvezPackage();

// The base of the package's class descriptions: the host cannot construct instances (they
// come only from createCosWrapper), they are handles and may be destroyed.
class VISGFXHOST_EXPORT BaseCosClass : public qobs::COSClassInfo {
public:
    ~BaseCosClass() override;
    void* allocateInstance(qobs::COSInterfacePtr instance) override;  // null
    void freeInstance(void* word) override;                         // nothing: not owned
    bool isOkToDestroy() const override { return true; }
    bool isHandleClass() const override { return true; }

    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

// "duvez.GxViewer", the viewer's settings as host methods.
class VISGFXHOST_EXPORT CosGxViewer : public BaseCosClass {
public:
    char const* getName() const override { return "GxViewer"; }
    void initializeClass(qobs::COSClass* cls, qobs::COSClient* client) override;
};

// A new 1-by-1 host object array of the class of that full name whose instance refers to the
// native object (not owned); the caller owns the array. Null for a class the host does not
// know.
VISGFXHOST_EXPORT cxArray* createCosWrapper(void* native, std::string const& className);

}  // namespace kqi
}  // namespace pm_vis

#endif
