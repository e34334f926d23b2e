// OBD object and data-dictionary library: data types with their host-array conversions and a
// type repository, host classes with property and method infos and signatures, the interfaces
// that wrap objects, and applications that hold classes.
//
// Values travel between the library and a class as untyped pointers to heap objects; a value's
// data type creates (convertFromCorvexArray, copyValue), converts and frees them. Host object
// handles are object arrays (class 18) whose elements are OBInterface pointers.
#ifndef CORVEX_OBD_HPP
#define CORVEX_OBD_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvex/cx.h"

#define OBD_API __attribute__((visibility("default")))

class OBApplication;
class OBClass;
class OBDataType;
class OBInterface;
class OBMethodInfo;
class OBMethodSignature;
class OBPropInfo;

class OBD_API StringVector : public std::vector<std::string> {};

// The database client on whose behalf a value is read or written; the host has one.
class OBD_API OBDatabaseClient {
public:
    static OBDatabaseClient* getExternalClient();
};

// Errors collected by the E forms of the operations.
class OBD_API OBErrorStatus {
public:
    int getNumberOfErrors() const { return static_cast<int>(fMessages.size()); }
    void addError(const std::string& message) { fMessages.push_back(message); }
    const std::vector<std::string>& getMessages() const { return fMessages; }

private:
    std::vector<std::string> fMessages;
};

// ---- Data types ---------------------------------------------------------------------------

// Conversion of a data type's values to and from host arrays.
class OBD_API CorvexConversion {
public:
    virtual ~CorvexConversion();
    // A new value made from the array (the array stays the caller's); raises a host error for
    // an array the type cannot take.
    virtual void* convertFromCorvexArray(const cxArray* array) = 0;
    // A new host array made from the value (the value stays the caller's).
    virtual cxArray* convertToCorvexArray(const void* value) = 0;
    // A cell array of the values the type allows, or null when there is no such list.
    virtual cxArray* getCellArrayOfPossibleValues();
};

// A data type. The operations are declared in the library's slot order: after the two
// destructors the names, the enumeration queries, the type code and category, the size in bits
// of a value slot, a further yes/no query, the value check, equality and comparison, the size
// in bytes of one value, copy and free, the array, hash and interface queries, the data-file,
// array, sub-property and enumeration types, the host conversion, a further query, and the
// string, integer, byte-stream and pattern operations.
class OBD_API OBDataType {
public:
    virtual ~OBDataType();
    virtual const char* getName() const = 0;
    virtual const char* getDisplayName() const;              // getName()
    virtual const char* getPossibleValuesDescription() const;  // ""
    virtual bool isEnumeration() const;                      // false
    virtual const StringVector* getPossibleValues() const;   // null
    virtual void* getZeroValue() const;                      // null
    virtual int getTypeCode() const;                         // 7
    virtual const char* getCategory() const;                 // "Fundamental"
    virtual unsigned long getValueSize() const;              // 8: size in bits of a value slot
    virtual int isVariableSize() const;                      // 0
    virtual bool checkValue(const void* value) const;        // true
    virtual bool isEqual(const void* a, const void* b) const = 0;
    virtual int compare(const void* a, const void* b) const;  // 0 when equal, else 2
    virtual unsigned long getValueCount(const void* value) const;  // 1: size in bytes of value
    virtual void* copyValue(const void* value) const = 0;
    virtual void freeValue(void* value) const = 0;
    virtual bool isArray() const;                            // false
    virtual unsigned long hashCode(const void* value) const;  // 0
    virtual bool canContainInterfaces() const;               // false
    // The interfaces a value holds, appended to out; the count appended (0 by default).
    virtual int getInterfaces(const void* value, std::vector<OBInterface*>& out) const;
    // Interfaces a value reaches other than those it holds (0 by default).
    virtual int getOtherInterfaces(const void* value, std::vector<OBInterface*>& out) const;
    virtual const char* getDataFileFormat() const;           // ""
    virtual OBDataType* getArrayDataType() const;            // null
    virtual OBDataType* getSubPropertyType() const;          // null
    virtual OBDataType* getEnumerationType() const;          // null
    virtual CorvexConversion* getCorvexConversion() const = 0;
    virtual void* getAuxiliaryData() const;                  // null
    virtual std::string toString(const void* value) const;   // ""
    // The value as an integer into *out; false (nothing stored) by default.
    virtual bool toInteger(const void* value, long* out) const;
    // The value's bytes appended to out; false (nothing appended) by default.
    virtual bool toByteStream(const void* value, std::vector<unsigned char>& out) const;
    // A new value from bytes; null by default.
    virtual void* fromByteStream(const unsigned char* bytes, std::size_t count) const;
    // Whether the value matches a search pattern; false by default.
    virtual bool matchesPattern(const void* value, const char* pattern) const;
};

