// The host's solver package: implicit-ODE systems that a solver integrates, solvers created by
// name with their parameter descriptions, and the package's errors.
//
// A system is written by deriving from slvrImpSysODE. Its virtual operations are declared in a
// fixed slot order along the chain slvrSysEqn -> slvrSysODE -> slvrSysDynEqn -> slvrImpSysODE
// (numbers in the comments are the slots); the chain supplies the defaults a system need not
// write. A solver created by slvrSolverPkg::createSolver drives the system through these
// operations and hands every pending error to the system's handleSolverError before it returns
// it.
#ifndef CORVEX_SLVR_HPP
#define CORVEX_SLVR_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/slvr_export.h"

class slvrSolver;

// ---- Errors ---------------------------------------------------------------------------------

// Error codes the package exchanges with its systems.
enum : unsigned {
    SLVR_NON_FINITE = 0x32000au,             // non-finite values from a system's callback
    SLVR_INCONSISTENT_STATES = 0x32000cu,
    SLVR_INCONSISTENT_DERIVATIVES = 0x32000du,
    SLVR_MIN_STEP = 0x32000eu,               // minimum step size reached (error test)
    SLVR_MIN_STEP_CONVERGENCE = 0x32000fu,   // minimum step size reached (convergence)
    SLVR_NEWTON_FAILURE = 0x320012u,
    SLVR_CIC_FIRST = 0x320018u,              // consistent-initialisation failures, four codes
    SLVR_CIC_LAST = 0x32001bu,
    SLVR_CALLBACK_FAILURE = 0x320021u,       // a system's callback failed
    SLVR_INCONSISTENT_ZC = 0x320026u,
    SLVR_TOO_MANY_ZCS = 0x320027u,
};

// One error of the package: a code, a message and a mnemonic derived from the code. The
// mnemonic is "NESolvr" + "_ERRCODE" + "area:name", so that its 8 characters from position 7
// can be replaced by ":" to give the message id "NESolvr:area:name".
class SLVR_EXPORT slvrError {
public:
    static slvrError* create(unsigned code, const char* text);
    // Destroys this error; it must not be used afterwards.
    void destroy();

    unsigned getCode() const { return mCode; }
    const char* getMessageMnemonic() const { return mMnemonic.c_str(); }
    const char* getMessage() const { return mMessage.c_str(); }

private:
    slvrError(unsigned code, const char* text);
    ~slvrError() = default;
    unsigned mCode;
    std::string mMnemonic;
    std::string mMessage;
};

// ---- Systems --------------------------------------------------------------------------------

// The root of every system: time, stop time, zero-crossing signals and error handling.
class SLVR_EXPORT slvrSysEqn {
public:
    slvrSysEqn() = default;
    slvrSysEqn(slvrSysEqn const&) = delete;
    slvrSysEqn& operator=(slvrSysEqn const&) = delete;

    virtual int getNumEquations() const = 0;                                 // 1
    virtual ~slvrSysEqn();                                                   // 2, 3
    virtual void setTime(double t) = 0;                                      // 4
    virtual double getTime() const = 0;                                      // 5
    virtual double getStopTime() const = 0;                                  // 6
    virtual int getNumZcSignals() const = 0;                                 // 7
    virtual const unsigned char* getZcSignalCodes() const = 0;               // 8
    virtual bool zcQuery() const = 0;                                        // 9
    // The zero-crossing signals at t into out (getNumZcSignals values); null or an error.
    virtual slvrError* computeZcSignals(slvrSolver* solver, double* out, double t) = 0;  // 10
    virtual const char* getZcSignalName(int i) const = 0;                    // 11
    // The solver's pending error: the system may leave it, replace it (destroying the old one)
    // or clear it (destroying it and setting *error to null, after which the solver goes on).
    virtual void handleSolverError(slvrSolver* solver, slvrError** error) = 0;  // 12
    virtual void logData(const char* text) = 0;                              // 13
    // A copy of the system's state that setSimState can bring back and addSimState add to;
    // the caller frees it with delete[]. Null when the system keeps no such state.
    virtual double* createSimState() const = 0;                              // 14
    virtual void setSimState(const double* state) = 0;                       // 15
    virtual void addSimState(const double* state) = 0;                       // 16

    // The stop time of the interval that the solver is to reach next (set by the run driver).
    void setStopTime(double t) { mStopTime = t; }

protected:
    double mTime = 0.0;
    double mStopTime = 0.0;
};

// A system with continuous states.
class SLVR_EXPORT slvrSysODE : public slvrSysEqn {
public:
    int getNumEquations() const override;                                    // 1: getNumStates()
    double* createSimState() const override;                                 // 14
    void setSimState(const double* state) override;                          // 15
    void addSimState(const double* state) override;                          // 16

