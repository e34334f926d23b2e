// Dynamic systems written down by hand for the reduction stages, the DAE solves and the
// simulators:
//
//   M·ẋ = F,  F = f0 + A·x + B·u + c·t + g(x, u, t),  Y = Cy·x + Dy·u
//
// with M diagonal and constant over the first d states, A, B, c, Cy, Dy constant (given
// densely, zero elements left out of the patterns, or as lists of entries for large sparse
// systems) and an optional non-linear part g whose Jacobian lives on a declared pattern. A
// linear part can also be declared varying: its entries form DXF's pattern and values, so the
// solver treats those rows as non-constant. Modes, zero crossings and discrete states come from
// optional functions. Every method works on the patterns, so the cost of a large sparse system
// is that of its entries.
#ifndef NETSOLVER_TESTS_HAND_SYSTEM_HPP
#define NETSOLVER_TESTS_HAND_SYSTEM_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "netsolver/netsolver/NeDynamicSystem.h"

namespace netsolver_test {

using Dense = std::vector<std::vector<double>>;  // rows of a matrix

// One matrix entry; entries at the same position add up.
struct Entry {
    uint32_t row, col;
    double value;
};

// A matrix of entries in compressed columns, rows ascending within each column, entries at
// the same position added up.
struct EntryMatrix {
    NeSparsityPattern pattern{};
    NeRealVector values{};
    std::vector<int32_t> jc, ir;
    std::vector<double> x;
    void set(uint32_t rows, uint32_t cols, const std::vector<Entry>& entries);
};

// The entries of a dense matrix (its non-zero elements, the first rows x cols of it) followed
// by the listed ones.
std::vector<Entry> entriesOf(const Dense* dense, uint32_t rows, uint32_t cols,
                             const std::vector<Entry>& extra);

struct HandSpec {
    uint32_t n = 0, d = 0, nu = 0, ny = 0;
    std::vector<double> mass;  // d diagonal entries
    Dense A, B, Cy, Dy;        // n x n, n x nu, ny x n, ny x nu (empty: zero)
    // Further entries of the same matrices, added to the dense ones.
    std::vector<Entry> sparseA, sparseB, sparseCy, sparseDy;
    // A linear part declared varying: F gains varying·x, and DXF_P and DXF hold its entries
    // (besides those of gPattern).
    std::vector<Entry> varying;
    std::vector<double> f0, c; // n (empty: zero)
    // Non-linear part: adds g into F; its Jacobian with respect to x on the entries where
    // gPattern[row][col] is true, written densely (row-major n x n) by dg.
    std::vector<std::vector<bool>> gPattern;
    std::function<void(const NeSystemInput&, double* f)> g;
    std::function<void(const NeSystemInput&, double* jacobian)> dg;
    std::vector<bool> vmf;  // equations that change with the mode
    uint32_t numModes = 0;
    std::function<void(const NeSystemInput&, int32_t* modes)> modes;
    uint32_t numZcs = 0;
    std::function<void(const NeSystemInput&, double* zc)> zc;
    uint32_t numDiscrete = 0;
    std::vector<double> discreteIc;
    // UPDATE: the new discrete values, then the new values of the reinitialisable states.
    std::function<void(const NeSystemInput&, double* update)> update;
    // Per state: full path, owning object, initial value, reinitialisable.
    std::vector<std::string> names, objects, equations;
    std::vector<double> ic;
    std::vector<bool> reinit;
};

class HandSystem {
public:
    explicit HandSystem(HandSpec spec);
    HandSystem(const HandSystem&) = delete;
    HandSystem& operator=(const HandSystem&) = delete;

    NeDynamicSystem* ds() { return &fBlock.ds; }
    const HandSpec& spec() const { return fSpec; }
    long references() const { return fReferences; }

private:
    struct Block {
        NeDynamicSystem ds;
        HandSystem* owner;  // the record's private data follows it
    };
    struct Pattern {
        uint32_t rows = 0, cols = 0;
        std::vector<int32_t> jc{0}, ir;
    };

