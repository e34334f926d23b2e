// The services the host supplies to an equation-language context.
#ifndef EQUATION_LANGUAGE_RUNTIMEENVIRONMENT_HPP
#define EQUATION_LANGUAGE_RUNTIMEENVIRONMENT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "eqlang/EqLangExport.hpp"

namespace unit_manager {
class Context;
class UnitExpression;
}  // namespace unit_manager

namespace equation_language {

class EQLANG_EXPORT RuntimeEnvironment : public pmu::AllocatorBase {
public:
    virtual ~RuntimeEnvironment();

    // Reports a failure with its message id ("equation_language:area:Name") and four
    // arguments, empty where unused. Must not return: the host throws (normally a
    // pmu::MessageException).
    virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                       pmu::string const& a3, pmu::string const& a4) const = 0;
    // Text output for the host; the equation language never prints.
    virtual void print(pmu::string const& text) const = 0;
    // The unit registry of every unit the equations use; it must outlive the context.
    virtual unit_manager::Context const& getUnitContext() const = 0;
    // The unit in which time is measured.
    virtual unit_manager::UnitExpression const& getTimeUnit() const = 0;
};

}  // namespace equation_language

#endif
