// What the twelve classes of the package "pmimport" share: the box in which a host instance
// holds its toolkit object, the rows that describe the classes and their methods, the class
// and method infos built from those rows, and the conversions of invoke's slots.
#pragma once

#include "cadimport/mechanism/KNBase.hpp"
#include "corvex/qobs.hpp"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pmi_toolkit_kqi {

using pmi_toolkit::KNBase;

// Signature type names.
namespace sig {
constexpr const char* KNBase = "pmimport.KNBase";
constexpr const char* Body = "pmimport.Body";
constexpr const char* BodyRef = "pmimport.BodyRef";
constexpr const char* Frame = "pmimport.Frame";
constexpr const char* FrameRef = "pmimport.FrameRef";
constexpr const char* Ground = "pmimport.Ground";
constexpr const char* Joint = "pmimport.Joint";
constexpr const char* Link = "pmimport.Link";
constexpr const char* Primitive = "pmimport.Primitive";
constexpr const char* KNModel = "pmimport.KNModel";
constexpr const char* Subsystem = "pmimport.Subsystem";
constexpr const char* SubsystemRef = "pmimport.SubsystemRef";
constexpr const char* Text = "char vector";
constexpr const char* Double = "double scalar";
constexpr const char* Int32 = "int32 scalar";
constexpr const char* Uint32 = "uint32 scalar";
constexpr const char* Vector = "double vector";
constexpr const char* Matrix = "double matrix";
}  // namespace sig

// The heap object a host instance keeps as its data word: one shared reference to a toolkit
// object, held as its common base and cast to the declared type when read.
struct InstanceBox {
    boost::shared_ptr<KNBase> object;
};

class Call;

// One method info: the host method name, whether it is static, its input and output types
// (null-terminated) and what invoke runs.
struct MethodRow {
    const char* name;
    bool isStatic;
    const char* inputs[11];
    const char* outputs[3];
    void (*run)(Call&);
};

// One class: its bare name and its method rows in registration order. Every class but
// "KNBase" registers "pmimport.KNBase" as its superclass.
struct ClassRow {
    const char* name;
    const MethodRow* methods;
    std::size_t count;
};

template <std::size_t N>
constexpr ClassRow classRow(const char* name, const MethodRow (&methods)[N]) {
    return ClassRow{name, methods, N};
}

// One call of invoke, with the conversions of its slots. A refused input raises a host error
// that names the method and the input (counted from 1): no toolkit operation is called with
// missing data.
class Call {
public:
    Call(const MethodRow& row, const std::string& className, uint32_t* nout, uint64_t* outs,
         int nin, uint64_t* ins);

    // The toolkit object of an object input, of type T; an input that holds none, or an
    // object of another type, is refused.
    template <class T>
    boost::shared_ptr<T> object(int i) {
        boost::shared_ptr<T> p = optional<T>(i);
        if (!p) refuseEmpty(i);
        return p;
    }
    // The same, but an input that holds no object gives the empty reference.
    template <class T>
    boost::shared_ptr<T> optional(int i) {
        boost::shared_ptr<KNBase> base = held(i);
        if (!base) return boost::shared_ptr<T>();
        boost::shared_ptr<T> p = boost::dynamic_pointer_cast<T>(base);
        if (!p) refuseClass(i);
        return p;
    }
    // True when the object input holds no toolkit object.
    bool holdsNothing(int i) { return !held(i); }

    std::string text(int i);
    double number(int i);
    int32_t int32(int i);
    uint32_t uint32(int i);
    // Three values of a real double array of 3 x 1 or 1 x 3 elements, nine of a 3 x 3 one,
    // in the host's column order; any other input is refused.
    const double* vector3(int i) { return doubles(i, 3, 1); }
    const double* matrix3(int i) { return doubles(i, 3, 3); }

    // Output o as a new instance of the output's declared class holding the reference.
    void give(int o, boost::shared_ptr<KNBase> object);
    void giveText(int o, const std::string& text);
    void giveNumber(int o, double value);
    void giveInt32(int o, int32_t value);
    // m x n values (null: zeros) as a new real double array.
    void giveDoubles(int o, const double* values, std::size_t m, std::size_t n);
    // A constructor: the new toolkit object goes into the instance the host made for the call.
    void attach(boost::shared_ptr<KNBase> object);
    // The number of outputs reported: the number declared unless the method sets another.
    void count(uint32_t n) { *nout_ = n; }

