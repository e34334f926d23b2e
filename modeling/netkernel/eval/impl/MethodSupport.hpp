// What the method families share: making output records, checking the size of a record a
// caller hands in, and emitting constant outputs as IR.
#ifndef NETWORK_ENGINE_METHODSUPPORT_HPP
#define NETWORK_ENGINE_METHODSUPPORT_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "ir/Expression.hpp"
#include "netkernel/eval/RuntimeMethod.hpp"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

namespace pmir {
class Variable;
}

namespace network_engine {

class MethodOutputIrInfo;
class SystemInputIrInfo;

// The condition text of a failed size check.
extern char const* const kInvalidOutputSize;

// New records of n elements (null when an allocation fails, or, after an assertion, for a
// count beyond 32 bits).
NeRealVector* createRealVector(NeAllocator* allocator, unsigned long n);
NeIntVector* createIntVector(NeAllocator* allocator, unsigned long n);
NeBoolVector* createBoolVector(NeAllocator* allocator, unsigned long n);
NeSparsityPattern* createPatternRecord(NeAllocator* allocator, unsigned long numCol,
                                       unsigned long numRow, unsigned long nnz);

// True when the record holds n elements; otherwise the failure is reported through
// pmu_assertion ("network_engine:eval:InvalidOutputSize") and the caller writes nothing.
template <class Vector>
bool checkVectorSize(Vector const& record, unsigned long n);
// True when the record has numCol columns and room for nnz row indices; otherwise reported as
// for vectors.
bool checkPatternSize(NeSparsityPattern const& record, unsigned long numCol, unsigned long nnz);

// f(i) = the i-th of count elements of the type stored contiguously at data, each its own
// assignment of a constant, for the field's expression from info.
void emitConstantOutput(MethodOutputIrInfo& info, pmu::string const& field,
                        pmu::DataTypeId::Type type, unsigned long count, void const* data);
void emitConstantAssignments(pmir::Expression const& f, pmu::DataTypeId::Type type,
                             unsigned long count, void const* data);

// A new local variable of the function being generated, named name made unique in its body;
// its type is the caller's to set.
pmir::Variable& addLocalVariable(SystemInputIrInfo& target, pmu::string const& name);
// x(i) = 0 of the type (0.0 for REAL), for i from 0 to n - 1.
void emitZeros(pmir::Expression const& x, pmu::DataTypeId::Type type, unsigned long n);

// The element type and maker of each vector record.
template <class Vector>
struct VectorRecord;
template <>
struct VectorRecord<NeRealVector> {
    using Element = double;
    static constexpr pmu::DataTypeId::Type TYPE = pmu::DataTypeId::REAL;
    static NeRealVector* create(NeAllocator* a, unsigned long n) { return createRealVector(a, n); }
};
template <>
struct VectorRecord<NeIntVector> {
    using Element = int32_t;
    static constexpr pmu::DataTypeId::Type TYPE = pmu::DataTypeId::INTEGER;
    static NeIntVector* create(NeAllocator* a, unsigned long n) { return createIntVector(a, n); }
};
template <>
struct VectorRecord<NeBoolVector> {
    using Element = unsigned char;
    static constexpr pmu::DataTypeId::Type TYPE = pmu::DataTypeId::LOGICAL;
    static NeBoolVector* create(NeAllocator* a, unsigned long n) { return createBoolVector(a, n); }
};

// What every method whose output is one vector of T::getNumRows() elements shares: the record
// "mX" with its size field "mN", and set-up passes with nothing to do.
template <class T, int kId>
class VectorMethod : public RuntimeMethodShim<T, kId> {
public:
    using Record = typename RuntimeMethodShim<T, kId>::OutputRecord;
    using Element = typename VectorRecord<Record>::Element;

    using RuntimeMethodShim<T, kId>::RuntimeMethodShim;

    void initialize() override {}
    void finalize() override {}
    void* createOutput(NeAllocator* allocator) const override {
        return VectorRecord<Record>::create(allocator, rows());
    }
    void visitOutputs(MethodOutputVisitor& visitor) const override {
        visitor.visit("mX", VectorRecord<Record>::TYPE, rows());
    }
    bool hasOutput() const override { return rows() != 0; }
    void appendSizeFields(SizeFieldList& sizes) const override { sizes.emplace_back("mN", rows()); }

private:
    unsigned long rows() const { return static_cast<T const*>(this)->getNumRows(); }
};

}  // namespace network_engine

#endif