// The process-wide registry of data types by name.
class OBD_API OBTypeRepository {
public:
    // Registers type under its name; a name already registered keeps its first type (false).
    static bool addType(OBDataType* type);
    // The type of that name; for an unknown name null, or with mustExist a host error
    // "OBD:types:UnknownType".
    static OBDataType* getType(const char* name, bool mustExist);
};

// The built-in types: "double" (double), "int32" and "int" (int), "string" (char* text),
// "bool" (bool) and "Corvex array" (a cxArray* passed through as a copy).
class OBD_API DoubleDataType {
public:
    static OBDataType* getType();
};
class OBD_API StringType {
public:
    static OBDataType* getType();
};
class OBD_API BooleanDataType {
public:
    static OBDataType* getType();
};

// An enumeration of texts, each with an int value. Values are ints; host arrays are the
// texts. The caller registers the type.
class OBD_API EnumStringType : public OBDataType, public CorvexConversion {
public:
    explicit EnumStringType(const char* name);
    ~EnumStringType() override;
    void addEnumValue(const char* text, int value);
    // The text of a value, null when none has it.
    const char* getText(int value) const;

    const char* getName() const override;
    bool isEnumeration() const override;
    const StringVector* getPossibleValues() const override;
    bool isEqual(const void* a, const void* b) const override;
    void* copyValue(const void* value) const override;
    void freeValue(void* value) const override;
    CorvexConversion* getCorvexConversion() const override;
    void* convertFromCorvexArray(const cxArray* array) override;
    cxArray* convertToCorvexArray(const void* value) override;
    cxArray* getCellArrayOfPossibleValues() override;

private:
    std::string fName;
    StringVector fTexts;
    std::vector<int> fValues;
};

// The data type of the interfaces of one class: values are OBInterface pointers, host arrays
// 1 x 1 object arrays of the object's class ("App.Class"). Registered under the class's full
// name when first asked for.
class OBD_API OBInterfaceType {
public:
    static OBDataType* getType(OBClass* cls);
};

// ---- Properties and methods ---------------------------------------------------------------

class OBD_API OBPropInfo {
public:
    virtual ~OBPropInfo();
    virtual const char* getName() const = 0;
    virtual OBDataType* getDataType() const = 0;
    // A new value of the data type for the object; the caller gives it back to releaseValue.
    virtual void* getValue(OBDatabaseClient* client, OBInterface* object) = 0;
    // Stores the value into the object; the caller keeps the value.
    virtual void setValue(OBDatabaseClient* client, OBInterface* object, void* value) = 0;
    virtual void releaseValue(OBDatabaseClient* client, OBInterface* object, void* value) = 0;
    virtual bool isPublicGet() const = 0;
    virtual bool isPublicSet() const = 0;

private:
    // What OBSetPropertySettable and OBSetPropertyElementType set (see below).
    friend class OBValueDescriptor;
    friend OBD_API void OBSetPropertySettable(const OBPropInfo* property, bool settable);
    friend OBD_API void OBSetPropertyElementType(const OBPropInfo* property, OBDataType* type);
    mutable int fSettable = -1;  // -1: follow isPublicSet
    mutable OBDataType* fElementType = nullptr;  // null: the data type
};

// A property info that stores its name, data type, access and description.
class OBD_API OBPropInfoTemplate : public OBPropInfo {
public:
    OBPropInfoTemplate();
    OBPropInfoTemplate(const char* name, OBDataType* type);
    ~OBPropInfoTemplate() override;

    void setName(const char* name, bool);
    void setDataType(OBDataType* type) { fType = type; }
    void setDescription(const char* text) {
        if (text && *text)
            fDescription = std::make_unique<std::string>(text);
        else
            fDescription.reset();
    }
    const char* getDescription() const { return fDescription ? fDescription->c_str() : ""; }
    // Switches one of the four accesses "PublicGet", "PublicSet", "PrivateGet" and
    // "PrivateSet" on or off; all four are on at first. A property that is set through neither
    // kind of access is read-only.
    void setAccess(const char* access, bool on);
    bool isPrivateGet() const { return fPrivateGet; }
    bool isPrivateSet() const { return fPrivateSet; }
    // Whether the property takes a value when its object is initialised; on at first, switched
    // by setInitAccess.
    bool isInitAccess() const { return fInitAccess; }
    void setInitAccess(bool on) { fInitAccess = on; }

