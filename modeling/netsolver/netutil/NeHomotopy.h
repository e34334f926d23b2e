/* Homotopy maps: a problem H(x, l) that equals a simple problem with the known root x0 at l = 0
 * and the problem F at l = 1. The continuation solvers make and own them. */
#ifndef NE_HOMOTOPY_H
#define NE_HOMOTOPY_H

#include <stddef.h>

#include "netsolver/netutil/NeNonlinearSolver.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NeHomotopy NeHomotopy;
typedef struct NeHomotopyFactory NeHomotopyFactory;

struct NeHomotopy {
    /* Private data. */
    void* mData;
    /* H(., l) at the current parameter l. */
    NeNonlinearProblem* mProblem;
    /* (this record, l): sets the parameter. */
    void (*mSetParameter)(NeHomotopy* homotopy, double lambda);
    /* (this record, x0): fixes the start point at which H(., 0) vanishes. */
    void (*mSetStart)(NeHomotopy* homotopy, const NeRealVector* x0);
    /* (this record): frees it and its problem record. */
    void (*mDestroy)(NeHomotopy* homotopy);
};

struct NeHomotopyFactory {
    void* mData;
    /* (this record, F) -> a new homotopy for F, or NULL; F must outlive it. */
    NeHomotopy* (*mCreate)(NeHomotopyFactory* factory, NeNonlinearProblem* problem);
    void (*mDestroy)(NeHomotopyFactory* factory);
};

NEU_STATIC_ASSERT(sizeof(NeHomotopy) == 40 && offsetof(NeHomotopy, mProblem) == 8 &&
                      offsetof(NeHomotopy, mSetParameter) == 16 &&
                      offsetof(NeHomotopy, mSetStart) == 24 && offsetof(NeHomotopy, mDestroy) == 32,
                  "NeHomotopy layout");
NEU_STATIC_ASSERT(sizeof(NeHomotopyFactory) == 24 && offsetof(NeHomotopyFactory, mCreate) == 8 &&
                      offsetof(NeHomotopyFactory, mDestroy) == 16,
                  "NeHomotopyFactory layout");

NEU_END_DECLS

#endif
