/*
 * Implements a dynamic system from a hand-written HandSpec, together with builders for a few
 * scalable test models and the solver's message texts. The constructor turns the spec's dense and
 * sparse coefficients into compressed-column patterns and values and fills the method and output
 * tables of the C interface. A caller makes an output of the right size through the maker table
 * and then has write fill it, from the stored coefficients or from the spec's callbacks. Patterns
 * and values are stored under neighbouring method ids, so sizes and entry order agree between the
 * two. The object owns the storage that the C structs point into.
 */
#include "HandSystem.hpp"

#include <algorithm>
#include <cstring>

#include "coreutil/MessageTable.hpp"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

namespace netsolver_test {

// Zeros of the dense matrix are left out, while the extra entries are taken as they are, zeros
// included. An explicit zero is thus the way to reserve a pattern position. Repeated positions are
// not merged here; compress does that.
std::vector<Entry> entriesOf(const Dense* dense, uint32_t rows, uint32_t cols,
                             const std::vector<Entry>& extra) {
    std::vector<Entry> all;
    if (dense)
        for (uint32_t r = 0; r < rows && r < dense->size(); ++r)
            for (uint32_t c = 0; c < cols && c < (*dense)[r].size(); ++c)
                if ((*dense)[r][c] != 0.0) all.push_back({r, c, (*dense)[r][c]});
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

namespace {

// Compressed-column pattern and values of entries; repeated positions add up.
void compress(uint32_t cols, std::vector<Entry> entries, std::vector<int32_t>& jc,
              std::vector<int32_t>& ir, std::vector<double>& values) {
    // Sorting by column and then row gives the compressed-column order and puts repeated positions
    // next to each other, which the merge below depends on.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
    // Counts are gathered one place to the right, so that the running sum at the end turns them
    // into column starts. Entries (0,0)=1, (2,0)=3, (2,0)=4 and (1,2)=5 in 3 columns give ir {0,
    // 2, 1}, values {1, 7, 5} and jc {0, 2, 2, 3}.
    jc.assign(cols + 1, 0);
    ir.clear();
    values.clear();
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        // Comparing with the preceding sorted entry is enough for longer runs too, as each repeat
        // adds to the last stored value.
        if (k > 0 && entries[k - 1].col == e.col && entries[k - 1].row == e.row) {
            values.back() += e.value;
            continue;
        }
        ir.push_back(int32_t(e.row));
        values.push_back(e.value);
        ++jc[e.col + 1];
    }
    for (uint32_t c = 0; c < cols; ++c) jc[c + 1] += jc[c];
}

}  // namespace

// The pattern and values are views into this object's own vectors, so a further set invalidates
// earlier copies of them. Without entries the row and value pointers are null, while jc still has
// cols + 1 zeros.
void EntryMatrix::set(uint32_t rows, uint32_t cols, const std::vector<Entry>& entries) {
    compress(cols, entries, jc, ir, x);
    pattern = NeSparsityPattern{cols, rows, jc.data(), ir.empty() ? nullptr : ir.data()};
    values = NeRealVector{uint32_t(x.size()), x.empty() ? nullptr : x.data()};
}

HandSystem::HandSystem(HandSpec spec) : fSpec(std::move(spec)) {
    // Refer to the member, not the parameter, which has been moved from. The name pointers set
    // further down also point into fSpec.
    const HandSpec& s = fSpec;
    fBlock.owner = this;
    NeDynamicSystem& ds = fBlock.ds;
    ds.mNumVariables = s.n;
    ds.mNumDifferentialVariables = s.d;
    ds.mNumEquations = s.n;
    ds.mNumDiscreteRealVariables = s.numDiscrete;
    ds.mNumModes = s.numModes;
    ds.mNumZcs = s.numZcs;
    // Matches write, where Y is a constant matrix times the states plus a constant matrix times
    // the inputs.
    ds.mIsOutputLinear = true;
    // References are merely counted; reaching zero frees nothing, because the object's lifetime
    // belongs to whoever created it.
    ds.mGetReference = [](NeDynamicSystem* d) { ++of(d)->fReferences; };
    ds.mReleaseReference = [](NeDynamicSystem* d) { --of(d)->fReferences; };
    install(std::make_integer_sequence<int, NE_DS_NUM_METHODS>());

    // The input and output descriptions are registered just when their width is nonzero, so a
    // system without inputs reports none instead of one of width 0.
    if (s.nu) {
        fInput = NeDsIoInfo{"u", s.nu, 1, "1", nullptr, "input"};
        ds.mNumIo[NE_INPUT_IO_TYPE] = 1;
        ds.mIo[NE_INPUT_IO_TYPE] = &fInput;
    }
    if (s.ny) {
        fOutput = NeDsIoInfo{"y", s.ny, 1, "1", nullptr, "output"};
        ds.mNumIo[NE_OUTPUT_IO_TYPE] = 1;
        ds.mIo[NE_OUTPUT_IO_TYPE] = &fOutput;
    }

    setPattern(NE_DS_METHOD_A_P, s.n, s.n, &s.A, s.sparseA);
    setPattern(NE_DS_METHOD_B_P, s.n, s.nu, &s.B, s.sparseB);
    // The vector is stored as a one-column sparse matrix, leaving out its zeros.
    std::vector<Entry> c;
    for (uint32_t r = 0; r < s.n && r < s.c.size(); ++r)
        if (s.c[r] != 0.0) c.push_back({r, 0, s.c[r]});
    setPattern(NE_DS_METHOD_C_P, s.n, 1, nullptr, c);
    setPattern(NE_DS_METHOD_DXY_P, s.ny, s.n, &s.Cy, s.sparseCy);
    setPattern(NE_DS_METHOD_DUY_P, s.ny, s.nu, &s.Dy, s.sparseDy);
    // The varying part: gPattern's positions (value 0 there) and the varying entries.
    std::vector<Entry> varying = s.varying;
    for (uint32_t r = 0; r < s.n && r < s.gPattern.size(); ++r)
        for (uint32_t col = 0; col < s.n && col < s.gPattern[r].size(); ++col)
            if (s.gPattern[r][col]) varying.push_back({r, col, 0.0});
    setPattern(NE_DS_METHOD_DXF_P, s.n, s.n, nullptr, varying);
    // setPattern stored the constant part of these values where write looks for fixed
    // coefficients. It moves to fVarying, because F multiplies it by the states and DXF adds the
    // callback's Jacobian to it.
    fVarying = fConstants[NE_DS_METHOD_DXF];
    fConstants[NE_DS_METHOD_DXF].clear();
    // An empty entry list still sets the row and column counts and a full column-start array, so
    // these methods return valid matrices without entries.
    const std::vector<Entry> none;
    setPattern(NE_DS_METHOD_DUF_P, s.n, s.nu, nullptr, none);
    setPattern(NE_DS_METHOD_DTF_P, s.n, 1, nullptr, none);
    setPattern(NE_DS_METHOD_DTY_P, s.ny, 1, nullptr, none);
    // No input-dependent mass entries: their derivative patterns have no rows.
    setPattern(NE_DS_METHOD_DXM2_P, 0, s.n, nullptr, none);
    setPattern(NE_DS_METHOD_DUM2_P, 0, s.nu, nullptr, none);
    setPattern(NE_DS_METHOD_DTM2_P, 0, 1, nullptr, none);
    for (bool r : s.reinit) fNumReinit += r ? 1 : 0;

    fEquations.resize(s.n);
    fVariables.resize(s.n);
    for (uint32_t i = 0; i < s.n; ++i) {
        // The path pointers refer to strings in fSpec, so those must not change while the system
        // is in use. Names beyond the end of the spec's lists become empty strings.
        NeEquationData& e = fEquations[i];
        e.mFullPath = i < s.equations.size() ? s.equations[i].c_str() : "";
        e.mFlags = 8;
        e.mScale = 1.0;
        NeVariableData& v = fVariables[i];
        v.mFullPath = i < s.names.size() ? s.names[i].c_str() : "";
        v.mObject = i < s.objects.size() ? s.objects[i].c_str() : "";
        v.mScale = 1.0;
        // Initial values are enabled for the differential variables, which are the first s.d.
        v.mICEnabled = i < s.d;
        v.mICValue = i < s.ic.size() ? s.ic[i] : 0.0;
        v.mIsReinitializable = i < s.reinit.size() && s.reinit[i];
    }
    fDiscrete.resize(s.numDiscrete);
    for (uint32_t i = 0; i < s.numDiscrete; ++i)
        fDiscrete[i].mICValue = i < s.discreteIc.size() ? s.discreteIc[i] : 0.0;
    // Empty tables are published as null pointers.
    ds.mEquationData = fEquations.empty() ? nullptr : fEquations.data();
    ds.mVariableData = fVariables.empty() ? nullptr : fVariables.data();
    ds.mDiscreteData = fDiscrete.empty() ? nullptr : fDiscrete.data();
}

// The pattern goes under id and the values under id + 1, which relies on each values method
// directly following its pattern method in the enumeration. vectorLength steps back by one for the
// same reason.
void HandSystem::setPattern(NeDsMethodIdTag id, uint32_t rows, uint32_t cols, const Dense* dense,
                            const std::vector<Entry>& entries) {
    Pattern& p = fPatterns[id];
    p.rows = rows;
    p.cols = cols;
    compress(cols, entriesOf(dense, rows, cols, entries), p.jc, p.ir, fConstants[id + 1]);
}

// The tables hold plain function pointers, so each id gets its own instantiation with the id fixed
// at compile time. The fold expressions fill both tables for the whole id sequence.
template <int... Ids>
void HandSystem::install(std::integer_sequence<int, Ids...>) {
    ((fBlock.ds.mMethods[Ids] = &methodOf<Ids>), ...);
    ((fBlock.ds.mMakeOutput[Ids] = &makerOf<Ids>), ...);
}

// Lengths for the outputs that are vectors. The M2 family has length 0, since the mass entries
// here are constants given through M1. UPDATE holds the discrete values followed by one value per
// reinitialisable state.
uint32_t HandSystem::vectorLength(NeDsMethodIdTag id) const {
    const HandSpec& s = fSpec;
    const uint32_t reinit = fNumReinit;
    switch (id) {
    case NE_DS_METHOD_S: return s.n;
    case NE_DS_METHOD_M1_I:
    case NE_DS_METHOD_M2_I: return s.d;
    case NE_DS_METHOD_M1: return s.d;
    case NE_DS_METHOD_M2:
    case NE_DS_METHOD_VMM2:
    case NE_DS_METHOD_DXM2:
    case NE_DS_METHOD_DUM2:
    case NE_DS_METHOD_DTM2: return 0;
    case NE_DS_METHOD_F:
    case NE_DS_METHOD_VMF: return s.n;
    case NE_DS_METHOD_Y: return s.ny;
    case NE_DS_METHOD_MODE: return s.numModes;
    case NE_DS_METHOD_ZC: return s.numZcs;
    case NE_DS_METHOD_CACHE: return s.numDiscrete;
    case NE_DS_METHOD_UPDATE: return s.numDiscrete + reinit;
    default: {
        // The values of a pattern method: one per entry of the pattern before it.
        const Pattern& p = fPatterns[id - 1];
        return uint32_t(p.ir.size());
    }
    }
}

// Allocates an output of the shape that write fills for the same id. The kind picks the concrete
// type, and the cast gives the makers one common return type.
NeDsMethodOutput* HandSystem::make(NeDsMethodIdTag id, NeDynamicSystem* ds, NeAllocator* a) {
    HandSystem* self = of(ds);
    switch (ne_ds_method_output_kind(id)) {
    case NE_DS_PATTERN_OUTPUT: {
        const Pattern& p = self->fPatterns[id];
        return reinterpret_cast<NeDsMethodOutput*>(
            neu_create_sparsity_pattern(uint32_t(p.ir.size()), p.rows, p.cols, a));
    }
    case NE_DS_INT_VECTOR_OUTPUT:
        return reinterpret_cast<NeDsMethodOutput*>(
            neu_create_int_vector(self->vectorLength(id), a));
    case NE_DS_BOOL_VECTOR_OUTPUT:
        return reinterpret_cast<NeDsMethodOutput*>(
            neu_create_bool_vector(self->vectorLength(id), a));
    default:
        return reinterpret_cast<NeDsMethodOutput*>(
            neu_create_real_vector(self->vectorLength(id), a));
    }
}

int HandSystem::method(NeDsMethodIdTag id, NeDynamicSystem* ds, const NeSystemInput* in,
                       NeDsMethodOutput* out) {
    of(ds)->write(id, in, out);
    return 0;
}

void HandSystem::write(NeDsMethodIdTag id, const NeSystemInput* in, NeDsMethodOutput* out) const {
    // Handles the pattern, integer and boolean kinds first, each with its own return; what follows
    // the switch deals with real vectors.
    const HandSpec& s = fSpec;
    const NeSystemInput& input = *in;
    switch (ne_ds_method_output_kind(id)) {
    case NE_DS_PATTERN_OUTPUT: {
        const Pattern& p = fPatterns[id];
        std::memcpy(out->mPattern.mJc, p.jc.data(), p.jc.size() * sizeof(int32_t));
        // Without entries there is nothing to copy, and the source pointer may be null, which
        // memcpy does not allow even for zero bytes.
        if (!p.ir.empty())
            std::memcpy(out->mPattern.mIr, p.ir.data(), p.ir.size() * sizeof(int32_t));
        return;
    }
    case NE_DS_INT_VECTOR_OUTPUT: {
        NeIntVector& v = out->mInt;
        for (uint32_t i = 0; i < v.mN; ++i) v.mX[i] = 0;
        // The first s.d entries are set to 1: in S these are the differential variables among the
        // n, in M1_I the whole vector. Other integer outputs stay zero unless the mode callback
        // writes them.
        if (id == NE_DS_METHOD_S || id == NE_DS_METHOD_M1_I)
            for (uint32_t i = 0; i < v.mN && i < s.d; ++i) v.mX[i] = 1;
        if (id == NE_DS_METHOD_MODE && s.modes) s.modes(input, v.mX);
        return;
    }
    case NE_DS_BOOL_VECTOR_OUTPUT: {
        NeBoolVector& v = out->mBool;
        // Mode dependence comes from the spec; other boolean outputs are false throughout.
        for (uint32_t i = 0; i < v.mN; ++i)
            v.mX[i] = id == NE_DS_METHOD_VMF && i < s.vmf.size() && s.vmf[i];
        return;
    }
    default: break;
    }
    NeRealVector& v = out->mReal;
    // Clearing first matters because F and Y add into the vector, and shorter spec lists leave the
    // rest untouched.
    for (uint32_t i = 0; i < v.mN; ++i) v.mX[i] = 0.0;
    switch (id) {
    case NE_DS_METHOD_M1:
        for (uint32_t i = 0; i < v.mN && i < s.mass.size(); ++i) v.mX[i] = s.mass[i];
        return;
    case NE_DS_METHOD_A:
    case NE_DS_METHOD_B:
    case NE_DS_METHOD_C:
    case NE_DS_METHOD_DXY:
    case NE_DS_METHOD_DUY:
        for (uint32_t i = 0; i < v.mN; ++i) v.mX[i] = fConstants[id][i];
        return;
    case NE_DS_METHOD_F: {
        // F is the constant f0 plus the varying entries times the states plus the callback g. The
        // callback receives the partly summed vector, so it has to add to it; assigning would
        // discard the first two parts.
        for (uint32_t i = 0; i < v.mN && i < s.f0.size(); ++i) v.mX[i] = s.f0[i];
        const Pattern& p = fPatterns[NE_DS_METHOD_DXF_P];
        for (uint32_t c = 0; c < p.cols; ++c)
            for (int32_t k = p.jc[c]; k < p.jc[c + 1]; ++k)
                v.mX[p.ir[k]] += fVarying[k] * input.mX.mX[c];
        if (s.g) s.g(input, v.mX);
        return;
    }
    case NE_DS_METHOD_DXF: {
        for (uint32_t k = 0; k < v.mN && k < fVarying.size(); ++k) v.mX[k] = fVarying[k];
        if (!s.dg) return;
        // The callback fills a dense row-major n x n matrix, so with n = 3 the derivative of row 2
        // by state 1 sits at index 7. Just the positions of the declared pattern are read back, so
        // a derivative outside gPattern and the varying entries is dropped.
        std::vector<double> jacobian(size_t(s.n) * s.n, 0.0);
        s.dg(input, jacobian.data());
        const Pattern& p = fPatterns[NE_DS_METHOD_DXF_P];
        for (uint32_t c = 0; c < p.cols; ++c)
            for (int32_t k = p.jc[c]; k < p.jc[c + 1]; ++k)
                v.mX[k] += jacobian[size_t(p.ir[k]) * s.n + c];
        return;
    }
    case NE_DS_METHOD_Y: {
        // Accumulates column by column, the state part first and the input part after it.
        const Pattern& cy = fPatterns[NE_DS_METHOD_DXY_P];
        for (uint32_t c = 0; c < cy.cols; ++c)
            for (int32_t k = cy.jc[c]; k < cy.jc[c + 1]; ++k)
                v.mX[cy.ir[k]] += fConstants[NE_DS_METHOD_DXY][k] * input.mX.mX[c];
        const Pattern& dy = fPatterns[NE_DS_METHOD_DUY_P];
        for (uint32_t c = 0; c < dy.cols; ++c)
            for (int32_t k = dy.jc[c]; k < dy.jc[c + 1]; ++k)
                v.mX[dy.ir[k]] += fConstants[NE_DS_METHOD_DUY][k] * input.mU.mX[c];
        return;
    }
    case NE_DS_METHOD_ZC:
        if (s.zc) s.zc(input, v.mX);
        return;
    case NE_DS_METHOD_CACHE:
        for (uint32_t i = 0; i < v.mN; ++i) v.mX[i] = input.mD.mX[i];
        return;
    case NE_DS_METHOD_UPDATE:
        if (s.update) {
            s.update(input, v.mX);
        } else {
            // Nothing changes: the discrete values and the reinitialisable states stay.
            uint32_t k = 0;
            // The order matches the length given by vectorLength: discrete values first, then the
            // reinitialisable states by ascending index.
            for (uint32_t i = 0; i < s.numDiscrete; ++i) v.mX[k++] = input.mD.mX[i];
            for (uint32_t i = 0; i < s.n && i < s.reinit.size(); ++i)
                if (s.reinit[i]) v.mX[k++] = input.mX.mX[i];
        }
        return;
    default: return;
    }
}

// A line of masses between two fixed ends, with N + 1 forces around N masses. States are the
// positions 0..N-1, the velocities N..2N-1 and the forces 2N..3N; two masses give 7 states, 4 of
// them differential. Each position's derivative is its velocity, and each velocity is driven by
// the force before it minus the force after it, less damping.
HandSpec massChain(uint32_t masses, bool rigidLinks) {
    const uint32_t N = masses;
    HandSpec s;
    s.n = 3 * N + 1;
    s.d = 2 * N;
    s.nu = 1;
    s.ny = N ? 1 : 0;
    s.mass.assign(s.d, 1.0);
    const double k = 2.5, b = 0.3;
    const auto x = [](uint32_t i) { return i; };
    const auto v = [N](uint32_t i) { return N + i; };
    const auto force = [N](uint32_t j) { return 2 * N + j; };
    s.ic.assign(s.n, 0.0);
    for (uint32_t i = 0; i < N; ++i) {
        // The masses cycle through 1, 1.125, 1.25 and 1.375, so neighbours differ.
        s.mass[v(i)] = 1.0 + 0.125 * (i % 4);
        s.sparseA.push_back({x(i), v(i), 1.0});
        s.sparseA.push_back({v(i), force(i), 1.0});
        s.sparseA.push_back({v(i), force(i + 1), -1.0});
        s.sparseA.push_back({v(i), v(i), -b});
        s.ic[x(i)] = 0.01 * i;
    }
    for (uint32_t j = 0; j <= N; ++j) {
        const uint32_t row = force(j);
        // Odd-numbered inner connections become rigid; with 4 masses these are j = 1 and 3. Such a
        // row says x(j-1) - x(j) = 0 and does not contain its own force, which then follows from
        // the motion instead of a spring law. At the two ends one position term drops out, as the
        // fixed end sits at zero.
        const bool link = rigidLinks && j % 2 == 1 && j < N;
        if (j > 0) s.sparseA.push_back({row, x(j - 1), link ? 1.0 : k});
        if (j < N) s.sparseA.push_back({row, x(j), link ? -1.0 : -k});
        if (!link) s.sparseA.push_back({row, force(j), -1.0});
        // Gives both ends of a rigid link the same starting position, so the constraint holds
        // initially. The earlier position is already final, as two rigid links are never adjacent.
        if (link) s.ic[x(j)] = s.ic[x(j - 1)];
    }
    if (N) {
        s.sparseB.push_back({v(N - 1), 0, 1.0});
        s.sparseCy.push_back({0, x(N - 1), 1.0});
    }
    return s;
}

// A chain of nodes fed by a unit source, purely algebraic and linear. It needs at least one node,
// since the source index is 3N - 1. With two nodes and both resistances 1, the node values are 1
// and 0.5, the current between them 0.5 and the source current 1.5.
HandSpec resistiveLadder(uint32_t nodes, double r, double rg) {
    const uint32_t N = nodes;
    HandSpec s;
    s.n = 3 * N;
    s.ny = N;
    const auto v = [](uint32_t k) { return k; };
    const auto g = [N](uint32_t k) { return N + k; };
    const auto ir = [N](uint32_t k) { return 2 * N + k; };
    const uint32_t source = 3 * N - 1;
    // Rows: the source, the nodes' sums, the resistances to the reference, those between.
    uint32_t row = 0;
    s.f0.assign(s.n, 0.0);
    s.sparseA.push_back({row, v(0), 1.0});
    s.f0[row++] = -1.0;
    // Current balance at node k: what arrives from the source or the previous node, less what
    // leaves to the next node and to the reference. The last node has no onward term.
    for (uint32_t k = 0; k < N; ++k, ++row) {
        if (k == 0) s.sparseA.push_back({row, source, 1.0});
        if (k > 0) s.sparseA.push_back({row, ir(k - 1), 1.0});
        if (k + 1 < N) s.sparseA.push_back({row, ir(k), -1.0});
        s.sparseA.push_back({row, g(k), -1.0});
    }
    for (uint32_t k = 0; k < N; ++k, ++row) {
        s.sparseA.push_back({row, v(k), 1.0});
        s.sparseA.push_back({row, g(k), -rg});
    }
    for (uint32_t k = 0; k + 1 < N; ++k, ++row) {
        s.sparseA.push_back({row, v(k), 1.0});
        s.sparseA.push_back({row, v(k + 1), -1.0});
        s.sparseA.push_back({row, ir(k), -r});
    }
    for (uint32_t k = 0; k < N; ++k) s.sparseCy.push_back({k, v(k), 1.0});
    s.ic.assign(s.n, 0.0);
    return s;
}

// N springs in series driven by one velocity and sharing one force; at least one spring is needed.
// Their rows tie every x(i) to force / k, so of the N differential positions just one is
// independent. That makes this a case with constraints among differential states.
HandSpec seriesSprings(uint32_t springs, double k, bool dividedThrough) {
    const uint32_t N = springs;
    HandSpec s;
    s.n = 3 * N + 2;
    s.d = N + 1;
    s.mass.assign(s.d, 1.0);
    const auto x = [](uint32_t i) { return i; };  // i = 0 .. N-1
    const uint32_t velocity = N, force = N + 1;
    const auto u = [N](uint32_t i) { return N + 2 + i; };
    const auto w = [N](uint32_t i) { return 2 * N + 2 + i; };
    s.ic.assign(s.n, 0.0);
    for (uint32_t i = 0; i < N; ++i) {
        s.sparseA.push_back({x(i), u(i), 1.0});
        s.ic[x(i)] = 0.01 * (i + 1);
    }
    s.sparseA.push_back({velocity, force, -1.0});
    uint32_t row = N + 1;
    for (uint32_t i = 0; i < N; ++i, ++row) {
        // Both forms state force = k·x(i), but with different coefficients to pivot on. For k = 4
        // the row is 1 and -4, or 0.25 and -1 when divided through.
        s.sparseA.push_back({row, force, dividedThrough ? 1.0 / k : 1.0});
        s.sparseA.push_back({row, x(i), dividedThrough ? -1.0 : -k});
    }
    // These rows make w a running sum of the rates: w(0) = u(0), w(1) = u(0) + u(1). The last row
    // sets the final sum equal to the velocity.
    for (uint32_t i = 0; i < N; ++i, ++row) {
        s.sparseA.push_back({row, u(i), 1.0});
        s.sparseA.push_back({row, w(i), -1.0});
        if (i > 0) s.sparseA.push_back({row, w(i - 1), 1.0});
    }
    s.sparseA.push_back({row, velocity, 1.0});
    s.sparseA.push_back({row, w(N - 1), -1.0});
    return s;
}

void registerSolverMessages() {
    // Indexed by NeSolverErrorTag, so the order has to follow that enumeration. The texts are the
    // message names with their argument in brackets, which lets a test recognise a message and
    // what was inserted.
    static const wchar_t* const kTexts[NE_NUM_SOLVER_ERRORS] = {
        L"NE_DAE_CIC_Failure[%s]",
        L"NE_DAE_CIC_MODE_Failure[%s]",
        L"NE_DAE_modal_iteration_failure[%s]",
        L"NE_DAE_IC_Failure[%s]",
        L"NE_DAE_DC_Failure[%s]",
        L"NE_DAE_XP0_Failure[%s]",
        L"NE_DAE_XP0_XF_Failure[%s]",
        L"NE_DAE_nlsolve_NE_LA_Solve_Failure[%s]",
        L"NE_DAE_inconsistent_dynamic_states[%s]",
        L"NE_DAE_nlsolve_nonconvergence[%s]",
        L"NE_DAE_nlsolve_failed[%s]",
        L"NE_DAE_constraintsolve_failure[%s]",
        L"[NE_DAE_error_buffer_full]",
        L"PreTransientDiagnoseProblem[%s]",
    };
    pmu::MessageTable* table = pmu::MessageTable::get();
    for (int i = 0; i < NE_NUM_SOLVER_ERRORS; ++i)
        table->addMessage(nes_error_message_id(NeSolverErrorTag(i)), kTexts[i]);
}

}  // namespace netsolver_test
