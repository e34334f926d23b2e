/* Private to the solver library: calls of solver-system and DAE methods on plain vector and
 * pattern records. A method writes through its output record's data pointers only, so a record
 * embedded elsewhere (a work vector, a vector of the simulation engine) is handed over in an
 * output box of the method's own kind that shares its arrays. */
#ifndef NE_METHOD_CALLS_H
#define NE_METHOD_CALLS_H

#include <string.h>

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverSystem.h"

/* Each helper copies the caller's record by value into the matching member of an output box on the
   stack, calls the table entry that id selects, and passes its return value back unchanged. The
   copy is shallow: what the method writes through the data pointers lands in the caller's arrays,
   while a change to the box's own fields is lost on return. The arrays must therefore be allocated
   and sized before the call. The helper's name has to fit the method's output kind, since nothing
   here checks id or its range. */
NEU_BEGIN_DECLS

static inline int32_t nes_ss_real(NeSolverSystem* ss, NeSsMethodIdTag id,
                                  const NeSystemInput* in, NeRealVector* v) {
    NeSsMethodOutput box;
    /* The clearing has to come before the assignment, which it would otherwise wipe out; what lies
       outside mReal is then zero instead of stack leftovers. */
    memset(&box, 0, sizeof box);
    box.mReal = *v;
    return ss->mMethods[id](ss, in, &box);
}

static inline int32_t nes_ss_int(NeSolverSystem* ss, NeSsMethodIdTag id, const NeSystemInput* in,
                                 NeIntVector* v) {
    NeSsMethodOutput box;
    memset(&box, 0, sizeof box);
    box.mInt = *v;
    return ss->mMethods[id](ss, in, &box);
}

static inline int32_t nes_ss_bool(NeSolverSystem* ss, NeSsMethodIdTag id,
                                  const NeSystemInput* in, NeBoolVector* v) {
    NeSsMethodOutput box;
    memset(&box, 0, sizeof box);
    box.mBool = *v;
    return ss->mMethods[id](ss, in, &box);
}

static inline int32_t nes_ss_pattern(NeSolverSystem* ss, NeSsMethodIdTag id,
                                     const NeSystemInput* in, NeSparsityPattern* p) {
    NeSsMethodOutput box;
    box.mPattern = *p;
    return ss->mMethods[id](ss, in, &box);
}

static inline int32_t nes_dae_real(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in,
                                   NeRealVector* v) {
    NeDaeMethodOutput box;
    memset(&box, 0, sizeof box);
    box.mReal = *v;
    /* A DAE table entry is reached through mValue or mSolve, so id must name a method that is
       called through mValue and returns an integer. */
    return dae->mMethods[id].mValue(dae, in, &box);
}

static inline const char* nes_dae_solve_real(NeDae* dae, NeDaeMethodIdTag id,
                                             const NeSystemInput* in, NeRealVector* v) {
    NeDaeMethodOutput box;
    memset(&box, 0, sizeof box);
    box.mReal = *v;
    /* The mSolve form returns a string pointer, handed on as it is, so the caller must examine it
       instead of an integer status. */
    return dae->mMethods[id].mSolve(dae, in, &box);
}

static inline int32_t nes_dae_int(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in,
                                  NeIntVector* v) {
    NeDaeMethodOutput box;
    memset(&box, 0, sizeof box);
    box.mInt = *v;
    return dae->mMethods[id].mValue(dae, in, &box);
}

static inline const char* nes_dae_solve_state(NeDae* dae, NeDaeMethodIdTag id,
                                              const NeSystemInput* in, NeSystemState* state) {
    NeDaeMethodOutput box;
    box.mState = *state;
    return dae->mMethods[id].mSolve(dae, in, &box);
}

static inline const char* nes_dae_solve_chars(NeDae* dae, NeDaeMethodIdTag id,
                                              const NeSystemInput* in, NeCharVector* v) {
    NeDaeMethodOutput box;
    memset(&box, 0, sizeof box);
    box.mChar = *v;
    return dae->mMethods[id].mSolve(dae, in, &box);
}

static inline int32_t nes_dae_pattern(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in,
                                      NeSparsityPattern* p) {
    NeDaeMethodOutput box;
    memset(&box, 0, sizeof box);
    /* Sizes such as mNumCol are copied along with the array pointers, so p must already have the
       method's dimensions. */
    box.mPattern = *p;
    return dae->mMethods[id].mValue(dae, in, &box);
}

NEU_END_DECLS

#endif
