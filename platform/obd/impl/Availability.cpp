// Method availability and property value descriptors, kept beside the infos they describe.
#include <map>

#include "corvex/obd.hpp"

namespace {

std::map<const OBMethodInfo*, bool>& availability() {
    static std::map<const OBMethodInfo*, bool> m;
    return m;
}
std::map<const OBPropInfo*, bool>& settable() {
    static std::map<const OBPropInfo*, bool> m;
    return m;
}
std::map<const OBPropInfo*, OBDataType*>& elementTypes() {
    static std::map<const OBPropInfo*, OBDataType*> m;
    return m;
}

}  // namespace

bool OBIsMethodAvailable(const OBMethodInfo* method) {
    if (!method) return false;
    auto it = availability().find(method);
    return it == availability().end() || it->second;
}

void OBSetMethodAvailable(const OBMethodInfo* method, bool available) {
    if (method) availability()[method] = available;
}

OBValueDescriptor::OBValueDescriptor(const OBPropInfo* property)
    : fSettable(false), fElementType(nullptr) {
    if (!property) return;
    auto s = settable().find(property);
    fSettable = s == settable().end() ? property->isPublicSet() : s->second;
    auto t = elementTypes().find(property);
    fElementType = t == elementTypes().end() ? property->getDataType() : t->second;
}

void OBSetPropertySettable(const OBPropInfo* property, bool on) {
    if (property) settable()[property] = on;
}

void OBSetPropertyElementType(const OBPropInfo* property, OBDataType* type) {
    if (property) elementTypes()[property] = type;
}
