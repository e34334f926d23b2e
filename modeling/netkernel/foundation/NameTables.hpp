// The kernel's enumerations with their user-visible names: the data propagation of a library
// element, the access of a schema item, the kinds of solver variables and the names of the
// generated dynamic-system methods.
#ifndef NETWORK_ENGINE_NAMETABLES_HPP
#define NETWORK_ENGINE_NAMETABLES_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "netkernel/NetKernelExport.hpp"
#include "netkernel/foundation/NeEquationMethods.h"
#include "netsolver/netsolver/NeDynamicSystem.h"

namespace network_engine {

// How a library element passes data through it. New element schemas propagate.
struct NETKERNEL_EXPORT DataPropagation {
    enum Type : int32_t { SOURCE = 0, PROPAGATES = 1, BLOCKS = 2 };
    static unsigned long const NUM_TYPES = 3;

    // The lower-case name of a value; the names are made on the first call and kept.
    static pmu::string const& toString(Type type);
    // The value of a name in any case; -1 (all bits set) for an unknown name.
    static Type fromString(pmu::string const& name);
};

// The access of a schema item; a larger value is more open. New items are public.
struct NETKERNEL_EXPORT AccessType {
    enum Value : int32_t { PRIVATE = 0, PROTECTED = 1, PUBLIC = 2 };

    // The lower-case name, valid for the life of the process.
    static char const* name(Value access);
};

// The kind of a solver variable and of its elements. An element's position in its kind's list
// after the build is its space index: the column of that kind in every generated matrix.
struct SolverVariableId {
    enum Type : int32_t { X = 0, D = 1, U = 2, T = 3, ZERO = 4 };
    static int const NUM_TYPES = 5;
};

// The names of the 37 dynamic-system methods in id order ("S" ... "UPDATE"), and their
// lower-case forms, which the runtime methods use as their method names.
class NETKERNEL_EXPORT DynamicSystemMethodName {
public:
    // Made on the first call and never deleted.
    static DynamicSystemMethodName const* get();

    pmu::string const& getName(NeDsMethodIdTag id) const { return fNames[id]; }
    pmu::string const& getLowerName(NeDsMethodIdTag id) const { return fLowerNames[id]; }

private:
    DynamicSystemMethodName();

    pmu::vector<pmu::string> fNames;
    pmu::vector<pmu::string> fLowerNames;
};

}  // namespace network_engine

#endif
