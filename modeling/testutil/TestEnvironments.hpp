// Client environments for tests that need a unit registry or an IR context and nothing of
// their environment: errors throw as the host's do. Header-only; include it only in test
// programs that link the unit or IR library.
#ifndef PMTEST_TESTENVIRONMENTS_HPP
#define PMTEST_TESTENVIRONMENTS_HPP

#include <cctype>

#include "coreutil/Exception.hpp"
#include "ir/Context.hpp"
#include "testutil/TestUtilExport.hpp"
#include "units/RuntimeEnvironment.hpp"

namespace pmtest {

// Errors throw a pmu::MessageException of their id and arguments; printing is dropped.
class TESTUTIL_EXPORT UnitEnvironment : public unit_manager::RuntimeEnvironment {
public:
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    void print(pmu::string const&) const override {}
};

// Errors throw a pmu::MessageException of their id and arguments; identifiers follow the C
// rule.
class TESTUTIL_EXPORT IrEnvironment : public pmir::RuntimeEnvironment {
public:
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    bool isValidIdentifier(pmu::string const& name) const override {
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
        for (char c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        }
        return true;
    }
};

}  // namespace pmtest

#endif
