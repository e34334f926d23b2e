// Declarations shared by the modules of libeqlanghost.
#ifndef EQUATION_LANGUAGE_EQLANGHOSTINTERNAL_HPP
#define EQUATION_LANGUAGE_EQLANGHOSTINTERNAL_HPP

#include "hostctx/eqlanghost/Extraction.hpp"

namespace equation_language {

// The matrix of an object that a method uses; "equation_language:host:NullMatrix" (through the
// extraction's context) when the object holds none.
Matrix& require_matrix(Extraction const& extraction, OBInterface* object);

}  // namespace equation_language

#endif
