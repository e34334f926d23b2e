// The module entries and the package info of "pmimport".
#include "cadimport/bindings/PmiKqi.hpp"

#include "Framework.hpp"
#include "corvex/ut.h"

namespace pmi_toolkit_kqi {

using namespace qobs;

// The package info; allocated with utCalloc and freed with utFree.
class PmimCPI : public COSPackageInfo {
public:
    static void* operator new(std::size_t size) {
        void* block = utCalloc(1, size);
        if (!block) throw COSOutOfMemoryException();
        return block;
    }
    static void operator delete(void* block) { utFree(block); }

    const char* getName() const override { return "pmimport"; }
    bool isDestructible() const override { return true; }
    bool isLocked() const override { return true; }
    void initializePackage(COSPackage* package) override {
        package_ = package;
        static const ClassRow* const kClasses[] = {
            &kKNBaseClass,    &kBodyClass,     &kBodyRefClass,  &kFrameClass,
            &kFrameRefClass,  &kGroundClass,   &kJointClass,    &kLinkClass,
            &kPrimitiveClass, &kKNModelClass,  &kSubsystemClass, &kSubsystemRefClass};
        for (const ClassRow* row : kClasses) {
            PmimCCI* info = new PmimCCI(*row);
            if (package_)
                package_->addClassInfo(info);
            else
                delete info;
        }
    }

private:
    COSPackage* package_ = nullptr;
};

namespace {
// The info registered by KQInitialize_pmi_kqi, deleted once the package is removed.
PmimCPI*& registeredInfo() {
    static PmimCPI* info = nullptr;
    return info;
}
}  // namespace

}  // namespace pmi_toolkit_kqi

using pmi_toolkit_kqi::PmimCPI;
using pmi_toolkit_kqi::registeredInfo;

CXE_EMPTY_FUNCTION_TABLE(pmi_kqi, 0)

extern "C" {

int KQInitialize_pmi_kqi(void) {
    PmimCPI* info = new PmimCPI;
    qobs::COSPackage* package = nullptr;
    try {
        package = qobs::COSPackage::addPackage(info);
    } catch (...) {
        delete info;
        throw;
    }
    if (!package || package->getPackageInfo() != info) {
        delete info;  // the package was registered already, with its own info
        return package ? 1 : 0;
    }
    registeredInfo() = info;
    return 1;
}

void KQTerminate_pmi_kqi(void) {
    qobs::COSPackage::removePackage(qobs::COSNameID("pmimport"));
    delete registeredInfo();
    registeredInfo() = nullptr;
}

}  // extern "C"
