// Method availability and property value descriptors, kept in the infos they describe.
#include "corvex/obd.hpp"

// Reads and writes flags stored in the infos themselves, through const pointers, so each holder of
// the same info sees a change; a null info reads as unavailable and ignores writes.
bool OBIsMethodAvailable(const OBMethodInfo* method) { return method && method->fAvailable; }

void OBSetMethodAvailable(const OBMethodInfo* method, bool available) {
    if (method) method->fAvailable = available;
}

OBValueDescriptor::OBValueDescriptor(const OBPropInfo* property)
    : fSettable(false), fElementType(nullptr) {
    if (!property) return;
    // A negative fSettable means no override, so public set access decides.
    fSettable = property->fSettable < 0 ? property->isPublicSet() : property->fSettable != 0;
    fElementType = property->fElementType ? property->fElementType : property->getDataType();
}

void OBSetPropertySettable(const OBPropInfo* property, bool on) {
    if (property) property->fSettable = on ? 1 : 0;
}

void OBSetPropertyElementType(const OBPropInfo* property, OBDataType* type) {
    if (property) property->fElementType = type;
}
