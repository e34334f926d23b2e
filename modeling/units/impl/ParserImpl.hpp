// The one implementation of Parser. Private to the unit library.
#ifndef UNIT_MANAGER_PARSERIMPL_HPP
#define UNIT_MANAGER_PARSERIMPL_HPP

#include "units/Parser.hpp"

namespace unit_manager {

class ContextImpl;

class ParserImpl : public Parser {
public:
    explicit ParserImpl(ContextImpl const& context);
    UnitExpression parse(pmu::string const& text) const override;

private:
    ContextImpl const& fContext;
};

}  // namespace unit_manager

#endif
