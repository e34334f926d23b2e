/*
 * Leaves every module as it is: the analysis body is empty.
 */
#include "ir/CodeHoistor.hpp"

#include "ir/Scope.hpp"

namespace pmir {

void CodeHoistor::analyze(Module&) {}

}  // namespace pmir
