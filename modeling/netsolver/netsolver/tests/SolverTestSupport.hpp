// Shared by the solver library's tests: evaluating solver-system and DAE methods into plain
// vectors, inputs with chosen values, the spring-mass-damper system built from a host structure,
// and an observer that records what it is shown.
#ifndef NETSOLVER_TESTS_SOLVER_TEST_SUPPORT_HPP
#define NETSOLVER_TESTS_SOLVER_TEST_SUPPORT_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeSystemInput.h"

namespace netsolver_test {

struct PatternValue {
    uint32_t rows = 0, cols = 0;
    std::vector<int32_t> jc, ir;
    bool operator==(const PatternValue& o) const {
        return rows == o.rows && cols == o.cols && jc == o.jc && ir == o.ir;
    }
};

PatternValue patternValue(const NeSparsityPattern& p);
std::vector<double> realsOf(const NeRealVector& v);
std::vector<int32_t> intsOf(const NeIntVector& v);
std::vector<int> boolsOf(const NeBoolVector& v);

// Makes the output of id, runs the method at the input and returns the result.
std::vector<double> ssReals(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id);
std::vector<int32_t> ssInts(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id);
std::vector<int> ssBools(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id);
PatternValue ssPattern(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag id);

std::vector<double> daeReals(NeDae* dae, const NeSystemInput* in, NeDaeMethodIdTag id);
std::vector<int32_t> daeInts(NeDae* dae, const NeSystemInput* in, NeDaeMethodIdTag id);
PatternValue daePattern(NeDae* dae, const NeSystemInput* in, NeDaeMethodIdTag id);

// A system input of a solver system's sizes (allocated with the default allocator) holding the
// given values; missing values are 0.
class Input {
public:
    Input(const NeSolverSystem* ss, std::vector<double> x, std::vector<double> u = {},
          double t = 0.0, std::vector<double> d = {}, std::vector<int32_t> m = {});
    Input(const NeDae* dae, std::vector<double> x);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    NeSystemInput* get() { return fInput; }

private:
    void fill(std::vector<double> x, std::vector<double> u, double t, std::vector<double> d,
              std::vector<int32_t> m);
    NeSystemInput* fInput = nullptr;
};

// Drops one reference and destroys at 0, as a holder does.
void release(NeSolverSystem* ss, NeAllocator* allocator);
void release(NeDae* dae);

// create_spring_mass_damper_system with a host structure {k, m, b, x0, v0}.
NeDynamicSystem* springMassDamper(NeAllocator* allocator, double k, double m, double b, double x0,
                                  double v0);

// Records the stage prefixes and wrap calls; every wrap returns its argument unless a
// substitute DAE is set.
struct RecordingObserver {
    NeSolverSystemObserver base;  // first, so the callbacks can cast back
    std::vector<std::string> prefixes;
    int dynamicSystemWraps = 0;
    int daeWraps = 0;
    NeDae* wrappedDae = nullptr;
    NeDae* substituteDae = nullptr;
    RecordingObserver();
    NeSolverSystemObserver* get() { return &base; }
};

}  // namespace netsolver_test

#endif
