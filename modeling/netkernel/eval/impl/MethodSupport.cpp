/*
 * Makes and checks the records that methods write to, and builds IR assignments for constants and
 * zeros. Counts arrive as unsigned long and are narrowed to 32 bits only after a range check, so
 * an oversized count gives null instead of a truncated record. Size checks report a failure and
 * return false, leaving the caller to stop before it writes. The IR helpers unroll their loops,
 * emitting one assignment per element.
 */
#include "netkernel/eval/impl/MethodSupport.hpp"

#include <cstdint>

#include "coreutil/pmu.h"
#include "ir/Context.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"

namespace network_engine {

char const* const kInvalidOutputSize = "network_engine:eval:InvalidOutputSize";

namespace {

// The limit itself passes: 4294967295 fits, 4294967296 is reported.
bool fits32(unsigned long n) {
    if (n <= UINT32_MAX) return true;
    pmu_assertion("output sizes fit 32 bits", __FILE__, __LINE__);
    return false;
}

bool reportSize(bool ok) {
    if (!ok) pmu_assertion(kInvalidOutputSize, __FILE__, __LINE__);
    return ok;
}

}  // namespace

NeRealVector* createRealVector(NeAllocator* allocator, unsigned long n) {
    return fits32(n) ? neu_create_real_vector(static_cast<uint32_t>(n), allocator) : nullptr;
}

NeIntVector* createIntVector(NeAllocator* allocator, unsigned long n) {
    return fits32(n) ? neu_create_int_vector(static_cast<uint32_t>(n), allocator) : nullptr;
}

NeBoolVector* createBoolVector(NeAllocator* allocator, unsigned long n) {
    return fits32(n) ? neu_create_bool_vector(static_cast<uint32_t>(n), allocator) : nullptr;
}

// Takes columns, rows, non-zeros, while the call below wants them in the reverse order. One count
// out of range prevents the allocation.
NeSparsityPattern* createPatternRecord(NeAllocator* allocator, unsigned long numCol,
                                       unsigned long numRow, unsigned long nnz) {
    if (!fits32(numCol) || !fits32(numRow) || !fits32(nnz)) return nullptr;
    return neu_create_sparsity_pattern(static_cast<uint32_t>(nnz), static_cast<uint32_t>(numRow),
                                       static_cast<uint32_t>(numCol), allocator);
}

template <class Vector>
bool checkVectorSize(Vector const& record, unsigned long n) {
    // A record without elements holds none, whatever its count says.
    return reportSize(record.mN >= n && (n == 0 || record.mX));
}

// The template's body is visible only in this file, so each record type needs its instantiation
// here to link.
template bool checkVectorSize<NeRealVector>(NeRealVector const&, unsigned long);
template bool checkVectorSize<NeIntVector>(NeIntVector const&, unsigned long);
template bool checkVectorSize<NeBoolVector>(NeBoolVector const&, unsigned long);

bool checkPatternSize(NeSparsityPattern const& record, unsigned long numCol, unsigned long nnz) {
    // The column count must match exactly, but the row index room, read from the last column
    // start, may be larger: for nnz 5, a last start of 8 passes and 4 fails. The sign is tested
    // before the cast, which would turn -1 into a huge capacity.
    return reportSize(record.mNumCol == numCol && record.mJc && record.mJc[numCol] >= 0 &&
                      static_cast<unsigned long>(record.mJc[numCol]) >= nnz &&
                      (nnz == 0 || record.mIr));
}

void emitConstantOutput(MethodOutputIrInfo& info, pmu::string const& field,
                        pmu::DataTypeId::Type type, unsigned long count, void const* data) {
    emitConstantAssignments(info.getFieldExpression(field), type, count, data);
}

void emitConstantAssignments(pmir::Expression const& f, pmu::DataTypeId::Type type,
                             unsigned long count, void const* data) {
    pmir::Context const& ir = f.getContext();
    std::size_t size = pmu::get_type_size(type);
    for (unsigned long i = 0; i < count; ++i) {
        // The offset is in bytes: with 8-byte elements, i = 3 reads from byte 24.
        pmir::Constant* constant = pmir::Constant::createScalarConstant(
            ir, type, static_cast<unsigned char const*>(data) + i * size);
        // Built before the creation reference is released, so that the expression holds the
        // constant by then.
        pmir::Expression value(constant);
        constant->releaseReference();
        *f(pmir::Expression(ir, static_cast<int>(i))) = value;
    }
}

pmir::Variable& addLocalVariable(SystemInputIrInfo& target, pmu::string const& name) {
    pmir::Scope& body = target.getFunction().getFunctionScope(pmir::FunctionScopeType::LOCALS);
    // The cast to a reference throws std::bad_cast if the new item is not a Variable.
    return dynamic_cast<pmir::Variable&>(
        body.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, body.makeUniqueName(name)));
}

void emitZeros(pmir::Expression const& x, pmu::DataTypeId::Type type, unsigned long n) {
    pmir::Context const& ir = x.getContext();
    for (unsigned long i = 0; i < n; ++i) {
        // Types other than REAL, LOGICAL included, get the integer 0.
        pmir::Expression zero = type == pmu::DataTypeId::REAL ? pmir::Expression(ir, 0.0)
                                                              : pmir::Expression(ir, 0);
        *x(pmir::Expression(ir, static_cast<int>(i))) = zero;
    }
}

}  // namespace network_engine