    const char* getName() const override;
    OBDataType* getDataType() const override;
    void* getValue(OBDatabaseClient*, OBInterface*) override;            // null
    void setValue(OBDatabaseClient*, OBInterface*, void*) override;      // nothing
    void releaseValue(OBDatabaseClient*, OBInterface*, void* value) override;  // type's free
    bool isPublicGet() const override;
    bool isPublicSet() const override;

private:
    std::string fName;
    OBDataType* fType = nullptr;
    // Most properties have none, and an object may hold many properties of its own.
    std::unique_ptr<std::string> fDescription;
    bool fPublicGet = true;
    bool fPublicSet = true;
    bool fPrivateGet = true;
    bool fPrivateSet = true;
    bool fInitAccess = true;
};

// Argument and result types of one way to call a method. The last argument repeats when the
// repeat flag is set.
class OBD_API OBMethodSignature {
public:
    OBMethodSignature();
    ~OBMethodSignature();
    void addArgument(OBDataType* type, const char* name = nullptr);
    void addResult(OBDataType* type, const char* name = nullptr);
    void setRepeat(bool repeat) { fRepeat = repeat; }
    bool isRepeat() const { return fRepeat; }
    int getNumberOfArguments() const { return static_cast<int>(fArguments.size()); }
    int getNumberOfOutputs() const { return static_cast<int>(fResults.size()); }
    OBDataType* getArgumentType(int i) const;  // null out of range
    OBDataType* getOutputType(int i) const;

private:
    std::vector<OBDataType*> fArguments;
    std::vector<OBDataType*> fResults;
    bool fRepeat = false;
};

class OBD_API OBMethodInfo {
public:
    explicit OBMethodInfo(bool readOnly = false);
    virtual ~OBMethodInfo();  // deletes its signatures

    void setName(const char* name, bool);
    const char* getName() const { return fName.c_str(); }
    // Takes ownership.
    void addMethodSignature(OBMethodSignature* signature);

    virtual OBClass* getClass() const;
    virtual bool isReadOnly() const;
    virtual const std::vector<OBMethodSignature*>& getMethodSignatures() const;
    // Performs the method: in holds nrhs values of the signature's argument types; the method
    // writes its results to out and may set the count *nlhs points to.
    virtual void invokeMethod(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                              void** in) = 0;
    // The same, with host errors collected into status instead of raised.
    virtual void invokeMethodE(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                               void** in, OBErrorStatus* status);
    virtual OBInterface* getInterface() const;  // null

private:
    friend class OBClass;
    friend OBD_API bool OBIsMethodAvailable(const OBMethodInfo* method);
    friend OBD_API void OBSetMethodAvailable(const OBMethodInfo* method, bool available);
    std::string fName;
    bool fReadOnly;
    mutable bool fAvailable = true;  // what OBSetMethodAvailable set
    OBClass* fClass = nullptr;
    std::vector<OBMethodSignature*> fSignatures;
};

// ---- Classes, objects and applications ----------------------------------------------------

class OBD_API OBClass {
public:
    OBClass();
    virtual ~OBClass();  // deletes its properties, methods and constructor signatures

    void setName(const char* name, bool);
    const char* getName() const { return fName.c_str(); }
    // "App.Class" once the class belongs to an application, else the name.
    std::string getFullName() const;
    OBApplication* getApplication() const { return fApplication; }

    // Each takes ownership.
    void addProperty(OBPropInfo* property);
    void addMethod(OBMethodInfo* method);
    void addConstructorSignature(OBMethodSignature* signature);

    void setSuperClass(OBClass* superclass) { fSuperClass = superclass; }
    OBClass* getSuperClass() const { return fSuperClass; }
    // The classes (full names, "App.Class") whose objects give way to this class's objects: a
    // call that mixes objects of both runs this class's method. The list is copied; null
    // empties it.
    void setInferiorClasses(const StringVector* classes);
    const StringVector& getInferiorClasses() const { return fInferiorClasses; }
    // Whether other lists this class's full name among its inferior classes.
    bool isInferiorTo(const OBClass* other) const;
    // Own properties (in order of addition) after those of the superclass chain.
    std::vector<OBPropInfo*> getProperties() const;
    // By name: the class's own, else the superclass chain's; null when none.
    OBPropInfo* getProperty(const char* name) const;
    OBMethodInfo* getMethod(const char* name) const;
    const std::vector<OBMethodInfo*>& getMethods() const { return fMethods; }
    const std::vector<OBMethodSignature*>& getConstructorSignatures() const {
        return fConstructors;
    }
    bool isSubclassOf(const OBClass* other) const;  // true for the class itself