    // A host error that names the method.
    [[noreturn]] void fail(const char* id, const std::string& why) const;

private:
    boost::shared_ptr<KNBase> held(int i);
    const double* doubles(int i, std::size_t m, std::size_t n);
    const cxArray* array(int i);
    [[noreturn]] void refuseEmpty(int i) const;
    [[noreturn]] void refuseClass(int i) const;

    const MethodRow& row_;
    std::string method_;  // "pmimport.Class.method"
    uint32_t* nout_;
    uint64_t* outs_;
    int nin_;
    uint64_t* ins_;
};

// The two constructors of a placed reference (BodyRef, SubsystemRef): a name and the shared
// target, then with the first signature a 3 x 3 rotation and a position at scale 1, with the
// second the identity placement.
template <class Ref, class Target>
void attachReference(Call& c, boost::shared_ptr<Target> (Call::*target)(int), bool placed) {
    const std::string name = c.text(0);
    const boost::shared_ptr<Target> t = (c.*target)(1);
    if (!placed) {
        c.attach(boost::shared_ptr<KNBase>(new Ref(name, t)));
        return;
    }
    const double* rotation = c.matrix3(2);
    const double* position = c.vector3(3);
    c.attach(boost::shared_ptr<KNBase>(new Ref(name, t, rotation, position, 1.0)));
}

// The class info of every class of the package; allocated with utCalloc, freed with utFree.
class PmimCCI : public qobs::COSClassInfo {
public:
    explicit PmimCCI(const ClassRow& row);
    ~PmimCCI() override;
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    const char* getName() const override { return row_.name; }
    const char* getDescription() const override { return description_.c_str(); }
    const char* getDetailedDescription() const override { return description_.c_str(); }
    int getAccess() const override { return 0; }
    void initializeClass(qobs::COSClass* cls, qobs::COSClient* client) override;
    void* allocateInstance(qobs::COSInterfacePtr) override { return nullptr; }
    void freeInstance(void* word) override;
    bool isOkToDestroy() const override { return true; }
    bool isHidden() const override { return false; }
    bool canOtherClassContainThisClass() const override { return true; }
    bool canThisClassContainOtherClass() const override { return false; }
    bool isHandleClass() const override { return true; }
    bool isEnumeration() const override { return false; }
    int getConnectAccess() const override { return 2; }
    int getConnectivity() const override { return 0; }
    void* getCustomConnector() const override { return nullptr; }
    bool isAbstract() const override { return false; }
    bool isSealed() const override { return false; }
    bool isPropertyTruncationAllowed() const override { return false; }
    bool isConstructedOnLoad() const override { return true; }
    bool arePropertiesCaseInsensitive() const override { return false; }
    bool isInstanceLeaf() const override {
        return getConnectivity() == 2 || getConnectivity() == 0;
    }
    bool isDestructible() const override { return true; }
    bool isLocked() const override { return true; }
    void* getModule() const override { return nullptr; }

private:
    const ClassRow& row_;
    std::string description_;
};

// The method info of every method; its signature is declared from the row.
class PmimCMI : public qobs::COSMethodInfo {
public:
    PmimCMI(const MethodRow& row, qobs::COSClass* cls);
    ~PmimCMI() override;

    const char* getName() const override { return row_.name; }
    const char* getDescription() const override { return nullptr; }
    const char* getDetailedDescription() const override { return nullptr; }
    int getMemberAccess() const override { return 0; }
    qobs::COSMethodSignature* getMethodSignature() const override { return signature_; }
    void invoke(void* context, uint32_t* nout, uint64_t* outs, int nin, uint64_t* ins) override;
    bool isFirstArgDispatch() const override { return true; }
    bool isStatic() const override { return row_.isStatic; }
    bool isAbstract() const override { return false; }
    bool isSealed() const override { return false; }
    bool isVisible() const override { return true; }
    bool isDestructible() const override { return true; }
    bool isLocked() const override { return true; }
    bool doesMethodOverrideAllSignatures() const override { return false; }

private:
    qobs::COSMethodSignature* signature_;
    qobs::COSClass* class_;
    const MethodRow& row_;
};

// The classes of the package, in registration order.
extern const ClassRow kKNBaseClass, kBodyClass, kBodyRefClass, kFrameClass, kFrameRefClass,
    kGroundClass, kJointClass, kLinkClass, kPrimitiveClass, kKNModelClass, kSubsystemClass,
    kSubsystemRefClass;

}  // namespace pmi_toolkit_kqi
