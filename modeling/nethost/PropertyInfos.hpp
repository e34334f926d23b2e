// The typed property infos of the network engine's host classes: a property reads and writes
// one field of the object behind a host object through a getter and a setter of its class.
#ifndef NETWORK_ENGINE_PROPERTYINFOS_HPP
#define NETWORK_ENGINE_PROPERTYINFOS_HPP

#include <cstdint>

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"

namespace network_engine {

// What both typed property infos hold: a getter and a setter (which may be null) of the object
// T, and the accessor that finds the object behind a host object. Made without a setter the
// property refuses public set.
template <class T, class Getter, class Setter>
class MemberPi : public pmc::PropInfo {
public:
    // The object behind a host object, or null.
    using Accessor = T* (*)(OBInterface*);

protected:
    MemberPi(char const* name, OBDataType* type, Getter getter, Setter setter, Accessor accessor)
        : fGetter(getter), fSetter(setter), fAccessor(accessor) {
        setName(name, true);
        setDataType(type);
        if (!setter) {
            setAccess("PublicSet", false);
            setAccess("PublicSet", false);
        }
    }

    Getter fGetter;
    Setter fSetter;
    Accessor fAccessor;
};

// A property of values V of the object T: get gives the address of the getter's result (the
// object keeps the value; release frees nothing), set passes the value to the setter.
template <class T, class V>
class GenericTypePi : public MemberPi<T, V const& (T::*)() const, void (T::*)(V const&)> {
    using Base = MemberPi<T, V const& (T::*)() const, void (T::*)(V const&)>;

public:
    using Getter = V const& (T::*)() const;
    using Setter = void (T::*)(V const&);
    using typename Base::Accessor;

    GenericTypePi(char const* name, OBDataType* type, Getter getter, Setter setter, Accessor accessor)
        : Base(name, type, getter, setter, accessor) {}

    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        T* t = this->fAccessor(object);
        if (!t) return nullptr;
        Getter const getter = this->fGetter;
        V const& value = (t->*getter)();
        return const_cast<V*>(&value);
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override { set(object, value); }
    // Whether a value was given; the object changes only with a value, an object and a setter.
    bool set(OBInterface* object, void* value) {
        T* t = this->fAccessor(object);
        Setter const setter = this->fSetter;
        if (value && t && setter) (t->*setter)(*static_cast<V const*>(value));
        return value != nullptr;
    }
};

// A property of an enumeration E of the object T: get gives a new 32-bit integer holding the
// getter's result, which release frees; set passes the integer the value points to.
template <class T, class E>
class EnumTypePi : public MemberPi<T, E (T::*)() const, void (T::*)(E)> {
    using Base = MemberPi<T, E (T::*)() const, void (T::*)(E)>;

public:
    using Getter = E (T::*)() const;
    using Setter = void (T::*)(E);
    using typename Base::Accessor;

    EnumTypePi(char const* name, OBDataType* type, Getter getter, Setter setter, Accessor accessor)
        : Base(name, type, getter, setter, accessor) {}

    void* getPropValue(OBDatabaseClient*, OBInterface* object) override {
        T* t = this->fAccessor(object);
        if (!t) return nullptr;
        Getter const getter = this->fGetter;
        return new int32_t(static_cast<int32_t>((t->*getter)()));
    }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override { set(object, value); }
    bool set(OBInterface* object, void* value) {
        T* t = this->fAccessor(object);
        Setter const setter = this->fSetter;
        if (value && t && setter) (t->*setter)(static_cast<E>(*static_cast<int32_t const*>(value)));
        return value != nullptr;
    }
    void release(OBDatabaseClient*, OBInterface*, void* value) override { delete static_cast<int32_t*>(value); }
};

}  // namespace network_engine

#endif