    // Makes the object behind a new interface from constructor arguments (the signature's
    // types); null by default.
    virtual void* createClassSpecificObject(OBMethodSignature* signature, int nrhs, void** in);
    // Frees an object made by createClassSpecificObject; nothing by default.
    virtual void releaseObject(void* object);

    // ---- Construction and destruction hooks, as the host's object library calls them.
    // Construction without arguments; by default the next hook with no arguments.
    virtual OBInterface* createObject(OBDatabaseClient* client);
    // Construction from the arguments of a constructor signature (values of its types): a
    // new interface, or null when the class makes none. By default the interface of what
    // createClassSpecificObject makes (null when it makes nothing).
    virtual OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature,
                                      int nrhs, void** in);
    // Two class queries of the library; both answer 0 by default.
    virtual int isAbstractClass() const;
    virtual int isSealedClass() const;
    // Destruction of an object of the class: called with the interface just before the
    // library deletes it; by default releaseObject of its object.
    virtual void destroyObject(OBInterface* object);

private:
    friend class OBApplication;
    std::string fName;
    OBApplication* fApplication = nullptr;
    OBClass* fSuperClass = nullptr;
    StringVector fInferiorClasses;
    std::vector<OBPropInfo*> fProperties;
    std::vector<OBMethodInfo*> fMethods;
    std::vector<OBMethodSignature*> fConstructors;
};

// The library's wrapper of one object of a class. The interface does not own the object.
class OBD_API OBInterface {
public:
    OBInterface(void* object, OBClass* cls, OBDatabaseClient* db);
    virtual ~OBInterface();

    void* getObject() const { return fObject; }
    // Points the interface at another object; null detaches it from the object it wrapped.
    void setObject(void* object) { fObject = object; }
    OBClass* getClass() const { return fClass; }
    void setNoCycleDetectionFlag(bool on) { fNoCycleDetection = on; }
    bool getNoCycleDetectionFlag() const { return fNoCycleDetection; }
    // Counts one more holder; returns the interface.
    OBInterface* getReference();
    void releaseReference();
    long getReferenceCount() const { return fReferences; }
    // The property of that name: one added to this interface alone, else that of the current
    // class view.
    OBPropInfo* getProperty(const char* name) const;
    // Adds a property to this interface alone, after the properties of its class; the interface
    // owns it from now on. Null is ignored.
    void addInstanceProperty(OBPropInfo* property);
    const std::vector<OBPropInfo*>& getInstanceProperties() const { return fInstanceProperties; }
    // The properties of the current class view, then those of this interface alone.
    std::vector<OBPropInfo*> getAllProperties() const;
    // The host's names for holding an interface while the family stores it.
    OBInterface* getExternalReference() { return getReference(); }
    void releaseExternalReference() { releaseReference(); }
    // Stores value through the property (the caller keeps the value).
    void set(OBDatabaseClient* client, OBPropInfo* property, void* value);
    // Turns an external reference, as a host handle holds it, into an internal one.
    OBInterface* externalToInternal();
    bool isInternal() const { return fInternal; }
    // The class through which methods and properties are looked up (the object's class at
    // first; a superclass for a superclass view).
    void setClassView(OBClass* view) { fView = view ? view : fClass; }
    OBClass* getClassView() const { return fView; }

    // ---- Lifetime. Host handles made by the library (and their copies) hold the interface;
    // an interface handed to the host's handles is destroyed, through its class's destruction
    // hook, when the last holder (handle or reference) goes.
    long getHandleCount() const { return fHandles; }
    // From now on the interface belongs to its holders (it is not destroyed yet).
    void setOwnedByHandles() { fOwnedByHandles = true; }
    bool isOwnedByHandles() const { return fOwnedByHandles; }
    // The owner's delete: the interface is destroyed now when nothing holds it, otherwise
    // when its last holder goes. Null is ignored.
    static void dispose(OBInterface* object);
    // A host handle on the interface was made or dropped (the object-array stand-in calls
    // these for the arrays the library makes; a pointer that is no live interface is
    // ignored). Code that writes an interface into an object array of its own calls addHandle
    // for it and corvex_standin::cx::countObjectElements for the array.
    static void addHandle(void* object);
    static void releaseHandle(void* object);

private:
    void* fObject;
    OBClass* fClass;
    OBClass* fView;
    OBDatabaseClient* fClient;
    long fReferences = 0;
    bool fNoCycleDetection = false;
    bool fInternal = false;
    long fHandles = 0;
    bool fOwnedByHandles = false;
    std::vector<OBPropInfo*> fInstanceProperties;
    // The first instance property of each name, made once the interface holds more than a few
    // (a network holds one per element); fewer are looked up in order.
    std::unique_ptr<std::unordered_map<std::string, OBPropInfo*>> fInstanceIndex;
    void destroyIfUnheld();
};

