// The host classes of the item kinds and the shared "PMSerializer" object with its methods.
#include <map>
#include <memory>
#include <string>

#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "mech/data/MechApplication.hpp"
#include "mech/data/Serialize.hpp"

namespace {

// At the object-library boundary a mechanics error becomes the library's GenericException with
// the error's text; so does an internal assertion, which must not pass for success.
template <class Call>
auto atLibraryBoundary(Call&& call) -> decltype(call()) {
    // Exceptions of other types pass through unchanged. Both handlers delete the caught object, as
    // these errors are thrown by pointer.
    try {
        return call();
    } catch (PRAderuzide* error) {
        // The text is copied before the error is deleted, because getMessage returns a pointer
        // whose storage may belong to the error or be reused by a later message.
        std::string text = error->getMessage();
        delete error;
        throw new GenericException(text.c_str());
    } catch (PMAssertion* assertion) {
        delete assertion;
        throw new GenericException("An internal error occurred in the mechanics serializer.");
    }
}

// The cast is unchecked, so the object must belong to an item kind. The shared serializer object
// holds a placeholder byte and must not be passed here.
PMSerialize* itemOf(OBInterface* object) {
    return object ? static_cast<PMSerialize*>(object->getObject()) : nullptr;
}

// The class of one item kind; its objects are copies of the kind's prototype.
class SerializeClass : public OBClass {
public:
    // The prototype is stored by value, so the one passed in need not outlive this call, and later
    // changes to it do not affect new objects.
    SerializeClass(const char* kind, const PMSerialize& prototype) : fPrototype(prototype) {
        setName(kind, true);
        addConstructorSignature(new OBMethodSignature());
    }
    OBInterface* createObject(OBDatabaseClient* client) override {
        return createObject(client, nullptr, 0, nullptr);
    }
    OBInterface* createObject(OBDatabaseClient*, OBMethodSignature*, int, void**) override {
        return wrap(atLibraryBoundary([&] { return new PMSerialize(fPrototype); }));
    }
    // Takes over the item: destroyObject deletes it later, so the caller must not. Deserialized
    // items are wrapped here as well as newly created ones.
    OBInterface* wrap(PMSerialize* item) {
        auto* object = new OBInterface(item, this, nullptr);
        object->setOwnedByHandles();
        return object;
    }
    void destroyObject(OBInterface* object) override { delete itemOf(object); }
    const PMSerialize& prototype() const { return fPrototype; }

private:
    PMSerialize fPrototype;
};

// Property i of an item kind: value i of the item, as text.
class SerializeProperty : public OBPropInfoTemplate {
public:
    SerializeProperty(const char* name, uint64_t index)
        : OBPropInfoTemplate(name, StringType::getType()), fIndex(index) {}
    // Returns a new string on the heap, so changing it does not change the item. An object without
    // an item gives null.
    void* getValue(OBDatabaseClient*, OBInterface* object) override {
        PMSerialize* item = itemOf(object);
        if (!item) return nullptr;
        return atLibraryBoundary([&] { return new std::string(item->getValue(fIndex)); });
    }
    // The text passes through PMSerialize::setValue, which drops the separators: after "a#1" is
    // set, the property reads "a1". A null value leaves the property as it was.
    void setValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        PMSerialize* item = itemOf(object);
        if (!item || !value) return;
        atLibraryBoundary([&] { item->setValue(fIndex, static_cast<std::string*>(value)->c_str()); });
    }

private:
    uint64_t fIndex;
};

// "PMSerializer": one shared object whose methods create, write and read the items of every kind.
class SerializerClass : public OBClass {
public:
    SerializerClass() {
        setName("PMSerializer", true);
        addConstructorSignature(new OBMethodSignature());
    }
    OBInterface* createObject(OBDatabaseClient* client) override {
        return createObject(client, nullptr, 0, nullptr);
    }
    OBInterface* createObject(OBDatabaseClient*, OBMethodSignature*, int, void**) override {
        // The object is created on first request, and later calls return the same one. The first
        // call takes two references, one for the class and one for the caller.
        if (!fShared) {
            static void* placeholder = utCalloc(1, 1);
            fShared = new OBInterface(placeholder, this, nullptr);
            fShared->setOwnedByHandles();
            fShared->getReference();  // the class's own hold: the object stays for the process
        }
        return fShared->getReference();
    }
    // There is no item behind the shared object, and its placeholder is a static allocation that
    // is kept, so nothing is deleted.
    void destroyObject(OBInterface*) override {}

private:
    OBInterface* fShared = nullptr;
};

// The values index the prefixes array in SerializerMethod, so their order must match it. A new
// operation also needs a case in both the constructor and invokeMethod.
enum class Operation { Serialize, Deserialize, Create };

