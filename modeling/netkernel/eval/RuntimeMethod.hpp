// The contract between the dynamic-system object, its C record and the code generator: one
// runtime method per dynamic-system method id, the shim that binds a method class to the
// output record of its id, the stub of an id without a method, the process-wide table of method
// creators, and the two interfaces through which a method describes its output to a code
// generator.
#ifndef NETWORK_ENGINE_RUNTIMEMETHOD_HPP
#define NETWORK_ENGINE_RUNTIMEMETHOD_HPP

#include <cstddef>
#include <utility>

#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "ir/Expression.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/KindFactory.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"

namespace network_engine {

class Evaluator;
class SystemInputIrInfo;

// Implemented by the code generator: receives each array field of a method's output record.
class NETKERNEL_EXPORT MethodOutputVisitor : public pmu::AllocatorBase {
public:
    virtual ~MethodOutputVisitor();
    // The field's name ("mX", "mJc", "mIr"), element type and element count.
    virtual void visit(pmu::string const& name, pmu::DataTypeId::Type type, std::size_t count) = 0;
};

// Implemented by the code generator: the IR of the fields of the output record of the function
// being generated.
class NETKERNEL_EXPORT MethodOutputIrInfo : public pmu::AllocatorBase {
public:
    virtual ~MethodOutputIrInfo();
    // The named field; indexing it designates one element.
    virtual pmir::Expression getFieldExpression(pmu::string const& name) = 0;
};

// The scalar size fields of an output record ("mN", or "mNumCol" then "mNumRow") with their
// values, in field order.
using SizeFieldList = pmu::vector<std::pair<pmu::string, unsigned long>>;

// One dynamic-system method of an Evaluator. The Evaluator makes all 37 methods in id order,
// then calls initialize on each in id order, fills its record, then calls finalize on each in
// id order; a method's constructor may use the Evaluator's equation system and equation data
// manager, but not its sibling methods, which may not exist yet.
class NETKERNEL_EXPORT RuntimeMethod : public Base {
public:
    // The method's context is the Evaluator's; the Evaluator owns the method.
    explicit RuntimeMethod(Evaluator& evaluator);
    ~RuntimeMethod() override;

    Evaluator& getEvaluator() const { return *fEvaluator; }

    // First set-up pass: sibling methods may be looked up from here on.
    virtual void initialize() = 0;
    // Second set-up pass, once the Evaluator's record is complete.
    virtual void finalize() = 0;
    // Writes the method's values for the system input the equation data manager was last
    // given into output, a record of the id's kind. 0 on success; non-zero, with nothing
    // written, when the record cannot hold the values (reported as an assertion).
    virtual int evaluate(void* output) = 0;
    // A new output record of the method's kind and size made with the allocator, owned by the
    // caller; null when an allocation fails or the method has no output record.
    virtual void* createOutput(NeAllocator* allocator) const = 0;
    // Each array field of the output record, in field order.
    virtual void visitOutputs(MethodOutputVisitor& visitor) const = 0;
    // The output holds at least one element.
    virtual bool hasOutput() const = 0;
    // Appends to the function being generated the statements that compute the output fields.
    virtual void emitIr(SystemInputIrInfo& target, MethodOutputIrInfo& info) const = 0;
    virtual void appendSizeFields(SizeFieldList& sizes) const = 0;

private:
    Evaluator* fEvaluator;  // not owned
};

// The kind of output record of a method id, as the record's output makers make it.
constexpr NeDsOutputKind methodOutputKind(int id) {
    return id == NE_DS_METHOD_S || id == NE_DS_METHOD_M1_I || id == NE_DS_METHOD_M2_I ||
                   id == NE_DS_METHOD_MODE
               ? NE_DS_INT_VECTOR_OUTPUT
           : id == NE_DS_METHOD_VMM2 || id == NE_DS_METHOD_VMF ? NE_DS_BOOL_VECTOR_OUTPUT
           : (id >= NE_DS_METHOD_DXM2_P && id <= NE_DS_METHOD_C_P && id % 2 == 0) ||
                   (id >= NE_DS_METHOD_DXF_P && id <= NE_DS_METHOD_DTF_P && id % 2 == 0) ||
                   (id >= NE_DS_METHOD_DXY_P && id <= NE_DS_METHOD_DTY_P && id % 2 == 1)
               ? NE_DS_PATTERN_OUTPUT
               : NE_DS_REAL_VECTOR_OUTPUT;
}

template <NeDsOutputKind kKind>
struct OutputRecordOfKind;
template <>
struct OutputRecordOfKind<NE_DS_INT_VECTOR_OUTPUT> {
    using Type = NeIntVector;
};
template <>
struct OutputRecordOfKind<NE_DS_REAL_VECTOR_OUTPUT> {
    using Type = NeRealVector;
};
template <>
struct OutputRecordOfKind<NE_DS_BOOL_VECTOR_OUTPUT> {
    using Type = NeBoolVector;
};
template <>
struct OutputRecordOfKind<NE_DS_PATTERN_OUTPUT> {
    using Type = NeSparsityPattern;
};

// The output record type of a method id.
template <int kId>
using MethodOutputRecord = typename OutputRecordOfKind<methodOutputKind(kId)>::Type;

// Between RuntimeMethod and each concrete method class T of id kId: evaluate passes its
// output on, typed as the record of kId.
template <class T, int kId>
class RuntimeMethodShim : public RuntimeMethod {
public:
    using OutputRecord = MethodOutputRecord<kId>;
    static constexpr int ID = kId;

