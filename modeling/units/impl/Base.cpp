#include "units/Base.hpp"

#include "units/Parser.hpp"
#include "units/RuntimeEnvironment.hpp"
#include "units/Unit.hpp"

namespace unit_manager {

// The out-of-line destructors keep each class's type information in this library.
Base::~Base() = default;
Unit::~Unit() = default;
UnitVisitor::~UnitVisitor() = default;
Parser::~Parser() = default;
RuntimeEnvironment::~RuntimeEnvironment() = default;

}  // namespace unit_manager
