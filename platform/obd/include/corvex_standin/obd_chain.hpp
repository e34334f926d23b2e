// A chain of three classes of the object library for tests of class views, superclass methods
// and properties: Root <- Middle <- Leaf in the application "ChainTest". Only tests include
// this header.
//
// Every class has its own "describe"(object, any...), which records "<class>:<number of further
// inputs>" and returns the class's name, and its own "gain", which stores the value times the
// class's factor (Root 1, Middle 10, Leaf 100). Root also has "difference" (object - number or
// number - object, with the gain as the object's value) and "locked" (a property that cannot
// be set); Leaf alone has the method "leafOnly" (a "describe") and the text property "tag".
#ifndef CORVEX_STANDIN_OBD_CHAIN_HPP
#define CORVEX_STANDIN_OBD_CHAIN_HPP

#include <string>
#include <vector>

#include "corvex/obd.hpp"

namespace corvex_standin {
namespace obd {
namespace chain {

// What an object of the chain holds.
struct Thing {
    double gain = 0;
    std::vector<std::string> calls;
};

inline Thing& thingOf(void* object) {
    return *static_cast<Thing*>(static_cast<OBInterface*>(object)->getObject());
}

class Describe : public OBMethodInfo {
public:
    Describe(OBClass* cls, const char* name) : fLabel(cls->getName()) {
        setName(name, true);
        auto* s = new OBMethodSignature;
        s->addArgument(OBInterfaceType::getType(cls));
        s->addArgument(OBTypeRepository::getType("Corvex array", true));
        s->setRepeat(true);
        s->addResult(StringType::getType());
        addMethodSignature(s);
    }
    void invokeMethod(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        thingOf(in[0]).calls.push_back(fLabel + ":" + std::to_string(nrhs - 1));
        out[0] = new std::string(fLabel);
        *nlhs = 1;
    }

private:
    std::string fLabel;
};

class Difference : public OBMethodInfo {
public:
    explicit Difference(OBClass* cls) {
        setName("difference", true);
        OBDataType* object = OBInterfaceType::getType(cls);
        OBDataType* number = DoubleDataType::getType();
        for (bool objectFirst : {true, false}) {
            auto* s = new OBMethodSignature;
            s->addArgument(objectFirst ? object : number);
            s->addArgument(objectFirst ? number : object);
            s->addResult(number);
            addMethodSignature(s);
        }
    }
    void invokeMethod(OBMethodSignature* s, int* nlhs, void** out, int, void** in) override {
        const bool objectFirst = s == getMethodSignatures()[0];
        const double a = objectFirst ? thingOf(in[0]).gain : *static_cast<double*>(in[0]);
        const double b = objectFirst ? *static_cast<double*>(in[1]) : thingOf(in[1]).gain;
        out[0] = new double(a - b);
        *nlhs = 1;
    }
};

class Gain : public OBPropInfoTemplate {
public:
    explicit Gain(double factor)
        : OBPropInfoTemplate("gain", DoubleDataType::getType()), fFactor(factor) {}
    void* getValue(OBDatabaseClient*, OBInterface* o) override { return new double(thingOf(o).gain); }
    void setValue(OBDatabaseClient*, OBInterface* o, void* v) override {
        thingOf(o).gain = fFactor * *static_cast<double*>(v);
    }

private:
    double fFactor;
};

struct Chain {
    OBApplication app{"ChainTest", true};
    OBClass root, middle, leaf;
    Chain() {
        double factor = 1;
        for (OBClass* c : {&root, &middle, &leaf}) {
            c->setName(c == &root ? "Root" : c == &middle ? "Middle" : "Leaf", true);
            app.addClass(c);
            c->addMethod(new Describe(c, "describe"));
            c->addProperty(new Gain(factor));
            factor *= 10;
        }
        middle.setSuperClass(&root);
        leaf.setSuperClass(&middle);
        root.addMethod(new Difference(&root));
        auto* locked = new OBPropInfoTemplate("locked", DoubleDataType::getType());
        locked->setAccess("PublicSet", false);
        root.addProperty(locked);
        leaf.addMethod(new Describe(&leaf, "leafOnly"));
        leaf.addProperty(new OBPropInfoTemplate("tag", StringType::getType()));
    }
};

// Made on first use; the classes stay registered for the process.
inline Chain& classes() {
    static Chain* c = new Chain;
    return *c;
}

}  // namespace chain
}  // namespace obd
}  // namespace corvex_standin

#endif