    using RuntimeMethod::RuntimeMethod;

    int evaluate(void* output) override {
        return evaluateOutput(*static_cast<OutputRecord*>(output));
    }
    // The typed evaluation; same result as evaluate.
    virtual int evaluateOutput(OutputRecord& output) = 0;
};

// Stands in for an id without a registered creator: it has no output record, declares and
// emits nothing, and leaves any output it is given untouched.
class NETKERNEL_EXPORT StubRuntimeMethod : public RuntimeMethod {
public:
    StubRuntimeMethod(Evaluator& evaluator, NeDsMethodIdTag id);
    ~StubRuntimeMethod() override;

    NeDsMethodIdTag getId() const { return fId; }

    void initialize() override {}
    void finalize() override {}
    int evaluate(void*) override { return 0; }
    void* createOutput(NeAllocator*) const override { return nullptr; }
    void visitOutputs(MethodOutputVisitor&) const override {}
    bool hasOutput() const override { return false; }
    void emitIr(SystemInputIrInfo&, MethodOutputIrInfo&) const override {}
    void appendSizeFields(SizeFieldList&) const override {}

private:
    NeDsMethodIdTag fId;
};

// The process-wide creators of the methods of ids 0 to 36. Each method family registers its
// ids from a static initialiser when its library loads (the first registration of an id wins;
// an id outside 0 to 36 is ignored, and registerCreator answers true in every case).
class NETKERNEL_EXPORT RuntimeMethodFactory
    : public KindFactory<RuntimeMethod, int, NE_DS_NUM_METHODS, Evaluator&> {
public:
    // Made on the first call (registration or Evaluator construction) and never deleted.
    static RuntimeMethodFactory* get();

    // The id's method for evaluator, owned by the caller: the registered creator's product, a
    // StubRuntimeMethod when the id has none.
    RuntimeMethod* create(int id, Evaluator& evaluator) const;
    // Puts creator (null: none) in the id's entry and returns what it held; an id outside 0 to
    // 36 changes nothing and gives null. For tests that watch how an Evaluator drives its
    // methods, or that need an id without a method; they put the old creator back.
    Creator exchangeCreator(int id, Creator creator);

private:
    RuntimeMethodFactory() = default;
};

}  // namespace network_engine

#endif
