// What the data manager's tests share: environments that throw as the host's do, a
// context over the standard unit registry (with percent and arcdeg in "1") with time in seconds,
// and short ways to make values.
#ifndef DATAMGR_TESTS_DATAMANAGERTESTSUPPORT_HPP
#define DATAMGR_TESTS_DATAMANAGERTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "datamgr/Context.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "datamgr/Value.hpp"
#include "testutil/ErrorOf.hpp"
#include "testutil/TestEnvironments.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"
#include "units/StandardUnits.hpp"

namespace datamgr_test {

struct RaisedError {
    std::string id;
    std::vector<std::string> args;
};

using pmtest::UnitEnvironment;

// Records errors and printed text so that tests can inspect them afterwards. It keeps a pointer to
// the unit context, which must outlive it.
class TestEnvironment : public data_manager::RuntimeEnvironment {
public:
    explicit TestEnvironment(unit_manager::Context const& units) : fUnits(&units) {}

    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        // Stored before the throw, so it is still readable once the exception is caught. A null id
        // is stored as an empty string, because std::string cannot be built from null.
        last = RaisedError{id ? id : "", {a1.str(), a2.str(), a3.str(), a4.str()}};
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    void print(pmu::string const& text) const override { printed.push_back(text.str()); }
    unit_manager::Context const& getUnitContext() const override { return *fUnits; }
    unit_manager::UnitExpression const& getTimeUnit() const override {
        // Built on the first request and then kept, since callers receive a reference to it.
        if (!fTime)
            fTime.reset(new unit_manager::UnitExpression(fUnits->lookupFundamentalUnit("time")));
        return *fTime;
    }

    // Mutable because the overrides that write to it are const.
    mutable RaisedError last;
    mutable std::vector<std::string> printed;

private:
    unit_manager::Context const* fUnits;
    mutable std::unique_ptr<unit_manager::UnitExpression> fTime;
};

using pmtest::errorOf;

class DataManagerTest : public ::testing::Test {
protected:
    // The order matters: the environment needs the finished unit registry, and the data manager's
    // context needs the environment.
    DataManagerTest() {
        units.reset(unit_manager::Context::create(unitEnv));
        unit_manager::defineStandardUnits(*units);
        // Dimensionless units with a scale of their own, as a registry that takes rad for "1"
        // has percent and deg.
        units->defineDerivedUnit(units->getOne(), {0.01, 0}, "percent");
        // By these scales 50 percent is 0.5 and 180 arcdeg is pi.
        units->defineDerivedUnit(units->getOne(), {M_PI / 180, 0}, "arcdeg");
        env.reset(new TestEnvironment(*units));
        ctx.reset(data_manager::Context::create(*env));
    }

    // The parser is owned here and freed on return.
    unit_manager::UnitExpression unit(std::string const& text) const {
        std::unique_ptr<unit_manager::Parser> parser(units->createParser());
        return parser->parse(text);
    }
    // x must hold as many elements as d describes; the sizes are not compared here.
    data_manager::Value real(std::vector<double> const& x, std::string const& unitText,
                             pmu::Dimension const& d) const {
        return data_manager::Value(*ctx, data_manager::ValueTraitId::RESOLVED,
                                   pmu::DataTypeId::REAL, d, unit(unitText), x.data());
    }
    // A row vector, or a scalar for one element.
    data_manager::Value real(std::vector<double> const& x, std::string const& unitText = "1") const {
        // Three numbers give a 1x3 value, and one number gives a 1x1 value, which is a scalar.
        return real(x, unitText, pmu::Dimension(1, x.size()));
    }
    data_manager::Value integer(std::vector<int> const& x, std::string const& unitText = "1") const {
        return data_manager::Value(*ctx, data_manager::ValueTraitId::RESOLVED,
                                   pmu::DataTypeId::INTEGER, pmu::Dimension(1, x.size()),
                                   unit(unitText), x.data());
    }
    // An unresolved value has a type, shape and unit but no data, hence the null pointer.
    data_manager::Value unresolved(std::string const& unitText = "1",
                                   pmu::Dimension const& d = pmu::Dimension()) const {
        return data_manager::Value(*ctx, data_manager::ValueTraitId::UNRESOLVED,
                                   pmu::DataTypeId::REAL, d, unit(unitText), nullptr);
    }

    // The elements of v as doubles, whatever its element type.
    static std::vector<double> numbers(data_manager::Value const& v) {
        unsigned long n = v.getDimension().getNumElements();
        std::vector<double> out(n);
        // An empty value skips the conversion and yields an empty vector.
        if (n) pmu::convert_data(n, v.getDataType(), v.getGenericValue(), pmu::DataTypeId::REAL,
                                 out.data());
        return out;
    }
    static std::string unitText(data_manager::Value const& v) {
        return v.getUnit().convertToString().str();
    }

    // Members are destroyed in reverse order, so the context goes before the environment it uses,
    // and that before the unit registry. Keep this order when adding members.
    UnitEnvironment unitEnv;
    std::unique_ptr<unit_manager::Context> units;
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<data_manager::Context> ctx;
};

}  // namespace datamgr_test

#endif
