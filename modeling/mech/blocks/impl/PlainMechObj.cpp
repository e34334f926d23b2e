/*
 * Defines the defaulted destructor out of line, in a single translation unit.
 */
#include "mech/blocks/PlainMechObj.hpp"

PlainMechObj::~PlainMechObj() = default;