    static HandSystem* of(NeDynamicSystem* ds) { return reinterpret_cast<Block*>(ds)->owner; }
    static int method(NeDsMethodIdTag id, NeDynamicSystem* ds, const NeSystemInput* in,
                      NeDsMethodOutput* out);
    static NeDsMethodOutput* make(NeDsMethodIdTag id, NeDynamicSystem* ds, NeAllocator* a);
    template <int Id>
    static int methodOf(NeDynamicSystem* ds, const NeSystemInput* in, NeDsMethodOutput* out) {
        return method(NeDsMethodIdTag(Id), ds, in, out);
    }
    template <int Id>
    static NeDsMethodOutput* makerOf(NeDynamicSystem* ds, NeAllocator* a) {
        return make(NeDsMethodIdTag(Id), ds, a);
    }
    template <int... Ids>
    void install(std::integer_sequence<int, Ids...>);

    void setPattern(NeDsMethodIdTag id, uint32_t rows, uint32_t cols, const Dense* dense,
                    const std::vector<Entry>& entries);
    uint32_t vectorLength(NeDsMethodIdTag id) const;
    void write(NeDsMethodIdTag id, const NeSystemInput* in, NeDsMethodOutput* out) const;

    Block fBlock{};
    HandSpec fSpec;
    Pattern fPatterns[NE_DS_NUM_METHODS];
    std::vector<double> fConstants[NE_DS_NUM_METHODS];  // values of the constant patterns
    std::vector<double> fVarying;  // values of the varying part on DXF_P's entries
    uint32_t fNumReinit = 0;
    long fReferences = 0;
    NeDsIoInfo fInput{}, fOutput{};
    std::vector<NeEquationData> fEquations;
    std::vector<NeVariableData> fVariables;
    std::vector<NeVariableData> fDiscrete;
};

// A chain of masses between two walls, the shape of a network of many components: positions
// x_i and velocities v_i (differential, x first), and the forces s_0 .. s_N of the N + 1 springs
// (algebraic, unit coefficient, so that elimination removes them):
//   x_i' = v_i,   m_i·v_i' = s_i - s_{i+1} - b·v_i (+ u on the last mass),
//   0 = k·(x_{i-1} - x_i) - s_i (walls at x = 0).
// With rigid links, the springs 1, 3, 5, ... become links between the masses 2p and 2p + 1:
// 0 = x_{2p} - x_{2p+1}, whose force s_{2p+1} no equation determines, so that index reduction
// turns each into a constraint. One output: the position of the last mass. 3N + 1 states.
HandSpec massChain(uint32_t masses, bool rigidLinks);

// A resistive ladder of N nodes, every equation algebraic: the potentials v_0 .. v_{N-1}, the
// currents g_0 .. g_{N-1} through the resistances to the reference, r_0 .. r_{N-2} through
// those between neighbouring nodes and the current s of a source of 1 V at node 0:
//   0 = v_0 - 1,   0 = s + r_{k-1} - r_k - g_k (at node k, the terms it has),
//   0 = v_k - rg·g_k,   0 = v_k - v_{k+1} - r·r_k.
// N outputs: the potentials. 3N states. With both resistances 1 every coefficient is an
// integer, so that elimination meets the chain whole.
HandSpec resistiveLadder(uint32_t nodes, double r, double rg);

// N springs in series from a wall to one mass, the nodes between them massless: the stretches
// x_1 .. x_N and the mass's velocity v (differential), the force f the springs share (one
// variable, as a network build merges it) and their and the nodes' velocities u_i, w_i:
//   x_i' = u_i,   m·v' = -f,   0 = u_i - w_i + w_{i-1} (w_0 the wall's 0),   0 = v - w_N,
// and each spring's 0 = f - k·x_i, or, divided through, 0 = f/k - x_i. Every stretch holds the
// same force, so the springs hide N - 1 constraints between the stretches. 3N + 2 states.
HandSpec seriesSprings(uint32_t springs, double k, bool dividedThrough);

// Registers catalogue texts for the solver library's message ids: "<name>[%s]" where name is
// the part after the last colon, so that composed failures read as "inner[arg]outer[arg]"; the
// buffer-full text takes no argument, as the error buffer formats it with none.
void registerSolverMessages();

}  // namespace netsolver_test

#endif
