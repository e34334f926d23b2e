// The object library as a class system of the interpreter: host-language code constructs its
// classes by full name ("App.Class"), reads and sets their properties and calls their methods,
// and calls such as minus(3, object) or [a; b] reach the class that the library's dispatch
// chooses.
#include <memory>

#include "ObdInternal.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/objects.hpp"

namespace {

// Gives null for anything but a handle on an interface that still exists. The pointer is only
// looked up in the set of live interfaces, not followed, so a handle on a deleted interface can be
// tested.
OBInterface* live(const cxArray* a) {
    OBInterface* object = obdi::interfaceOf(a);
    return object && obdi::isLiveInterface(object) ? object : nullptr;
}

// For operations that need an object: raises where live would give null. The queries owns,
// hasProperty and hasMethod use live and answer false instead.
OBInterface* objectOf(const cxArray* a) {
    OBInterface* object = live(a);
    if (!object) obdi::raise("OBD:object:InvalidHandle", "The value is no object of the object library.");
    return object;
}

class ObdObjects : public corvex_standin::interp::ObjectSystem {
public:
    bool owns(const cxArray* a) const override { return live(a) != nullptr; }
    bool isClass(const std::string& fullName) const override {
        return OBApplication::getClassFromFullName(fullName.c_str()) != nullptr;
    }
    cxArray* construct(const std::string& fullName, const std::vector<const cxArray*>& args) override {
        OBInterface* made = corvex_standin::obd::construct(fullName, args);
        // The handle holds the interface from now on.
        cxArray* handle = obdi::handleOf(made);
        // Must follow handleOf. dispose gives the interface over to its handles and destroys it if
        // there are none; with the new handle the count is 1 and it survives. In the reverse order
        // it would be deleted before being wrapped.
        OBInterface::dispose(made);
        return handle;
    }
    bool hasProperty(const cxArray* a, const std::string& name) const override {
        OBInterface* object = live(a);
        return object && object->getProperty(name.c_str()) != nullptr;
    }
    bool hasMethod(const cxArray* a, const std::string& name) const override {
        OBInterface* object = live(a);
        return object && object->getClassView()->getMethod(name.c_str()) != nullptr;
    }
    cxArray* get(const cxArray* a, const std::string& name) override {
        return corvex_standin::obd::get(objectOf(a), name);
    }
    void set(const cxArray* a, const std::string& name, const cxArray* value) override {
        corvex_standin::obd::set(objectOf(a), name, value);
    }
    std::vector<cxArray*> invoke(const cxArray* a, const std::string& method,
                                 const std::vector<const cxArray*>& args) override {
        OBInterface* object = objectOf(a);
        OBMethodInfo* m = object->getClassView()->getMethod(method.c_str());
        if (!m) obdi::raise("OBD:method:UnknownMethod", "There is no method '" + method + "'.");
        // The object itself becomes the first argument, so a call with one further argument is
        // matched against signatures taking two.
        std::vector<const cxArray*> all{a};
        all.insert(all.end(), args.begin(), args.end());
        return obdi::runMethod(m, all, "the method " + method);
    }
    // Returns false, with out untouched, when no argument is a live object or the deciding class
    // lacks the method. Otherwise the arguments go on in their given order: for minus(3, object)
    // the object picks the method, which still gets 3 first.
    bool dispatch(const std::string& method, const std::vector<const cxArray*>& args,
                  std::vector<cxArray*>& out) override {
        OBInterface* chosen = obdi::decidingObject(args);
        OBMethodInfo* m = chosen ? chosen->getClassView()->getMethod(method.c_str()) : nullptr;
        if (!m) return false;
        out = obdi::runMethod(m, args, "the method " + method);
        return true;
    }
};

// Initialising this constant is what registers the system, at program start. The object is static
// because its address is handed over and used after the lambda has returned.
const bool registered = [] {
    static ObdObjects objects;
    corvex_standin::interp::addObjectSystem(&objects);
    return true;
}();

}  // namespace
