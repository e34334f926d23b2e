// The host class/object system (qobs): packages of classes described by class-information
// objects and built on first lookup, method infos with signatures, property infos with their
// data types, instances (interfaces) with data words and events, listeners, and host object
// arrays of instances.
//
// A class is found by its full name: "package.Class", or the bare name of a top-level class.
// An instance keeps one data word per class name; the class that creates an instance stores
// what its class information allocated under its own full name. Destroying an instance fires
// its event "ObjectBeingDestroyed" first, then hands each data word to the class information
// of that class (freeInstance), then frees the interface.
#ifndef CORVEX_QOBS_HPP
#define CORVEX_QOBS_HPP

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "corvex/cx.h"
#include "corvex/qobs_export.h"

namespace Vantrell {
namespace System {

// Root of the host's internal exceptions.
class QOBS_EXPORT InternalException : public std::exception {
public:
    explicit InternalException(const std::string& message);
    ~InternalException() override;
    const char* what() const noexcept override;
    const std::string& getMessage() const { return fMessage; }

private:
    std::string fMessage;
};

}  // namespace System
}  // namespace Vantrell

namespace qobs {

class COSClass;
class COSClassInfo;
class COSClient;
class COSDataType;
class COSInterface;
class COSListener;
class COSMethodInfo;
class COSMethodSignature;
class COSPackage;
class COSPackageInfo;
class COSPropertyInfo;

typedef COSInterface* COSInterfacePtr;

// ---- Exceptions ------------------------------------------------------------------------

class QOBS_EXPORT COSException : public Vantrell::System::InternalException {
public:
    explicit COSException(const std::string& message);
    ~COSException() override;
};

// An exception with a message id.
class QOBS_EXPORT COSMsgException : public COSException {
public:
    COSMsgException(const std::string& id, const std::string& message);
    ~COSMsgException() override;
    const char* getId() const { return fId.c_str(); }
    const char* getMessageText() const { return getMessage().c_str(); }

private:
    std::string fId;
};

// Out of memory: id "qobs:OutOfMemory", text "Out of memory.".
class QOBS_EXPORT COSOutOfMemoryException : public COSMsgException {
public:
    COSOutOfMemoryException();
    ~COSOutOfMemoryException() override;
};

// ---- Names -----------------------------------------------------------------------------

// An interned name: equal texts give equal ids, and copies are cheap. The default id is empty.
class QOBS_EXPORT COSNameID {
public:
    COSNameID();
    COSNameID(const char* name);  // null gives the empty id
    COSNameID(const std::string& name);
    const char* getName() const;
    bool isEmpty() const;
    bool operator==(const COSNameID& other) const { return fName == other.fName; }
    bool operator!=(const COSNameID& other) const { return fName != other.fName; }
    bool operator<(const COSNameID& other) const;

private:
    const std::string* fName;
};

class QOBS_EXPORT COSDictionary {
public:
    static COSNameID getNameID(const char* name);
};

// On whose behalf a property is read or written: the public client of host code, or a class's
// own client (each class gets one when it is built).
class QOBS_EXPORT COSClient {
public:
    explicit COSClient(const char* name);
    const char* getName() const { return fName.c_str(); }
    bool isPublic() const;

private:
    std::string fName;
};

QOBS_EXPORT COSClient* COSGetPublicClient();

// ---- Events and listeners --------------------------------------------------------------

struct QOBS_EXPORT COSEventData {
    COSNameID event;
    COSInterfacePtr source;  // may be null
};

// What a listener does when its event fires.
class QOBS_EXPORT COSListenerOp {
public:
    virtual ~COSListenerOp();
    virtual void operator()(const COSEventData& event) = 0;
};

// A listener owns its operation. Deleting a listener detaches it from every event it is still
// attached to, so that no event reaches a deleted listener.
class QOBS_EXPORT COSListener {
public:
    explicit COSListener(COSListenerOp* op);
    ~COSListener();
    COSListener(const COSListener&) = delete;
    COSListener& operator=(const COSListener&) = delete;

