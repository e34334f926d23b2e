// Boolean property infos over an object's visible flag: "visible" as it stands and "Hidden" as
// its negation. Values are those of the property's Boolean data type, made and freed by it.
#ifndef NETWORK_ENGINE_FLAGPROPERTYINFOS_HPP
#define NETWORK_ENGINE_FLAGPROPERTYINFOS_HPP

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"

namespace network_engine {

// T has getVisible() and setVisible(bool). Without write access both sets are refused by the
// property's access; a class may give the private set back.
template <class T, bool kNegated>
class VisibleFlagPi : public pmc::PropInfo {
public:
    using Accessor = T* (*)(OBInterface*);

    VisibleFlagPi(char const* name, OBDataType* type, bool writable, Accessor accessor)
        : fAccessor(accessor) {
        setName(name, true);
        setDataType(type);
        if (!writable) {
            setAccess("PublicSet", false);
            setAccess("PrivateSet", false);
        }
    }

    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        T* t = fAccessor(object);
        if (!t) return nullptr;
        bool const flag = static_cast<bool>(t->getVisible()) != kNegated;
        return getDataType()->copyValue(&flag);
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        T* t = fAccessor(object);
        if (!value || !t) return;
        bool const flag = *static_cast<bool const*>(value) != kNegated;
        t->setVisible(flag);
    }
    void release(OBDatabaseClient*, OBInterface*, void* value) override {
        if (value) getDataType()->freeValue(value);
    }

private:
    Accessor fAccessor;
};

template <class T>
using BoolPi = VisibleFlagPi<T, false>;
template <class T>
using HiddenPi = VisibleFlagPi<T, true>;

}  // namespace network_engine

#endif
