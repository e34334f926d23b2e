/* A hand-written dynamic system, a mass on a spring with a damper (m v' = -k x - b v, x' = v),
 * for exercising the solver libraries without the network-engine kernel. */
#ifndef NE_SPRING_MASS_DAMPER_H
#define NE_SPRING_MASS_DAMPER_H

#include "corvex/cx.h"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/nettest/NeTestExport.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

/* The parameters, each a double, directly after the record in the same allocation. */
typedef struct NeSpringMassDamperParameters {
    double mK;  /* spring constant */
    double mM;  /* mass */
    double mX0; /* initial position */
    double mV0; /* initial velocity */
    double mB;  /* damping coefficient */
} NeSpringMassDamperParameters;

/* A new system in one block from the allocator, freed by the caller with that allocator's free
 * (the reference callbacks do nothing). Without a parameter structure the parameters are
 * k = 10, m = 1, x0 = 0.1, v0 = 0, b = 3. A host structure supplies them by the field names "m",
 * "k", "b", "x0" and "v0": m, k and b are required, an absent x0 or v0 is 0, other fields are
 * ignored. NULL, after a report through the host's assertion service, when the argument is not
 * a structure, a required field is missing, a field is not a real double scalar, or the
 * allocation fails. */
NETEST_EXPORT NeDynamicSystem* create_spring_mass_damper_system(NeAllocator* allocator,
                                                                const cxArray* parameters);

/* The parameters of a record made by create_spring_mass_damper_system. */
static inline NeSpringMassDamperParameters* ne_spring_mass_damper_parameters(NeDynamicSystem* ds) {
    return (NeSpringMassDamperParameters*)(ds + 1);
}

NEU_END_DECLS

#endif