    void notify(const COSEventData& event);
    // The number of (instance, event) pairs it is attached to.
    std::size_t attachmentCount() const { return fAttachments.size(); }

private:
    friend class COSInterface;
    struct Attachment {
        COSInterfacePtr source;
        COSNameID event;
    };
    COSListenerOp* fOp;
    std::vector<Attachment> fAttachments;
};

// ---- Data types, conversions and properties --------------------------------------------

// A property value type. Values travel as untyped pointers to heap values that the type
// makes, copies and frees. Built-in types: "string" (std::string), "bool" and "on/off" (bool;
// "on/off" shows as the text "on" or "off"), "double" (double).
class QOBS_EXPORT COSDataType {
public:
    virtual ~COSDataType();
    virtual const char* getName() const = 0;
    virtual void* copyValue(const void* value) const = 0;
    virtual void freeValue(void* value) const = 0;
    virtual bool isEqual(const void* a, const void* b) const = 0;
    // A new host array of the value (the caller owns it).
    virtual cxArray* toArray(const void* value) const = 0;
    // A new value from a host array; raises a host error for an array the type cannot take.
    virtual void* fromArray(const cxArray* array) const = 0;
};

// A conversion of values of one type into values of another.
class QOBS_EXPORT COSTypeConversion {
public:
    COSTypeConversion(const char* from, const char* to);
    virtual ~COSTypeConversion();
    const char* getFromType() const { return fFrom.c_str(); }
    const char* getToType() const { return fTo.c_str(); }
    // A new value of the target type (freed through that type); throws COSMsgException for a
    // value it cannot convert.
    virtual void* convert(const void* value) const = 0;

private:
    std::string fFrom;
    std::string fTo;
};

// The process-wide registry of data types and conversions. Built in: "string" to "bool"
// ("true", "on", "1" and "false", "off", "0") and "string" to "on/off" ("on", "off").
class QOBS_EXPORT COSTypeRepository {
public:
    static COSDataType* getType(const char* name);  // null when unknown
    // Registers a type under its name; a name already taken keeps its first type (false, and
    // the new type is deleted).
    static bool addType(COSDataType* type);
    static const COSTypeConversion* getConversion(const char* from, const char* to);
    // Takes ownership; replaces an earlier conversion between the same types.
    static void addConversion(COSTypeConversion* conversion);
};

// A property of a class. Values are those of its data type.
class QOBS_EXPORT COSPropertyInfo {
public:
    COSPropertyInfo(const char* name, COSDataType* type, int getAccess, int setAccess,
                    unsigned attributes, bool visible, bool dependent, const char* description);
    virtual ~COSPropertyInfo();

    const char* getName() const { return fName.c_str(); }
    COSDataType* getDataType() const { return fType; }
    int getGetAccess() const { return fGetAccess; }
    int getSetAccess() const { return fSetAccess; }
    unsigned getAttributes() const { return fAttributes; }
    bool isVisible() const { return fVisible; }
    bool isDependent() const { return fDependent; }
    const char* getDescription() const { return fDescription.c_str(); }

    // The value a new object starts with, owned by the property; null when there is none.
    virtual const void* getFactoryValue();
    // A new value read from the object (the caller frees it through the data type).
    virtual void* getValue(COSInterfacePtr object) = 0;
    // Stores the value into the object; the caller keeps the value.
    virtual void setValue(COSInterfacePtr object, const void* value) = 0;
    // Called with the old value before a change; nothing by default.
    virtual void preChange(COSInterfacePtr object, const void* oldValue);

private:
    std::string fName;
    COSDataType* fType;
    int fGetAccess;
    int fSetAccess;
    unsigned fAttributes;
    bool fVisible;
    bool fDependent;
    std::string fDescription;
};

// ---- Instances -------------------------------------------------------------------------

class QOBS_EXPORT COSInterface {
public:
    COSClass* getClass() const { return fClass; }
    const char* getClassName() const;  // the class's full name

    // The data word stored under a class's full name; null when none is stored.
    void* getDataWord(const COSNameID& className) const;
    void setDataWord(const COSNameID& className, void* word);
    // True when the instance's class is the named class or derives from it.
    bool isA(const COSNameID& className) const;

