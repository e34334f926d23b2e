// Shared by the tests of libeqlanghost: an equation-language context over the standard units, a
// host class "EqHostTest.Matrix" whose objects hold matrices (and a text property "label"), its
// extraction, and a fixture with a group and helpers that make objects and read results.
#ifndef EQUATION_LANGUAGE_TESTS_EQLANGHOSTTESTSUPPORT_HPP
#define EQUATION_LANGUAGE_TESTS_EQLANGHOSTTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"
#include "corvex/obd.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/Matrix.hpp"
#include "eqlang/RuntimeEnvironment.hpp"
#include "eqlang/tests/EqlangTestSupport.hpp"
#include "hostctx/eqlanghost/Extraction.hpp"
#include "hostctx/tests/HostCtxTestSupport.hpp"
#include "testutil/ErrorOf.hpp"

namespace eqlanghost_test {

namespace el = equation_language;
namespace obd = corvex_standin::obd;
using corvex_standin::hostErrorId;

using hostctx_test::numeric;
using hostctx_test::own;
using hostctx_test::Owned;
using hostctx_test::row;
using hostctx_test::text;
using hostctx_test::textOf;
using hostctx_test::valuesOf;

// {value, unit text}; takes value.
inline cxArray* withUnit(cxArray* value, std::string const& unit) {
    cxArray* c = cxCreateCellMatrix(1, 2);
    cxSetCell(c, 0, value);
    cxSetCell(c, 1, text(unit));
    return c;
}

// Errors throw a pmu::MessageException; units are the standard registry, time is in seconds.
using eqlang_test::Environment;

// What an object of the test class holds: a matrix (or none) and a label.
struct Held {
    std::unique_ptr<el::Matrix> matrix;
    std::string label;
};

// The extraction of the test class. Objects it makes live until clear(); convertOtherArray
// counts its calls and gives the 1 x 1 constant 42.
class TestExtraction : public el::Extraction {
public:
    TestExtraction(el::Context const& context, OBClass* cls) : el::Extraction(context), fClass(cls) {}
    OBClass* getHostClass() const override { return fClass; }
    el::Matrix* getMatrix(OBInterface* object) const override {
        return static_cast<Held*>(object->getObject())->matrix.get();
    }
    void* createHostObject(el::Matrix const& matrix) const override { return make(&matrix); }
    el::Matrix convertOtherArray(el::EquationGroup& group, cxArray const* a) const override {
        otherClasses.push_back(a ? cxGetClassName(a) : "null");
        return el::Matrix(group, 42.0);
    }

    // A new object holding a copy of matrix, or no matrix for null.
    OBInterface* make(el::Matrix const* matrix) const {
        fHeld.push_back(std::make_unique<Held>());
        if (matrix) fHeld.back()->matrix = std::make_unique<el::Matrix>(*matrix);
        fObjects.push_back(std::make_unique<OBInterface>(fHeld.back().get(), fClass,
                                                         OBDatabaseClient::getExternalClient()));
        return fObjects.back().get();
    }
    void clear() const {
        fObjects.clear();
        fHeld.clear();
        otherClasses.clear();
    }
    std::size_t objectCount() const { return fObjects.size(); }

    mutable std::vector<std::string> otherClasses;

private:
    OBClass* fClass;
    mutable std::vector<std::unique_ptr<Held>> fHeld;
    mutable std::vector<std::unique_ptr<OBInterface>> fObjects;
};

// "label": the text an object holds.
class LabelProp : public OBPropInfoTemplate {
public:
    LabelProp() : OBPropInfoTemplate("label", StringType::getType()) {}
    void* getValue(OBDatabaseClient*, OBInterface* o) override {
        return new std::string(static_cast<Held*>(o->getObject())->label);
    }
    void setValue(OBDatabaseClient*, OBInterface* o, void* v) override {
        static_cast<Held*>(o->getObject())->label = *static_cast<std::string*>(v);
    }
};

// The class, its extraction and its context, made once per process (the class keeps the
// methods setup_class gave it, and they keep the extraction).
struct World {
    Environment env;
    std::unique_ptr<el::Context> context{el::Context::create(env)};
    OBApplication app{"EqHostTest", true};
    OBClass cls;
    TestExtraction extraction{*context, &cls};
    World() {
        cls.setName("Matrix", true);
        cls.addProperty(new LabelProp);
        app.addClass(&cls);
        el::setup_class(extraction);
    }
};

inline World& world() {
    static World* w = new World;  // lives to the end of the process
    return *w;
}

class EqLangHostTest : public ::testing::Test {
protected:
    EqLangHostTest()
        : w(world()), x(w.extraction), group(w.context->createEquation()) {}
    ~EqLangHostTest() override {
        x.clear();
        group.reset();
    }

    unit_manager::UnitExpression unit(std::string const& u) const { return w.env.parse(u); }
    el::Matrix reals(std::vector<double> const& v, std::size_t m, std::size_t n,
                     std::string const& u = "1") const {
        return el::Matrix(*group, pmu::DataTypeId::REAL, unit(u), pmu::Dimension(m, n), v.data());
    }
    OBInterface* object(std::vector<double> const& v, std::size_t m, std::size_t n,
                        std::string const& u = "1") const {
        el::Matrix const matrix = reals(v, m, n, u);
        return x.make(&matrix);
    }
    Owned handle(OBInterface* o) const { return own(obd::handleOf(o)); }

    // The object behind a result handle of the class.
    static OBInterface* objectOf(cxArray const* a) {
        EXPECT_TRUE(a && cxGetClassID(a) == cxOBJECT_CLASS && cxGetNumberOfElements(a) == 1);
        return a ? static_cast<OBInterface*>(cxGetObjects(a)[0]) : nullptr;
    }
    el::Matrix const& matrixOf(OBInterface* o) const { return *x.getMatrix(o); }
    static std::vector<double> values(el::Matrix const& m) { return eqlang_test::values(m); }
    std::vector<double> valuesOf(OBInterface* o) const { return values(matrixOf(o)); }
    static std::vector<double> valuesOf(cxArray const* a) { return hostctx_test::valuesOf(a); }
    // The single result of a method call, taken over.
    static Owned single(std::vector<cxArray*> results) {
        EXPECT_EQ(results.size(), 1u);
        for (std::size_t k = 1; k < results.size(); ++k) cxDestroyArray(results[k]);
        return own(results.empty() ? nullptr : results[0]);
    }
    Owned call(OBInterface* o, std::string const& method, std::vector<cxArray const*> args = {}) const {
        return single(obd::invoke(o, method, args));
    }

    World& w;
    TestExtraction const& x;
    std::unique_ptr<el::EquationGroup> group;
};

}  // namespace eqlanghost_test

#endif
