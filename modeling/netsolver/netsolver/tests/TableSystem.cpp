/*
 * Serves a small dynamic system through a record of function pointers, answering each method from
 * tables filled in the constructor or from short formulas of the input. A call enters through the
 * function installed for its id, finds the owning object from the record's address, and copies a
 * pattern or a vector into the caller's output. The makers size those outputs from the same tables
 * and formulas, so the two paths agree on lengths. After construction the code here changes only
 * the call and reference counters.
 */
#include "TableSystem.hpp"

#include <cstring>
#include <utility>

namespace netsolver_test {

namespace {

using Pattern = TableSystem::Pattern;

// Builds a compressed-column pattern: column c owns the entries jc[c] to jc[c + 1] - 1 of ir.
// Without jc it gets cols + 1 zero offsets, which is a valid pattern with no entries.
Pattern pattern(uint32_t rows, uint32_t cols, std::vector<int32_t> jc = {},
                std::vector<int32_t> ir = {}) {
    Pattern p;
    p.rows = rows;
    p.cols = cols;
    p.jc = jc.empty() ? std::vector<int32_t>(cols + 1, 0) : std::move(jc);
    p.ir = std::move(ir);
    return p;
}

// An entry past the end reads as zero, which lets make() evaluate the formulas on an input record
// with no vectors.
double at(const NeRealVector& v, uint32_t i) { return i < v.mN ? v.mX[i] : 0.0; }

}  // namespace

TableSystem::TableSystem(const TableConfig& config) : fConfig(config) {
    const bool wide = config.wideIo > 0;
    fNu = wide ? config.wideIo : 1;
    fNy = wide ? config.wideIo : 1;
    const uint32_t nu = fNu, ny = fNy;
    const bool mass = !config.noDifferential;
    const uint32_t numM2 = mass ? 1 : 0;

    auto& P = fPatterns;
    auto& V = fValues;
    // Both entries lie in row 1, in columns 0 and 1. Their values stay fixed and equal the
    // derivatives of x0·x1 at x0 = -2, x1 = 0.5.
    P[NE_DS_METHOD_DXF_P] = config.varyingDxf ? pattern(3, 3, {0, 1, 2, 2}, {1, 1}) : pattern(3, 3);
    V[NE_DS_METHOD_DXF] = config.varyingDxf ? std::vector<double>{0.5, -2} : std::vector<double>{};
    P[NE_DS_METHOD_A_P] = pattern(3, 3, {0, 1, 2, 3}, {1, 0, 2});
    V[NE_DS_METHOD_A] = {-4, 1, -1};
    P[NE_DS_METHOD_DUF_P] = pattern(3, nu);
    P[NE_DS_METHOD_B_P] = wide ? pattern(3, nu) : pattern(3, 1, {0, 1}, {2});
    V[NE_DS_METHOD_B] = wide ? std::vector<double>{} : std::vector<double>{2};
    P[NE_DS_METHOD_DTF_P] = pattern(3, 1);
    P[NE_DS_METHOD_C_P] = pattern(3, 1, {0, 1}, {0});
    V[NE_DS_METHOD_C] = {0.5};

    V[NE_DS_METHOD_S] = mass ? std::vector<double>{1, 1, 0} : std::vector<double>{0, 0, 0};
    V[NE_DS_METHOD_M1_I] = mass ? std::vector<double>{1, 0, 1} : std::vector<double>{0, 0, 0};
    V[NE_DS_METHOD_M1] = mass ? std::vector<double>{5} : std::vector<double>{};
    V[NE_DS_METHOD_M2_I] = mass ? std::vector<double>{0, 1, 1} : std::vector<double>{0, 0, 0};
    V[NE_DS_METHOD_VMM2] = std::vector<double>(numM2, 0.0);
    // The single entry sits in column 2, since the offsets rise only at the end. M2 has one entry,
    // so row 0 is the only valid index and row 5 is deliberately out of range.
    P[NE_DS_METHOD_DXM2_P] = mass ? pattern(numM2, 3, {0, 0, 0, 1},
                                            {config.badMassDerivative ? 5 : 0})
                                  : pattern(0, 3);
    V[NE_DS_METHOD_DXM2] = mass ? std::vector<double>{0.25} : std::vector<double>{};
    P[NE_DS_METHOD_DUM2_P] = (mass && !wide) ? pattern(numM2, 1, {0, 1}, {0}) : pattern(numM2, nu);
    V[NE_DS_METHOD_DUM2] = (mass && !wide) ? std::vector<double>{1} : std::vector<double>{};
    P[NE_DS_METHOD_DTM2_P] = pattern(numM2, 1);
    V[NE_DS_METHOD_VMF] = {0, 0, config.modeDependentF ? 1.0 : 0.0};
    P[NE_DS_METHOD_DXY_P] = wide ? pattern(ny, 3) : pattern(1, 3, {0, 0, 0, 1}, {0});
    V[NE_DS_METHOD_DXY] = wide ? std::vector<double>{} : std::vector<double>{1};
    P[NE_DS_METHOD_DUY_P] = wide ? pattern(ny, nu) : pattern(1, 1, {0, 1}, {0});
    V[NE_DS_METHOD_DUY] = wide ? std::vector<double>{} : std::vector<double>{2};
    P[NE_DS_METHOD_DTY_P] = pattern(ny, 1);

    NeDynamicSystem& ds = fBlock.ds;
    // The callbacks receive only the record's address, so the owner must be set before any of them
    // runs. The lookup casts that address to Block, which requires ds to stay its first member.
    fBlock.owner = this;
    ds.mNumVariables = 3;
    ds.mNumDiscreteRealVariables = 1;
    ds.mNumDifferentialVariables = mass ? 2 : 0;
    ds.mNumEquations = 3;
    ds.mNumModes = 1;
    ds.mNumZcs = 1;
    ds.mIsOutputLinear = true;
    // The balance and the traffic are counted apart: one get and one release leave fReferences at
    // 0 and fReferenceCalls at 2.
    ds.mGetReference = [](NeDynamicSystem* d) {
        ++of(d)->fReferences;
        ++of(d)->fReferenceCalls;
    };
    ds.mReleaseReference = [](NeDynamicSystem* d) {
        --of(d)->fReferences;
        ++of(d)->fReferenceCalls;
    };
    install(std::make_integer_sequence<int, NE_DS_NUM_METHODS>());

    fInputs = {"u", nu, 1, "1", nullptr, "input"};
    fOutputs = {"y", ny, 1, "1", nullptr, "output"};
    ds.mNumIo[NE_INPUT_IO_TYPE] = 1;
    ds.mNumIo[NE_OUTPUT_IO_TYPE] = 1;
    // The record points into this object's own members, so it is valid only while the object lives
    // and stays in place.
    ds.mIo[NE_INPUT_IO_TYPE] = &fInputs;
    ds.mIo[NE_OUTPUT_IO_TYPE] = &fOutputs;

    static const char* const kPaths[3] = {"a.x0", "a.x1", "b.x2"};
    static const char* const kObjects[3] = {"a", "a", "b"};
    for (int i = 0; i < 3; ++i) {
        fEquations[i] = {kObjects[i], 0, 8, kObjects[i], 1.0};
        fVariables[i] = {kPaths[i], 0, kObjects[i], 1.0, true, 0.1 * (i + 1), i == 1};
    }
    fDiscrete[0] = {"c.d0", 0, "c", 1.0, true, 4.0, false};
    ds.mEquationData = fEquations;
    ds.mVariableData = fVariables;
    ds.mDiscreteData = fDiscrete;
}

// A plain function pointer cannot carry its method id, so each id from 0 to NE_DS_NUM_METHODS - 1
// gets its own template instance with the id compiled in.
template <int... Ids>
void TableSystem::install(std::integer_sequence<int, Ids...>) {
    ((fBlock.ds.mMethods[Ids] = &TableSystem::methodOf<Ids>), ...);
    ((fBlock.ds.mMakeOutput[Ids] = &TableSystem::makerOf<Ids>), ...);
}

// The length of the result depends on the configuration and the id, never on the input values;
// make() relies on this.
std::vector<double> TableSystem::values(NeDsMethodIdTag id, const NeSystemInput* in) const {
    const double x0 = at(in->mX, 0), x1 = at(in->mX, 1), x2 = at(in->mX, 2);
    const double u = at(in->mU, 0), d0 = at(in->mD, 0);
    switch (id) {
    case NE_DS_METHOD_F:
        // Only the constant and the product term appear here, as the linear terms come from the A,
        // B and C tables. When varying, x0 = 2 and x1 = 3 give (1, 8, 3).
        return {1.0, 2.0 + (fConfig.varyingDxf ? x0 * x1 : 0.0), 3.0};
    case NE_DS_METHOD_M2:
        return fConfig.noDifferential ? std::vector<double>{} : std::vector<double>{7.0 + u};
    case NE_DS_METHOD_Y: {
        if (fConfig.wideIo) return std::vector<double>(fNy, 0.0);
        return {0.5 + x2 + 2.0 * u};
    }
    // Zero falls on the negative side: x0 = 0 gives -1.
    case NE_DS_METHOD_MODE: return {x0 > 0 ? 1.0 : -1.0};
    case NE_DS_METHOD_ZC: return {x0};
    case NE_DS_METHOD_CACHE: return {d0};
    case NE_DS_METHOD_UPDATE: return {d0 + 1.0, x1};
    // An id without a table entry yields an empty vector, so its output has length zero.
    default: return fValues[id];
    }
}

int TableSystem::method(NeDsMethodIdTag id, NeDynamicSystem* ds, const NeSystemInput* in,
                        NeDsMethodOutput* out) {
    TableSystem* self = of(ds);
    // Counted before any check, so a call that fails counts too; the evaluations in make() do not.
    ++self->fCalls[id];
    if (ne_ds_method_output_kind(id) == NE_DS_PATTERN_OUTPUT) {
        const Pattern& p = self->fPatterns[id];
        NeSparsityPattern& o = out->mPattern;
        // Only the column count is compared. The caller's row index array must hold all of the
        // table's entries, as one sized by make() does.
        if (o.mNumCol != p.cols) return 1;
        std::memcpy(o.mJc, p.jc.data(), p.jc.size() * sizeof(int32_t));
        if (!p.ir.empty()) std::memcpy(o.mIr, p.ir.data(), p.ir.size() * sizeof(int32_t));
        return 0;
    }
    const std::vector<double> v = self->values(id, in);
    // Writes stop at the shorter of the two lengths: surplus values are dropped and surplus output
    // entries keep their contents.
    for (uint32_t i = 0; i < v.size(); ++i) {
        switch (ne_ds_method_output_kind(id)) {
        case NE_DS_INT_VECTOR_OUTPUT:
            if (i < out->mInt.mN) out->mInt.mX[i] = int32_t(v[i]);
            break;
        case NE_DS_BOOL_VECTOR_OUTPUT:
            if (i < out->mBool.mN) out->mBool.mX[i] = v[i] != 0.0;
            break;
        default:
            if (i < out->mReal.mN) out->mReal.mX[i] = v[i];
            break;
        }
    }
    return 0;
}

// The casts rely on each kind's record starting at the address of the output, where method() later
// reaches it as mPattern, mInt, mBool or mReal.
NeDsMethodOutput* TableSystem::make(NeDsMethodIdTag id, NeDynamicSystem* ds, NeAllocator* a) {
    TableSystem* self = of(ds);
    if (ne_ds_method_output_kind(id) == NE_DS_PATTERN_OUTPUT) {
        const Pattern& p = self->fPatterns[id];
        return reinterpret_cast<NeDsMethodOutput*>(
            neu_create_sparsity_pattern(uint32_t(p.ir.size()), p.rows, p.cols, a));
    }
    // Evaluating at an empty input is enough to learn the length; the values themselves are
    // discarded.
    NeSystemInput none{};
    const uint32_t n = uint32_t(self->values(id, &none).size());
    switch (ne_ds_method_output_kind(id)) {
    case NE_DS_INT_VECTOR_OUTPUT:
        return reinterpret_cast<NeDsMethodOutput*>(neu_create_int_vector(n, a));
    case NE_DS_BOOL_VECTOR_OUTPUT:
        return reinterpret_cast<NeDsMethodOutput*>(neu_create_bool_vector(n, a));
    default: return reinterpret_cast<NeDsMethodOutput*>(neu_create_real_vector(n, a));
    }
}

}  // namespace netsolver_test
