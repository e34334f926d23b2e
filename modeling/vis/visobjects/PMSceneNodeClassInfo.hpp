// What the class descriptions of the three scene-node classes share: their answers to the
// class system, the client and class object they were set up with, and their allocation in
// zero-filled host memory.
#ifndef PM_VIS_PMSCENENODECLASSINFO_HPP
#define PM_VIS_PMSCENENODECLASSINFO_HPP

#include <cstddef>

#include "corvex/qobs.hpp"
#include "vis/visobjects/VisObjectsExport.hpp"

namespace gx {

class VISOBJECTS_EXPORT PMSceneNodeClassInfo : public qobs::COSClassInfo {
public:
    explicit PMSceneNodeClassInfo(const char* name) : fName(name) {}
    ~PMSceneNodeClassInfo() override;

    const char* getName() const override { return fName; }
    const char* getDescription() const override;  // "TODO: Fill in Description"
    // Calls the deleting destructor of the instance (its scene node) when there is one.
    void freeInstance(void* word) override;
    bool isOkToDestroy() const override { return true; }
    bool canOtherClassContainThisClass() const override { return true; }
    bool canThisClassContainOtherClass() const override { return false; }
    bool isHandleClass() const override { return true; }
    int getConnectivity() const override { return 3; }
    bool isAbstract() const override { return false; }
    bool isSealed() const override { return false; }
    bool isPropertyTruncationAllowed() const override { return true; }
    bool arePropertiesCaseInsensitive() const override { return true; }

    qobs::COSClient* getClient() const { return fClient; }
    qobs::COSClass* getClassObject() const { return fClass; }

    // Zero-filled host memory (utCalloc); qobs::COSOutOfMemoryException when there is none.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

protected:
    // The first step of the class setup: remembers the class and its client and adds the
    // method "disp", whose invoke is made by makeDisp.
    void beginSetup(qobs::COSClass* cls, qobs::COSClient* client, qobs::COSMethodInfo* disp);
    // Adds the superclasses "gxsetget", "hetcat" and then hostBase (a class's full name).
    void addSuperclasses(const char* hostBase);

private:
    const char* fName;
    qobs::COSClient* fClient = nullptr;
    qobs::COSClass* fClass = nullptr;
};

}  // namespace gx

#endif