    // A listener is attached once per event: attaching it again changes nothing.
    void attachListener(const COSNameID& event, COSListener* listener);
    void detachListener(const COSNameID& event, COSListener* listener);
    bool hasListener(const COSNameID& event, const COSListener* listener) const;
    // Notifies the event's listeners in the order attached. A listener detached (or deleted)
    // by an earlier one is not notified; one attached meanwhile waits for the next firing.
    void fireEvent(const COSNameID& event);

    // The property of that name in the class (own, then superclasses; case as the class says).
    COSPropertyInfo* findProperty(const char* name) const;
    // Reads and writes through a property. A null value raises COSMsgException
    // "qobs:property:NoValue".
    void* getProperty(COSClient* client, COSPropertyInfo* property);
    void setProperty(COSClient* client, COSPropertyInfo* property, const void* value);

    // True while being destroyed (from the event "ObjectBeingDestroyed" on).
    bool isBeingDestroyed() const { return fDestroying; }
    // Destroys the instance (see the head of this file). Destroying it again while it is
    // being destroyed changes nothing.
    void destroy();

    // True when p is a live instance of this process.
    static bool isLive(const COSInterface* p);

private:
    friend class COSClass;
    explicit COSInterface(COSClass* cls);
    ~COSInterface();
    COSInterface(const COSInterface&) = delete;
    COSInterface& operator=(const COSInterface&) = delete;

    struct Word {
        COSNameID className;
        void* word;
    };
    struct Listening {
        COSNameID event;
        COSListener* listener;
    };
    COSClass* fClass;
    std::vector<Word> fWords;
    std::vector<Listening> fListeners;
    bool fDestroying = false;
};

// Host object arrays of instances (cx class 18): an r x c array of a class, an element put in
// and read back. cosiGetArrayElement gives null for an array that is no object array, an index
// out of range, or an element that is no live instance.
QOBS_EXPORT cxArray* omCreateQOBSMatrix(std::size_t rows, std::size_t columns,
                                        const COSNameID& className);
QOBS_EXPORT void omSetArrayElement(cxArray* array, std::size_t index, COSInterfacePtr element);
QOBS_EXPORT COSInterfacePtr cosiGetArrayElement(const cxArray* array, std::size_t index);

// An r x c array of instances of any classes, each keeping its own class (cx class 18 under the
// class name "opaque"): how a graphics node reaches host functions. omSetArrayElement and
// cosiGetArrayElement take it as they take any object array.
QOBS_EXPORT cxArray* omCreateQOBSOpaqueMatrix(std::size_t rows, std::size_t columns);

// ---- Methods ---------------------------------------------------------------------------

// Input and output types of a method, each a type name ("double scalar", "char vector", a
// class's full name, "handle scalar", "any", ...) with an optional argument name.
class QOBS_EXPORT COSMethodSignature {
public:
    static COSMethodSignature* createMethodSignature();
    void release();  // deletes the signature

    void addInputType(const COSNameID& type, const char* name = nullptr);
    void addOutputType(const COSNameID& type, const char* name = nullptr);
    int getInputCount() const { return static_cast<int>(fInputs.size()); }
    int getOutputCount() const { return static_cast<int>(fOutputs.size()); }
    COSNameID getInputTypeName(int i) const;   // empty out of range
    COSNameID getOutputTypeName(int i) const;  // empty out of range
    const char* getInputName(int i) const;     // "" when unnamed or out of range

private:
    COSMethodSignature() = default;
    ~COSMethodSignature() = default;
    struct Slot {
        COSNameID type;
        std::string name;
    };
    std::vector<Slot> fInputs;
    std::vector<Slot> fOutputs;
};

// A method of a class. The operations are declared in the host's slot order. invoke gets one
// word it does not use, a place for the number of outputs it reports, the output slots, the
// number of inputs and the input slots; every slot is a 64-bit word (see qobs::factory).
class QOBS_EXPORT COSMethodInfo {
public:
    virtual ~COSMethodInfo();
    virtual const char* getName() const = 0;
    virtual const char* getDescription() const;          // null
    virtual const char* getDetailedDescription() const;  // null
    virtual int getMemberAccess() const;                 // 0
    virtual COSMethodSignature* getMethodSignature() const = 0;
    virtual void invoke(void* context, uint32_t* nout, uint64_t* outs, int nin, uint64_t* ins) = 0;
    virtual bool isFirstArgDispatch() const;               // true
    virtual bool isStatic() const;                         // false
    virtual bool isAbstract() const;                       // false
    virtual bool isSealed() const;                         // false
    virtual bool isVisible() const;                        // true
    virtual bool isDestructible() const;                   // true
    virtual bool isLocked() const;                         // true
    virtual bool doesMethodOverrideAllSignatures() const;  // false