// A named group of classes; classes are found as "App.Class". An application does not own
// its classes.
class OBD_API OBApplication {
public:
    OBApplication(const char* name, bool);
    ~OBApplication();
    const char* getName() const { return fName.c_str(); }
    void addClass(OBClass* cls);
    OBClass* getClass(const char* name) const;
    static OBApplication* getApplication(const char* name);
    static OBClass* getClassFromFullName(const char* fullName);

private:
    std::string fName;
    std::vector<OBClass*> fClasses;
};

// ---- Vectors of values, the interface vector type and the errors thrown by pointer ---------

// The library's vector of untyped elements (interfaces, for the interface vector type). It does
// not own its elements.
class OBD_API Vector {
public:
    Vector();
    virtual ~Vector();
    void addElement(void* element);
    int getNumberOfElements() const { return static_cast<int>(fElements.size()); }
    // Null out of range.
    void* getElement(int i) const;

private:
    std::vector<void*> fElements;
};

// The data type of vectors of interfaces of one class: values are Vector objects of OBInterface
// pointers, host arrays n x 1 object arrays of the class (an empty array for an empty vector).
// Registered under "<full class name>[]" when first asked for.
class OBD_API OBInterfaceVectorType {
public:
    static OBDataType* getType(OBClass* cls);
};

// Thrown by pointer, made with new, by a conversion that fails; the object library shows the
// text as a host error and deletes the object.
class OBD_API CorvexConversionException {
public:
    explicit CorvexConversionException(const char* text);
    virtual ~CorvexConversionException();
    const char* getMessage() const { return fText.c_str(); }

private:
    std::string fText;
};

// The library's general error, thrown by pointer in the same way.
class OBD_API GenericException {
public:
    explicit GenericException(const char* text);
    virtual ~GenericException();
    const char* getMessage() const { return fText.c_str(); }

private:
    std::string fText;
};

// ---- Integer arrays ---------------------------------------------------------------------------

// A value of the integer-array type: count 32-bit integers. The type's own values (made by its
// conversion and copy) are allocated with malloc and freed by its freeValue.
struct OBD_API NintsValue {
    int count;
    int* values;
};

// "Nints": arrays of at most 2^31 - 1 32-bit integers, out as a 1 x n int32 host array, in from
// a real numeric vector of integral values (an empty array too).
class OBD_API NintsDataType {
public:
    static const unsigned long long kMaxCount = 2147483647ull;
    static OBDataType* getType();
    // Raises the host error "OBD:types:TooManyElements" for a count above kMaxCount.
    static void checkCount(unsigned long long count);
};

#endif

// ---- Value-record types: values in host memory (utCalloc, freed with utFree), as settings
// records hand them over.
#ifndef CORVEX_OBD_VALUE_RECORD_TYPES
#define CORVEX_OBD_VALUE_RECORD_TYPES

// The value of NRealsDataType: an element count and the elements (null when there are none).
struct OBD_API NRealsValue {
    int count;
    double* values;
};

// "on/off": a one-byte flag, shown to the host as the text "on" or "off" (a logical or numeric
// scalar is taken too).
class OBD_API OnOffBooleanType {
public:
    static OBDataType* getType();
};
// "NReals": an NRealsValue record whose element array is separately allocated; host arrays are
// real double vectors.
class OBD_API NRealsDataType {
public:
    static OBDataType* getType();
};
// "char string": a NUL-terminated text.
class OBD_API CharStringType {
public:
    static OBDataType* getType();
};

// ---- Method availability and value descriptors -------------------------------------------
// Whether a method can be called now: true unless switched off for that method.
OBD_API bool OBIsMethodAvailable(const OBMethodInfo* method);
OBD_API void OBSetMethodAvailable(const OBMethodInfo* method, bool available);

// What a property takes as its value: whether it can be given one at all (a yes/no answer:
// public set access unless switched off for that property) and the type of its elements (the
// property's data type unless another is set).
class OBD_API OBValueDescriptor {
public:
    explicit OBValueDescriptor(const OBPropInfo* property);
    bool isSettable() const { return fSettable; }
    OBDataType* getFirstElementType() const { return fElementType; }

private:
    bool fSettable;
    OBDataType* fElementType;
};
OBD_API void OBSetPropertySettable(const OBPropInfo* property, bool settable);
OBD_API void OBSetPropertyElementType(const OBPropInfo* property, OBDataType* type);

#endif