// One method of the serializer for one kind, callable with or without the serializer object.
class SerializerMethod : public OBMethodInfo {
public:
    // For a kind named "Foo" the three operations yield the methods serializeFoo, deserializeFoo
    // and createFoo. Each gets two signatures that differ only in a leading serializer argument.
    SerializerMethod(Operation operation, SerializeClass* kind, OBClass* serializer)
        : fOperation(operation), fKind(kind) {
        static const char* const prefixes[] = {"serialize", "deserialize", "create"};
        setName((std::string(prefixes[static_cast<int>(operation)]) + kind->getName()).c_str(), true);
        for (bool withObject : {true, false}) {
            auto* signature = new OBMethodSignature();
            // The serializer has to be the first argument, because invokeMethod skips exactly one
            // input when this signature was matched.
            if (withObject) signature->addArgument(OBInterfaceType::getType(serializer));
            switch (operation) {
            case Operation::Serialize:
                signature->addArgument(OBInterfaceVectorType::getType(kind));
                signature->addResult(StringType::getType());
                break;
            case Operation::Deserialize:
                signature->addArgument(StringType::getType());
                signature->addResult(OBInterfaceVectorType::getType(kind));
                break;
            case Operation::Create:
                signature->addResult(OBInterfaceType::getType(kind));
                break;
            }
            addMethodSignature(signature);
            (withObject ? fWithObject : fWithout) = signature;
        }
    }

    void invokeMethod(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                      void** in) override {
        // The signature is recognized by its address. With the serializer object the real argument
        // is in[1], otherwise in[0]; if too few inputs arrive, argument stays null and is treated
        // as an empty list or empty text.
        const int first = signature == fWithObject ? 1 : 0;
        void* argument = nrhs > first ? in[first] : nullptr;
        switch (fOperation) {
        case Operation::Create:
            out[0] = fKind->createObject(nullptr);
            break;
        case Operation::Serialize: {
            // Null elements and objects without an item are skipped, so a vector of three with one
            // null is written as two items.
            pmu::vector<const PMSerialize*> items;
            if (auto* objects = static_cast<Vector*>(argument))
                for (int k = 0; k < objects->getNumberOfElements(); ++k)
                    if (PMSerialize* item = itemOf(static_cast<OBInterface*>(objects->getElement(k))))
                        items.push_back(item);
            char* text = atLibraryBoundary([&] { return serializeItems(items); });
            // The text is copied into a string for the result, then released with utFree to match
            // its allocation in serializeItems.
            out[0] = new std::string(text);
            utFree(text);
            break;
        }
        case Operation::Deserialize: {
            const std::string text = argument ? *static_cast<std::string*>(argument) : std::string();
            pmu::vector<PMSerialize*> items =
                atLibraryBoundary([&] { return deserializeItems(text.c_str(), fKind->prototype()); });
            // Wrapping hands each item to its interface object, so the items vector must not
            // delete them afterwards.
            auto* objects = new Vector();
            for (PMSerialize* item : items) objects->addElement(fKind->wrap(item));
            out[0] = objects;
            break;
        }
        }
        // Each operation produces exactly one result, in out[0].
        if (nlhs) *nlhs = 1;
    }

private:
    Operation fOperation;
    SerializeClass* fKind;
    // Kept so that invokeMethod can tell the two call forms apart by comparing pointers.
    OBMethodSignature* fWithObject = nullptr;
    OBMethodSignature* fWithout = nullptr;
};

// Created on first use, so a lookup works before anything has been registered. The map is
// deliberately not destroyed, which keeps it usable while other static objects are being torn
// down.
std::map<std::string, SerializeClass*>& kinds() {
    static auto* registry = new std::map<std::string, SerializeClass*>();
    return *registry;
}

}  // namespace

// The static initializer runs once, so the class is created and added to the application on the
// first call, and later calls return the same pointer.
OBClass* getPMSerializerClass() {
    static OBClass* serializer = [] {
        auto* cls = new SerializerClass();
        getMechApplication()->addClass(cls);
        return cls;
    }();
    return serializer;
}

// Uses find rather than the index operator, so asking for an unknown kind returns null without
// adding an entry. A null kind is looked up as an empty name.
OBClass* getSerializableClass(const char* kind) {
    auto it = kinds().find(kind ? kind : "");
    return it == kinds().end() ? nullptr : it->second;
}

// The field names end at a null pointer, and name i becomes the property for value i of the
// prototype. kind must not be null, since it is used as a map key.
bool registerSerializableClass(const char* kind, const char* const* fieldNames,
                               const PMSerialize& prototype) {
    uint64_t num_fields = 0;
    while (fieldNames && fieldNames[num_fields]) ++num_fields;
    const PMSerialize& fPrototype = prototype;
    // Names and values must match in number, as each property reads its value by index: three
    // names for a two-value prototype fail here, before any class is created.
    MECH_ASSERT(num_fields == fPrototype.getNumValues(), "serialize");
    // Registering a kind again succeeds but changes nothing: the first field names and prototype
    // stay in force, even if the new ones differ.
    if (getSerializableClass(kind)) return true;
    auto* cls = new SerializeClass(kind, prototype);
    for (uint64_t i = 0; i < num_fields; ++i) cls->addProperty(new SerializeProperty(fieldNames[i], i));
    getMechApplication()->addClass(cls);
    kinds()[kind] = cls;
    OBClass* serializer = getPMSerializerClass();
    // All kinds share the one serializer class, so each new kind adds three methods to it, kept
    // apart by the kind's name at the end of theirs.
    for (Operation operation : {Operation::Serialize, Operation::Deserialize, Operation::Create})
        serializer->addMethod(new SerializerMethod(operation, cls, serializer));
    return true;
}