    // Zero-filled host memory (utCalloc); COSOutOfMemoryException when it cannot be had.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

// A method info that holds its name, description and signature (released with it).
class QOBS_EXPORT COSMethodBase : public COSMethodInfo {
public:
    COSMethodBase(const char* name, const char* description, COSMethodSignature* signature);
    ~COSMethodBase() override;
    const char* getName() const override { return fName.c_str(); }
    const char* getDescription() const override { return fDescription.c_str(); }
    COSMethodSignature* getMethodSignature() const override { return fSignature; }

private:
    std::string fName;
    std::string fDescription;
    COSMethodSignature* fSignature;
};

// ---- Classes ---------------------------------------------------------------------------

// Describes one class to the class system. The operations are declared in the host's slot
// order; the comments give the defaults.
class QOBS_EXPORT COSClassInfo {
public:
    virtual ~COSClassInfo();
    virtual const char* getName() const = 0;             // the bare class name
    virtual const char* getDescription() const;          // null
    virtual const char* getDetailedDescription() const;  // null
    virtual int getAccess() const;                       // 0
    // Builds the class: superclasses, methods and properties (the class is under
    // construction), with the class's own client. Nothing by default.
    virtual void initializeClass(COSClass* cls, COSClient* client);
    // The data word of a new instance; null by default.
    virtual void* allocateInstance(COSInterfacePtr instance);
    // Releases the data word of an instance being destroyed; nothing by default.
    virtual void freeInstance(void* word);
    virtual bool isOkToDestroy() const;                                  // true
    virtual bool isHidden() const;                                       // false
    virtual bool isPropertyNameReservedByThisClass(const char*) const;  // false
    virtual bool canOtherClassContainThisClass() const;                  // true
    virtual bool canThisClassContainOtherClass() const;                  // true
    virtual bool isHandleClass() const;                                  // false
    virtual bool isEnumeration() const;                                  // false
    virtual int getConnectAccess() const;                                // 0
    virtual int getConnectivity() const;                                 // 0
    virtual void* getCustomConnector() const;                            // null
    virtual bool isAbstract() const;                                     // false
    virtual bool isSealed() const;                                       // false
    virtual bool isPropertyTruncationAllowed() const;                    // false
    virtual bool isConstructedOnLoad() const;                            // false
    virtual bool arePropertiesCaseInsensitive() const;                   // false
    virtual bool isInstanceLeaf() const;  // getConnectivity() is 2 or 0
    virtual bool isDestructible() const;  // true
    virtual bool isLocked() const;        // false
    virtual bool attemptToLoadProperty(const char* name);  // false
    virtual bool attemptToLoadMethod(const char* name);    // false
    virtual bool attemptToLoadEvent(const char* name);     // false
    virtual void instanceLoaded(COSInterfacePtr instance);  // nothing
    virtual bool customSave(COSInterfacePtr instance);      // false
    virtual bool customLoad(COSInterfacePtr instance);      // false
    virtual void* getModule() const;                        // null
};

class QOBS_EXPORT COSClass {
public:
    // The class of that full name, built on first lookup from its class information; null
    // when no class has the name. A build that throws leaves no class (a later lookup tries
    // again) and passes the exception on.
    static COSClass* getClass(const COSNameID& fullName);

    const char* getName() const { return fName.c_str(); }  // bare name
    std::string getFullName() const;
    COSNameID getFullNameID() const { return fFullName; }
    COSPackage* getPackage() const { return fPackage; }  // null for a top-level class
    COSClassInfo* getClassInfo() const { return fInfo; }
    COSClient* getClient() const { return fClient; }