    virtual int getNumStates() const = 0;                                    // 17
    virtual double* getStates() = 0;                                         // 18
    virtual const char* getStateName(int i) const = 0;                       // 19
    virtual const unsigned char* getStateFlags() const = 0;                  // 20
    // The derivatives x' at (x, t) into out; x null means the system's own states.
    virtual slvrError* computeDerivatives(double* out, const double* x, double t) = 0;  // 21
    virtual int explicitSolverEntry() = 0;                                   // 22
    // Moves x (null: the system's states) onto the system's constraints; by default nothing.
    virtual slvrError* projectStates(double* x, double t);                   // 23
};

// A system that a dynamic-equation solver integrates.
class SLVR_EXPORT slvrSysDynEqn : public slvrSysODE {
public:
    void logData(const char* text) override;                                 // 13: nothing
};

// The implicit ODE M(t, x)·x' = F(t, x): the mass matrix and the Jacobian dF/dx as
// compressed-column matrices of getNumStates() columns and rows (0-based row indices).
class SLVR_EXPORT slvrImpSysODE : public slvrSysDynEqn {
public:
    virtual bool forcingQuery() const = 0;                                   // 24
    virtual slvrError* computeForcingFunction(double* out, const double* x, double t) = 0;  // 25
    virtual slvrError* computeMassMatrix(double* out, const double* x, double t) = 0;  // 26
    virtual int getMassMatrixNnz() const = 0;                                // 27
    virtual const int32_t* getMassMatrixRowIndices() const = 0;              // 28
    virtual const int32_t* getMassMatrixColumnStarts() const = 0;            // 29
    virtual double* getMassMatrixValues() = 0;                               // 30
    virtual slvrError* evaluateDerivatives(double* out, const double* x, double t) = 0;  // 31
    // Consistent states at t from x (null: the system's states); by default x is kept.
    virtual slvrError* computeConsistentConditions(double* x, double t);     // 32
    virtual slvrError* computeJacobian(double* out, const double* x, double t) = 0;  // 33
    virtual int getJacobianNnz() const = 0;                                  // 34
    virtual const int32_t* getJacobianRowIndices() const = 0;                // 35
    virtual const int32_t* getJacobianColumnStarts() const = 0;              // 36
    virtual double* getJacobianValues() = 0;                                 // 37
    virtual int computeDmxJacobian() = 0;                                    // 38
    virtual void ignoredNotification() = 0;                                  // 39
};

// ---- Solvers --------------------------------------------------------------------------------

// A parameter given to createSolver. The solver sets flag to a non-zero value on every pair it
// reads, and copies the value: the pair, its name and its value stay the caller's.
struct slvrParamPair {
    const char* name;
    cxArray* value;
    uint32_t flag;
};

// The description of one parameter of a solver; its first virtual operation gives the name.
class SLVR_EXPORT slvrParamInfo {
public:
    virtual const char* getName() const = 0;
    virtual ~slvrParamInfo();
};

class SLVR_EXPORT slvrSolver {
public:
    slvrSolver();
    slvrSolver(slvrSolver const&) = delete;
    slvrSolver& operator=(slvrSolver const&) = delete;
    virtual ~slvrSolver();
    virtual const char* getName() const = 0;
    // Destroys the solver.
    void release() { delete this; }
};

// A solver of dynamic equations, reached from slvrSolver by dynamic_cast.
class SLVR_EXPORT slvrDynEqnSolver : public slvrSolver {
public:
    // Advances the solution towards the system's stop time; afterwards the system's time and
    // states hold the point reached. restart is true for the first step and after each event
    // (the system's states may have changed). Null, or the error that stopped the step.
    virtual slvrError* step(bool restart) = 0;
    // After a step: greater than 0 when zero crossings were located in it, and the time of
    // the crossing, where the step ends: a point just past it, at which the crossed signals
    // have their new signs. A signal exactly zero at the step's start crosses where it leaves
    // zero: the side it leaves to is the one a condition on it takes.
    virtual int getNumZcEvents() const = 0;
    virtual double getEventTime() const = 0;
    // The states at t, inside the last step, into x.
    virtual void statesAt(double t, double* x) = 0;
    // The parameter's value as a 1x1 double host array that the caller destroys; null when the
    // solver has no such parameter. "StepSize" is the step size now in use.
    virtual cxArray* getParameter(const char* name) const = 0;
};

class SLVR_EXPORT slvrSolverPkg {
public:
    // A new solver of the given name on the system, with the parameters of the pairs that the
    // solver knows (others are left alone, flag 0). Null when the name is unknown, the system
    // is not one the solver can integrate or a parameter value is unusable; *errq (when errq
    // is given) then receives the error, which the caller destroys.
    static slvrSolver* createSolver(const char* name, slvrSysEqn* system, slvrParamPair* pairs,
                                    std::size_t numPairs, slvrError** errq);
    // The id of the named solver, -1 when the package has none of that name.
    static int getSolverId(const char* name);
    // The descriptions of the solver's parameters in the solver's order; empty for an unknown
    // id. The descriptions live as long as the package.
    static std::vector<const slvrParamInfo*> getSolverParamInfoVector(int id);
};

#endif
