// What the tests and demos of the dynamic-system object share: ownership of a record reference,
// of method outputs and of IR builders, a system input made of plain arrays, and a method
// output IR info that declares a method's output fields as outputs of the generated function.
// Header-only; programs that include it link the kernel's objects.
#ifndef NETKERNEL_TESTSUPPORT_DYNAMICSYSTEMTESTSUPPORT_HPP
#define NETKERNEL_TESTSUPPORT_DYNAMICSYSTEMTESTSUPPORT_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ir/Scope.hpp"
#include "ir/Type.hpp"
#include "netkernel/eval/DsIrBuilder.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

namespace netkernel_testsupport {

// Drops one reference of a record.
struct RecordReleaser {
    void operator()(NeDynamicSystem* ds) const {
        if (ds) ds->mReleaseReference(ds);
    }
};
using DynamicSystemPtr = std::unique_ptr<NeDynamicSystem, RecordReleaser>;

// A builder the record's callback made.
inline std::unique_ptr<network_engine::DsIrBuilder> irBuilderOf(NeDynamicSystem* ds) {
    return std::unique_ptr<network_engine::DsIrBuilder>(
        static_cast<network_engine::DsIrBuilder*>(ds->mCreateIrBuilder(ds)));
}

// The output record the record's maker of an id made (null for a method without one), freed by
// its kind with the same allocator.
class MethodOutput {
public:
    MethodOutput(NeDynamicSystem* ds, NeDsMethodIdTag id)
        : fId(id), fOutput(ds->mMakeOutput[id](ds, ne_default_allocator())) {}
    ~MethodOutput() {
        if (!fOutput) return;
        NeAllocator* a = ne_default_allocator();
        switch (ne_ds_method_output_kind(fId)) {
            case NE_DS_INT_VECTOR_OUTPUT:
                neu_destroy_int_vector(&fOutput->mInt, a);
                break;
            case NE_DS_BOOL_VECTOR_OUTPUT:
                neu_destroy_bool_vector(&fOutput->mBool, a);
                break;
            case NE_DS_PATTERN_OUTPUT:
                neu_destroy_sparsity_pattern(&fOutput->mPattern, a);
                break;
            default:
                neu_destroy_real_vector(&fOutput->mReal, a);
        }
    }
    MethodOutput(MethodOutput const&) = delete;
    MethodOutput& operator=(MethodOutput const&) = delete;

    NeDsMethodOutput* get() const { return fOutput; }
    // The elements of a vector output.
    std::vector<double> reals() const {
        return std::vector<double>(fOutput->mReal.mX, fOutput->mReal.mX + fOutput->mReal.mN);
    }
    std::vector<int32_t> ints() const {
        return std::vector<int32_t>(fOutput->mInt.mX, fOutput->mInt.mX + fOutput->mInt.mN);
    }
    std::vector<int> bools() const {
        return std::vector<int>(fOutput->mBool.mX, fOutput->mBool.mX + fOutput->mBool.mN);
    }

private:
    NeDsMethodIdTag fId;
    NeDsMethodOutput* fOutput;
};

// A system input over arrays of its own; T holds the time.
struct SystemInputData {
    std::vector<int32_t> q, m;
    std::vector<double> t{0.0}, u, v, x, d;

    NeSystemInput record() {
        auto real = [](std::vector<double>& a) {
            return NeRealVector{static_cast<uint32_t>(a.size()), a.empty() ? nullptr : a.data()};
        };
        auto integer = [](std::vector<int32_t>& a) {
            return NeIntVector{static_cast<uint32_t>(a.size()), a.empty() ? nullptr : a.data()};
        };
        return NeSystemInput{integer(q), integer(m), real(t), real(u), real(v), real(x), real(d)};
    }
};

// The sizes a record asks of its system inputs.
inline SystemInputData inputFor(NeDynamicSystem const& ds) {
    SystemInputData in;
    in.q.assign(ds.mNumMajorModes, 0);
    in.m.assign(ds.mNumModes, 0);
    std::size_t inputs = ne_ds_num_scalar_io(&ds, NE_INPUT_IO_TYPE);
    in.u.assign(inputs, 0.0);
    in.v.assign(inputs, 0.0);
    in.x.assign(ds.mNumVariables, 0.0);
    in.d.assign(ds.mNumDiscreteRealVariables, 0.0);
    return in;
}

// The fields of a method's output record as outputs of a generated function: declare adds
// them with the types and counts the method reports (a REAL or INTEGER or LOGICAL column);
// a field asked for without a declaration becomes a REAL output.
class OutputIrInfo : public network_engine::MethodOutputIrInfo {
public:
    explicit OutputIrInfo(pmir::Function& function) : fFunction(function) {}

    void declare(network_engine::DsIrBuilder const& builder, NeDsMethodIdTag id) {
        struct Fields : network_engine::MethodOutputVisitor {
            explicit Fields(OutputIrInfo& info) : fInfo(info) {}
            void visit(pmu::string const& name, pmu::DataTypeId::Type type,
                       std::size_t count) override {
                fInfo.add(name, pmir::MatrixType(fInfo.fFunction.getContext().getBuiltinType(type),
                                                 pmu::Dimension(count, 1)));
            }
            OutputIrInfo& fInfo;
        } fields(*this);
        builder.visitOutputs(id, fields);
    }

    pmir::Expression getFieldExpression(pmu::string const& name) override {
        requested.push_back(name.str());
        pmir::Scope& outputs = fFunction.getFunctionScope(pmir::FunctionScopeType::OUTPUTS);
        pmir::ScopeItem* item = outputs.lookupGenericScopeItem(name);
        if (!item)
            item = &add(name, fFunction.getContext().getBuiltinType(pmu::DataTypeId::REAL));
        return pmir::Expression(*item);
    }

    std::vector<std::string> requested;

private:
    pmir::Variable& add(pmu::string const& name, pmir::Type const& type) {
        pmir::Scope& outputs = fFunction.getFunctionScope(pmir::FunctionScopeType::OUTPUTS);
        if (auto* known = dynamic_cast<pmir::Variable*>(outputs.lookupGenericScopeItem(name)))
            return *known;
        auto& v = dynamic_cast<pmir::Variable&>(
            outputs.addGenericScopeItem(pmir::ScopeItemType::VARIABLE, name));
        v.setType(type);
        return v;
    }

    pmir::Function& fFunction;
};

}  // namespace netkernel_testsupport

#endif