    // While the class is built (from initializeClass). The flags are kept as given.
    void addSuperclass(const COSNameID& fullName, int flag1, int flag2);
    void addMethodInfo(COSMethodInfo* method);        // takes ownership
    void addPropertyInfo(COSPropertyInfo* property);  // takes ownership

    const std::vector<COSNameID>& getSuperclassNames() const { return fSuperclassNames; }
    // The superclasses that exist, in the order added.
    std::vector<COSClass*> getSuperclasses() const;
    // True for the class itself and for every class it derives from, directly or not.
    bool isA(const COSNameID& fullName) const;
    const std::vector<COSMethodInfo*>& getMethodInfos() const { return fMethods; }
    // Methods of that name: the class's own in order, then each superclass's.
    std::vector<COSMethodInfo*> findMethods(const char* name) const;
    const std::vector<COSPropertyInfo*>& getPropertyInfos() const { return fProperties; }
    COSPropertyInfo* findProperty(const char* name) const;

    // A new instance whose data word under this class's full name is what the class
    // information allocated. The constructor method is not run.
    COSInterfacePtr createInstance();
    std::size_t liveInstanceCount() const { return fLiveInstances; }

private:
    friend class COSInterface;
    friend struct ClassRegistry;
    COSClass(COSClassInfo* info, COSPackage* package);
    ~COSClass();
    COSClass(const COSClass&) = delete;
    COSClass& operator=(const COSClass&) = delete;

    std::string fName;
    COSNameID fFullName;
    COSPackage* fPackage;
    COSClassInfo* fInfo;
    COSClient* fClient;
    std::vector<COSNameID> fSuperclassNames;
    std::vector<std::pair<int, int>> fSuperclassFlags;
    std::vector<COSMethodInfo*> fMethods;
    std::vector<COSPropertyInfo*> fProperties;
    std::size_t fLiveInstances = 0;
};

// ---- Packages --------------------------------------------------------------------------

class QOBS_EXPORT COSPackageInfo {
public:
    virtual ~COSPackageInfo();
    virtual const char* getName() const = 0;
    virtual const char* getDescription() const;          // null
    virtual const char* getDetailedDescription() const;  // null
    virtual void* getMethodSelector() const;             // null
    virtual bool isDestructible() const;                 // true
    virtual bool isLocked() const;                       // false
    virtual void initializePackage(COSPackage* package);  // nothing
};

class QOBS_EXPORT COSPackage {
public:
    // Registers a package under the info's name and hands it to initializePackage; the info
    // stays the caller's. A name registered already gives the existing package, and its
    // info is not asked again.
    static COSPackage* addPackage(COSPackageInfo* info);
    // Destroys the package: the live instances of its classes, its classes and class infos.
    // False when no package has the name.
    static bool removePackage(const COSNameID& name);
    static COSPackage* getPackageInterface(const COSNameID& name);  // null when none
    // Top-level classes (found by their bare name); takes ownership, refuses (and deletes) an
    // info whose name is taken.
    static bool addTopLevelClassInfo(COSClassInfo* info);

