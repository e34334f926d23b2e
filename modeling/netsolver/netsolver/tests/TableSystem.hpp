// A dynamic system for the tests whose outputs come from tables, with three states (two
// differential), one input, one output, a mode, a zero crossing and a discrete state, so that
// every part of the solver-system translation has something to join. Counts method calls and
// references.
//
//   F = f0 + A·X + B·u + C·t (+ x0·x1 in row 1 when varying)        f0 = (1, 2, 3)
//   A: (1,0) = -4, (0,1) = 1, (2,2) = -1;  B: (2,0) = 2;  C: (0,0) = 0.5
//   varying DXF (when varying): (1,0) = 0.5, (1,1) = -2
//   mass: M1_I = (1, 0 | 1), M1 = (5); M2_I = (0, 1 | 1), M2 = (7 + u); the entries after the
//   bar lie beyond the differential variables and must be ignored
//   dM2/dx2 = 0.25, dM2/du = 1
//   Y = 0.5 + x2 + 2u;  MODE = (x0 > 0 ? 1 : -1);  ZC = (x0);  CACHE = (d0);  UPDATE = (d0 + 1, x1)
//   variables "a.x0", "a.x1" (reinitialisable), "b.x2" with initial values 0.1, 0.2, 0.3;
//   discrete "c.d0" with initial value 4
#ifndef NETSOLVER_TESTS_TABLE_SYSTEM_HPP
#define NETSOLVER_TESTS_TABLE_SYSTEM_HPP

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "netsolver/netsolver/NeDynamicSystem.h"

namespace netsolver_test {

struct TableConfig {
    bool varyingDxf = false;     // DXF has a varying part (F not linear)
    bool modeDependentF = false; // VMF flags equation 2
    bool noDifferential = false; // d = 0 and no mass entries
    bool badMassDerivative = false; // DXM2_P names an M2 entry that does not exist
    uint32_t wideIo = 0;         // when non-zero: this many inputs and outputs, all empty patterns
};

class TableSystem {
public:
    explicit TableSystem(const TableConfig& config = TableConfig());
    TableSystem(const TableSystem&) = delete;
    TableSystem& operator=(const TableSystem&) = delete;

    NeDynamicSystem* ds() { return &fBlock.ds; }
    long calls(NeDsMethodIdTag id) const { return fCalls[id]; }
    long references() const { return fReferences; }
    long referenceCalls() const { return fReferenceCalls; }

    struct Pattern {
        uint32_t rows = 0, cols = 0;
        std::vector<int32_t> jc{0}, ir;
    };

private:
    // The producer's private data follows the record, as the record's format asks.
    struct Block {
        NeDynamicSystem ds;
        TableSystem* owner;
    };

    static TableSystem* of(NeDynamicSystem* ds) { return reinterpret_cast<Block*>(ds)->owner; }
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

    std::vector<double> values(NeDsMethodIdTag id, const NeSystemInput* in) const;

    Block fBlock{};
    TableConfig fConfig;
    std::array<Pattern, NE_DS_NUM_METHODS> fPatterns{};
    std::array<std::vector<double>, NE_DS_NUM_METHODS> fValues{};  // fixed vector outputs
    std::array<long, NE_DS_NUM_METHODS> fCalls{};
    long fReferences = 0;
    long fReferenceCalls = 0;
    uint32_t fNu = 1, fNy = 1;
    NeDsIoInfo fInputs{}, fOutputs{};
    NeEquationData fEquations[3]{};
    NeVariableData fVariables[3]{};
    NeVariableData fDiscrete[1]{};
};

}  // namespace netsolver_test

#endif
