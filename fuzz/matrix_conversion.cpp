// The conversion of host arrays into equation-language matrices (Extraction::convertToMatrix of
// libeqlanghost), on host arrays of HostArrayBuilder.hpp with three more kinds:
//   8 an object of the matrix class: a flag byte (odd: the object holds no matrix), then m and
//     n (next bytes mod 3) and the m x n elements, in the unit picked from the table by the
//     next byte;
//   9 an m x n complex double (m, n next bytes mod 3);
//  10 an m x n array of a class picked by next byte (int16, uint8, int64, uint64, uint16,
//     single, function handle), its elements zero.
// An array the conversion refuses raises the context's error; a matrix it gives of a numeric
// array has the array's shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzSupport.hpp"
#include "HostArrayBuilder.hpp"
#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"
#include "corvex/obd.hpp"
#include "corvex_standin/obd.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/Matrix.hpp"
#include "eqlang/RuntimeEnvironment.hpp"
#include "hostctx/eqlanghost/Extraction.hpp"
#include "testutil/TestEnvironments.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"
#include "units/StandardUnits.hpp"

namespace {

namespace el = equation_language;

std::vector<char const*> const kUnits = {"m", "km", "s", "1", "degC", "kg*m/s^2", "m/(s", "",
                                         "furlong", "m^2", "degC/s", "1/s", "N/m", "rad", "m^-1/2"};

class Environment : public el::RuntimeEnvironment {
public:
    Environment()
        : fUnits(unit_manager::Context::create(fUnitEnvironment)),
          fTime((unit_manager::defineStandardUnits(*fUnits), parse("s"))) {}
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    void print(pmu::string const&) const override {}
    unit_manager::Context const& getUnitContext() const override { return *fUnits; }
    unit_manager::UnitExpression const& getTimeUnit() const override { return fTime; }

    unit_manager::UnitExpression parse(char const* text) const {
        std::unique_ptr<unit_manager::Parser> parser(fUnits->createParser());
        return parser->parse(text);
    }

private:
    pmtest::UnitEnvironment fUnitEnvironment;
    std::unique_ptr<unit_manager::Context> fUnits;
    unit_manager::UnitExpression fTime;
};

// An object of the class holds a matrix or none; arrays of no other form are refused as the
// network engine's matrix class refuses them.
class FuzzExtraction : public el::Extraction {
public:
    FuzzExtraction(el::Context const& context, OBClass* cls) : el::Extraction(context), fClass(cls) {}
    OBClass* getHostClass() const override { return fClass; }
    el::Matrix* getMatrix(OBInterface* object) const override { return static_cast<el::Matrix*>(object->getObject()); }
    void* createHostObject(el::Matrix const&) const override { return nullptr; }
    el::Matrix convertOtherArray(el::EquationGroup& group, cxArray const* a) const override {
        group.getContext().error("network_engine:matrix:InvalidConversionToMatrix", a ? cxGetClassName(a) : "", "", "",
                                 "");
        return el::Matrix(group, 0.0);
    }

private:
    OBClass* fClass;
};

struct World {
    Environment env;
    std::unique_ptr<el::Context> context{el::Context::create(env)};
    OBApplication app{"FuzzHost", true};
    OBClass cls;
    FuzzExtraction extraction{*context, &cls};
    World() {
        cls.setName("Matrix", true);
        app.addClass(&cls);
    }
};

World& world() {
    static World* w = new World;  // the class keeps its registration to the end of the process
    return *w;
}

// The matrices and objects one input makes, released when the input is done.
struct Objects {
    std::vector<std::unique_ptr<el::Matrix>> matrices;
    std::vector<std::unique_ptr<OBInterface>> interfaces;
};

cxArray* object(pmfuzz::HostArrayBuilder& b, el::EquationGroup& group, Objects& made) {
    World& w = world();
    el::Matrix* matrix = nullptr;
    if (b.next() % 2 == 0) {
        std::size_t const m = b.next() % 3, n = b.next() % 3;
        std::vector<double> values(m * n);
        for (double& v : values) v = static_cast<int8_t>(b.next());
        unit_manager::UnitExpression unit = w.env.getUnitContext().getOne();
        try {
            unit = w.env.parse(kUnits[b.next() % kUnits.size()]);
        } catch (pmu::MessageException const&) {
        }
        made.matrices.push_back(std::make_unique<el::Matrix>(group, pmu::DataTypeId::REAL, unit,
                                                             pmu::Dimension(m, n), values.data()));
        matrix = made.matrices.back().get();
    }
    made.interfaces.push_back(std::make_unique<OBInterface>(matrix, &w.cls, OBDatabaseClient::getExternalClient()));
    return corvex_standin::obd::handleOf(made.interfaces.back().get());
}

cxArray* complexArray(pmfuzz::HostArrayBuilder& b) {
    std::size_t const m = b.next() % 3, n = b.next() % 3;
    return cxCreateDoubleMatrix(m, n, cxCOMPLEX);
}

cxArray* otherClass(pmfuzz::HostArrayBuilder& b) {
    static cxClassID const classes[] = {cxINT16_CLASS, cxUINT8_CLASS, cxINT64_CLASS, cxUINT64_CLASS,
                                        cxUINT16_CLASS, cxSINGLE_CLASS};
    std::size_t const pick = b.next() % 7;
    std::size_t const m = b.next() % 3, n = b.next() % 3;
    if (pick == 6) return cxCreateDoubleMatrix(0, 0, cxREAL);
    return cxCreateNumericMatrix(m, n, classes[pick], cxREAL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    World& w = world();
    std::unique_ptr<el::EquationGroup> group(w.context->createEquation());
    Objects made;
    pmfuzz::HostArrayBuilder builder(
        data, size, kUnits,
        {[&](pmfuzz::HostArrayBuilder& b, unsigned) { return object(b, *group, made); },
         [](pmfuzz::HostArrayBuilder& b, unsigned) { return complexArray(b); },
         [](pmfuzz::HostArrayBuilder& b, unsigned) { return otherClass(b); }});
    cxArray* array = builder.node(0);
    try {
        el::Matrix const m = w.extraction.convertToMatrix(*group, array);
        if (cxIsNumeric(array) && !cxIsSparse(array) &&
            m.getDimension().getNumElements() != cxGetNumberOfElements(array))
            std::abort();
        pmfuzz::keep(m.getDimension().getNumElements());
    } catch (pmu::MessageException const&) {
    } catch (Vantrell::KqException::KqExceptionEnvelope const&) {
    }
    cxDestroyArray(array);
    return 0;
}