    const char* getName() const { return fName.c_str(); }
    COSPackageInfo* getPackageInfo() const { return fInfo; }
    // Takes ownership. An info whose name the package has already is refused and deleted.
    bool addClassInfo(COSClassInfo* info);
    // The class of that bare name, built on first lookup; null when none.
    COSClass* getClass(const COSNameID& bareName);
    // Bare names of the classes, in the order their infos were added.
    std::vector<std::string> getClassNames() const;

private:
    friend struct ClassRegistry;
    COSPackage(const std::string& name, COSPackageInfo* info);
    ~COSPackage();
    std::string fName;
    COSPackageInfo* fInfo;
};

// ---- Method factory: members called through the host's conversions ---------------------

namespace factory {

// Words of the invoke slots, by signature type:
//   "logical scalar"  a bool: 0 or 1 (input: any non-zero low byte is true)
//   "double scalar"   the double's IEEE-754 bits
//   "int32 scalar"    a signed 32-bit value, sign-extended to 64 bits
//   "single vector", "double vector", "char vector": a host array (cxArray*); an output slot
//                     gets a new array that the caller owns
//   a class name, "handle scalar", "any": a host object array (cxArray*)
QOBS_EXPORT uint64_t wordFromPointer(const void* p);
QOBS_EXPORT const cxArray* arrayFromWord(uint64_t word);
QOBS_EXPORT uint64_t wordFromLogical(bool b);
QOBS_EXPORT bool logicalFromWord(uint64_t word);
QOBS_EXPORT uint64_t wordFromDouble(double d);
QOBS_EXPORT double doubleFromWord(uint64_t word);
QOBS_EXPORT uint64_t wordFromInt32(int32_t i);
QOBS_EXPORT int32_t int32FromWord(uint64_t word);
// A single (double) array gives its elements; an array of any other class (or none) gives an
// empty vector. An empty vector gives no array (word 0); otherwise a new 1 x N array.
QOBS_EXPORT std::vector<float> singleVectorFromWord(uint64_t word);
QOBS_EXPORT uint64_t wordFromSingleVector(const std::vector<float>& v);
QOBS_EXPORT std::vector<double> doubleVectorFromWord(uint64_t word);
QOBS_EXPORT uint64_t wordFromDoubleVector(const std::vector<double>& v);
// A char array gives its text (code units above 255 as '?'); any other array gives "".
QOBS_EXPORT std::string charVectorFromWord(uint64_t word);
QOBS_EXPORT uint64_t wordFromCharVector(const std::string& text);
// The instance in element 0 of the object array in the word; null when there is none.
QOBS_EXPORT COSInterfacePtr interfaceFromWord(uint64_t word);
// The data word stored under className in that instance, when the instance is of that class
// (or derives from it); null otherwise.
QOBS_EXPORT void* nativeObjectFromWord(uint64_t word, const COSNameID& className);

// The signature type name of a native type of the conversions above.
template <class T> struct TypeName;
template <> struct TypeName<bool> { static const char* name() { return "logical scalar"; } };
template <> struct TypeName<double> { static const char* name() { return "double scalar"; } };
template <> struct TypeName<int32_t> { static const char* name() { return "int32 scalar"; } };
template <> struct TypeName<std::vector<float>> { static const char* name() { return "single vector"; } };
template <> struct TypeName<std::vector<double>> { static const char* name() { return "double vector"; } };
template <> struct TypeName<std::string> { static const char* name() { return "char vector"; } };
template <> struct TypeName<void> { static const char* name() { return "void"; } };

// One conversion per native type: from an input word and into an output word.
template <class T> struct Convert;
template <> struct Convert<bool> {
    static bool in(uint64_t w) { return logicalFromWord(w); }
    static uint64_t out(bool v, bool& present) { present = true; return wordFromLogical(v); }
};
template <> struct Convert<double> {
    static double in(uint64_t w) { return doubleFromWord(w); }
    static uint64_t out(double v, bool& present) { present = true; return wordFromDouble(v); }
};
template <> struct Convert<int32_t> {
    static int32_t in(uint64_t w) { return int32FromWord(w); }
    static uint64_t out(int32_t v, bool& present) { present = true; return wordFromInt32(v); }
};
template <> struct Convert<std::vector<float>> {
    static std::vector<float> in(uint64_t w) { return singleVectorFromWord(w); }
    static uint64_t out(const std::vector<float>& v, bool& present) {
        present = !v.empty();
        return wordFromSingleVector(v);
    }
};
template <> struct Convert<std::vector<double>> {
    static std::vector<double> in(uint64_t w) { return doubleVectorFromWord(w); }
    static uint64_t out(const std::vector<double>& v, bool& present) {
        present = !v.empty();
        return wordFromDoubleVector(v);
    }
};
template <> struct Convert<std::string> {
    static std::string in(uint64_t w) { return charVectorFromWord(w); }
    static uint64_t out(const std::string& v, bool& present) {
        present = true;
        return wordFromCharVector(v);
    }
};

template <class T> struct Plain { typedef T type; };
template <class T> struct Plain<const T&> { typedef T type; };
template <class T> struct Plain<T&> { typedef T type; };
template <class T> struct Plain<const T> { typedef T type; };

// Raises COSMsgException "qobs:factory:SignatureMismatch" unless the signature declares the
// object class first, then the member's argument types, and the member's result type.
QOBS_EXPORT void checkSignature(const COSMethodSignature* signature, const char* method,
                                const std::vector<const char*>& inputs, const char* output);

namespace impl {

// Builds method signatures for the method factory.
struct Invoker {
    // Output type ("void" for none, named by outputName when not empty), then the object's
    // class as the first input, then the further input type (none when null or empty).
    static COSMethodSignature* createSignature(const char* outputName, const char* outputType,
                                               const char* className,
                                               const char* inputType = nullptr) {
        COSMethodSignature* s = COSMethodSignature::createMethodSignature();
        s->addInputType(COSNameID(className), "object");
        if (inputType && *inputType) s->addInputType(COSNameID(inputType));
        if (outputType && std::string(outputType) != "void")
            s->addOutputType(COSNameID(outputType),
                             outputName && *outputName ? outputName : nullptr);
        return s;
    }
};

template <class R>
struct Call {
    template <class F>
    static void run(F f, uint32_t* nout, uint64_t* outs) {
        bool present = false;
        uint64_t w = Convert<typename Plain<R>::type>::out(f(), present);
        if (present) outs[0] = w;
        *nout = present ? 1 : 0;
    }
};
template <>
struct Call<void> {
    template <class F>
    static void run(F f, uint32_t* nout, uint64_t*) {
        f();
        *nout = 0;
    }
};

}  // namespace impl

// A method info that calls a member of T on the native object of the first input (the data
// word stored under the signature's first input type) and converts the further inputs and
// the result. A call whose object is missing or of another class, or whose input count is not
// the signature's, does nothing and reports no output.
template <class T, class Member, class R, class... A>
class MemberMethod : public COSMethodBase {
public:
    MemberMethod(const char* name, COSMethodSignature* signature, Member member)
        : COSMethodBase(name, "", signature), fMember(member) {
        checkSignature(signature, name, {TypeName<typename Plain<A>::type>::name()...},
                       TypeName<typename Plain<R>::type>::name());
    }
    void invoke(void*, uint32_t* nout, uint64_t* outs, int nin, uint64_t* ins) override {
        *nout = 0;
        if (nin != static_cast<int>(sizeof...(A)) + 1) return;
        T* object = static_cast<T*>(
            nativeObjectFromWord(ins[0], getMethodSignature()->getInputTypeName(0)));
        if (!object) return;
        callWith(object, nout, outs, ins + 1, std::index_sequence_for<A...>());
    }

private:
    template <std::size_t... K>
    void callWith(T* object, uint32_t* nout, uint64_t* outs, uint64_t* args,
                  std::index_sequence<K...>) {
        (void)args;
        Member m = fMember;
        impl::Call<R>::run(
            [&]() -> R {
                return (object->*m)(Convert<typename Plain<A>::type>::in(args[K])...);
            },
            nout, outs);
    }
    Member fMember;
};

// The method info of a member, allocated through COSMethodInfo::operator new. The signature
// (taken over by the method info) must declare the member's types; see checkSignature.
template <class T, class R, class... A>
COSMethodInfo* createMethod(const char* name, COSMethodSignature* signature, R (T::*member)(A...)) {
    return new MemberMethod<T, R (T::*)(A...), R, A...>(name, signature, member);
}
template <class T, class R, class... A>
COSMethodInfo* createMethod(const char* name, COSMethodSignature* signature,
                            R (T::*member)(A...) const) {
    return new MemberMethod<T, R (T::*)(A...) const, R, A...>(name, signature, member);
}

}  // namespace factory
}  // namespace qobs


// ---- Handles of instances ------------------------------------------------------------

namespace datatypes {
// The conversion between an instance and its host handle.
class QOBS_EXPORT COSInterfaceCC {
public:
    // The instance in element 0 of an object or opaque handle; null for anything else.
    static qobs::COSInterfacePtr fromArray(const cxArray* handle);
    // A new 1 x 1 opaque handle of the instance (the caller owns it).
    static cxArray* toArray(qobs::COSInterfacePtr instance);
};
}  // namespace datatypes

#endif
