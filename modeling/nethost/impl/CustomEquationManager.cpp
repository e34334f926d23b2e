// The custom equation manager: the table of run-time blocks, the lookup of a declaration's
// block and the binding of an element's equation group to it.
#include "nethost/CustomEquationManager.hpp"

#include <string>

#include "datamgr/Value.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netsolver/netrtl/NeRtlBlocks.h"
#include "nethost/CustomEquationMethodCall.hpp"
#include "nethost/KqContext.hpp"

namespace network_engine {

namespace {

template <class N>
pmu::string text(N n) {
    return pmu::string(std::to_string(n));
}

// The parameter values a block is set up with, in the declaration's order, with their names
// and the element they belong to.
struct BlockParameters {
    Context const& context;
    pmu::string const& block;
    pmu::string const element;
    pmu::vector<pmu::string> const& names;
    pmu::vector<data_manager::Value const*> const& values;

    unsigned long count(std::size_t k) const { return values[k]->getDimension().getNumElements(); }
    void refuse(std::size_t k, pmu::string const& needed) const {
        context.error("network_engine:custom_equation:TableSizeMismatch", block, element, needed, names[k]);
    }
    void require(std::size_t k, unsigned long needed) const {
        if (count(k) != needed) refuse(k, text(needed));
    }
    // A breakpoint list: two or more.
    unsigned long breakpoints(std::size_t k) const {
        if (count(k) < 2) refuse(k, "2 or more");
        return count(k);
    }
    // A method code: one number.
    double code(std::size_t k) const {
        require(k, 1);
        return *static_cast<double const*>(values[k]->getGenericValue());
    }
};

// The lookups read their tables by the breakpoint counts, so every table the chosen method
// reads must hold exactly as many values as the counts call for.
void checkLookup1d(BlockParameters const& p) {
    unsigned long const n = p.breakpoints(0);
    p.require(1, n);
    double const interpolation = p.code(2);
    p.code(3);
    if (interpolation == 2.0) p.require(4, 4 * (n - 1));
    if (interpolation == 3.0) p.require(5, n);
}

void checkLookup2d(BlockParameters const& p) {
    unsigned long const nx = p.breakpoints(0);
    unsigned long const cells = nx * p.breakpoints(1);
    p.require(2, cells);
    double const interpolation = p.code(3);
    p.code(4);
    if (interpolation == 2.0)
        for (std::size_t k : {6, 7, 8}) p.require(k, cells);
    if (interpolation == 3.0) p.require(9, cells);
}

// The check of the tables of a block that reads its parameters by the sizes of others, or
// null.
void (*tableCheckOf(NeRtlEqInfo const* descriptor))(BlockParameters const&) {
    if (descriptor == nertl_ps_1d_tlu()) return &checkLookup1d;
    if (descriptor == nertl_ps_2d_tlu()) return &checkLookup2d;
    return nullptr;
}

// A block's C functions index their value array and write their per-input outputs by the
// positions of the run-time library's documentation, so a group must have exactly that many
// inputs; the set-up reads that many parameter values.
struct BlockRow {
    char const* name;
    NeRtlEqInfo const* (*descriptor)();
    std::size_t numInputs;
    std::size_t numParameters;
};

BlockRow const kBlockRows[] = {
    {"bouncing_mass", &nertl_bouncing_mass, 4, 4},
    {"elm_2_pos", &nertl_elm_2_pos, 9, 4},
    {"integrator", &nertl_integrator, 6, 0},
    {"ps_1d_tlu", &nertl_ps_1d_tlu, 2, 6},
    {"ps_2d_tlu", &nertl_ps_2d_tlu, 3, 10},
    {"triggered_delay", &nertl_triggered_delay, 5, 0},
};
std::size_t const kNumBlocks = sizeof kBlockRows / sizeof kBlockRows[0];

// The block table with its descriptors, filled once by the first manager of the process; the
// terminator row has a null name.
CustomEquationManager::Block const* blockTable() {
    static CustomEquationManager::Block rows[kNumBlocks + 1] = {};
    static bool const filled = [] {
        for (std::size_t k = 0; k < kNumBlocks; ++k)
            rows[k] = {kBlockRows[k].name, kBlockRows[k].descriptor(), kBlockRows[k].numInputs,
                       kBlockRows[k].numParameters};
        return true;
    }();
    (void)filled;
    return rows;
}

CustomEquationManager::Block const& findBlock(pmu::string const& name) {
    CustomEquationManager::Block const* row = blockTable();
    while (row->name && name != row->name) ++row;
    if (!row->name)
        get_kq_context()->error("network_engine:custom_equation:UnresolvedEquation", name, "", "", "");
    return *row;
}

// The element's parameter values by the declared names, in order; the values are not copied:
// the list points into the element's parameter data.
class SetupEquationDataVisitor : public CustomEquationParameterVisitor {
public:
    SetupEquationDataVisitor(LibraryElementBuilder& builder, pmu::string const& block,
                             std::size_t numRead)
        : fBuilder(builder), fBlock(block), fNumRead(numRead) {}

    void visit(pmu::string const& name) override {
        data_manager::Value const* value = fBuilder.getParameter(name);
        Context const& context = fBuilder.getContext();
        if (!value)
            context.error("network_engine:custom_equation:UnresolvedParameter", name, "", "", "");
        // The block reads its parameters as doubles.
        if (values.size() < fNumRead && value->getDataType() != pmu::DataTypeId::REAL)
            context.error("network_engine:custom_equation:NonRealParameter", fBlock, name, "", "");
        values.push_back(value);
        names.push_back(name);
    }

    pmu::vector<data_manager::Value const*> values;
    pmu::vector<pmu::string> names;

private:
    LibraryElementBuilder& fBuilder;
    pmu::string const& fBlock;
    std::size_t fNumRead;
};

// The elements the declared inputs name, in order.
class SetupEquationInputsVisitor : public CustomEquationInputVisitor {
public:
    SetupEquationInputsVisitor(LibraryElementBuilder& builder, pmu::string const& block)
        : fBuilder(builder), fBlock(block) {}

    void visitTime() override { elements.push_back(fBuilder.getTime()->getElement(0)); }
    void visitVariable(pmu::string const& name, int64_t index) override {
        SolverVariable* variable = fBuilder.getVariable(name);
        Context const& context = fBuilder.getContext();
        if (!variable)
            context.error("network_engine:custom_equation:UnresolvedVariable", name, "", "", "");
        unsigned long const count = variable->getDimension().getNumElements();
        if (index < 0 || static_cast<unsigned long long>(index) >= count) {
            // Counted from 1, as the host numbers elements.
            pmu::string const number = index < 0 ? text(index + 1) : text(static_cast<uint64_t>(index) + 1);
            context.error("network_engine:custom_equation:ElementIndexOutOfRange", fBlock, name, number,
                          text(count));
        }
        elements.push_back(variable->getElement(static_cast<std::size_t>(index)));
    }

    pmu::vector<VariableElement const*> elements;

private:
    LibraryElementBuilder& fBuilder;
    pmu::string const& fBlock;
};

// Entries of the block's descriptor that the group's inputs must hold.
void checkDescriptor(Context const& context, pmu::string const& block, NeRtlEqInfo const& info,
                     std::size_t numInputs) {
    // The entry points exist for equations 0, 1 and 2 only.
    if (info.mNumEquations > 3)
        context.error("network_engine:custom_equation:TooManyEquations", block,
                      text(info.mNumEquations), "", "");
    auto refuseIndex = [&](auto index) {
        context.error("network_engine:custom_equation:InputIndexOutOfRange", block, text(index),
                      text(numInputs), "");
    };
    for (uint64_t e = 0; e < info.mNumEquations; ++e) {
        int64_t const m = info.mEquations[e].mMassIndex;
        if (m != -1 && (m < 0 || static_cast<uint64_t>(m) >= numInputs)) refuseIndex(m);
    }
    for (uint64_t k = 0; k < info.mNumReinit; ++k)
        if (info.mReinitIndices[k] >= numInputs)
            refuseIndex(info.mReinitIndices[k]);
}

EquationManager* create_custom_equation_manager(CustomEquationInfo const& info) {
    return new CustomEquationManager(info);
}

bool const gCustomManagerRegistered =
    register_custom_equation_manager_factory(&create_custom_equation_manager);

}  // namespace

CustomEquationManager::CustomEquationManager(CustomEquationInfo const& info)
    : CustomEquationManager(info, findBlock(info.getName())) {}

CustomEquationManager::CustomEquationManager(CustomEquationInfo const& info, Block const& block)
    : mInfo(new CustomEquationInfo(info)),
      mIrBuilder(new CustomEquationGroupIrBuilder(*mInfo, block.descriptor)),
      mRtlInfo(block.descriptor),
      mNumBlockInputs(block.numInputs),
      mNumBlockParameters(block.numParameters) {}

CustomEquationManager::~CustomEquationManager() {
    delete mIrBuilder;
    delete mInfo;
}

pmu::string const& CustomEquationManager::getName() const {
    static pmu::string const empty;
    return empty;
}

EquationGroup* CustomEquationManager::setupEquations(LibraryElementBuilder& builder) {
    Context const& context = builder.getContext();
    pmu::string const& block = mInfo->getName();

    std::size_t const numInputs = mInfo->getNumInputs();
    if (numInputs != mNumBlockInputs)
        context.error("network_engine:custom_equation:WrongNumberOfInputs", block, text(numInputs),
                      text(mNumBlockInputs), "");
    checkDescriptor(context, block, *mRtlInfo, numInputs);
    if (mInfo->getNumParameters() < mNumBlockParameters)
        context.error("network_engine:custom_equation:TooFewParameters", block,
                      text(mInfo->getNumParameters()), text(mNumBlockParameters), "");

    SetupEquationDataVisitor data(builder, block, mNumBlockParameters);
    mInfo->visitParameters(data);
    if (auto check = tableCheckOf(mRtlInfo))
        check(BlockParameters{context, block, builder.getElement().getPath(), data.names, data.values});
    SetupEquationInputsVisitor elements(builder, block);
    mInfo->visitInputs(elements);

    EquationGroup* group = builder.addEquationGroup();
    for (VariableElement const* element : elements.elements) group->addInput(element);

    auto* setup = new CustomEquationGroupSetup(mRtlInfo, data.values);
    group->setSetup(setup);
    group->attachGenericAuxilliaryData(new GenericAuxilliaryData<CustomEquationGroupSetup>(setup));

    for (int id = 0; id < NE_EQ_GROUP_NUM_METHODS; ++id) {
        auto const tag = static_cast<NeEqGroupMethodIdTag>(id);
        if (!mRtlInfo->mGroupMethods[id] || mRtlInfo->mGroupMethodSizes[id] == 0) continue;
        group->setMethodSize(tag, mRtlInfo->mGroupMethodSizes[id]);
        group->setMethod(tag, rtl_group_method_entry(tag));
    }
    for (uint64_t e = 0; e < mRtlInfo->mNumEquations; ++e) {
        NeRtlEqEntry const& entry = mRtlInfo->mEquations[e];
        Equation& equation = group->addEquation();
        // -1 (none) becomes all ones, which the kernel stores as no differential input.
        equation.setDifferentialInput(static_cast<std::size_t>(entry.mMassIndex));
        for (int j = 0; j < NE_EQ_NUM_METHODS; ++j)
            if (entry.mMethods[j])
                equation.setMethod(static_cast<NeEqMethodIdTag>(j),
                                   rtl_equation_method_entry(static_cast<NeEqMethodIdTag>(j), e));
    }
    for (uint64_t k = 0; k < mRtlInfo->mNumReinit; ++k)
        group->addReinitializableInput(mRtlInfo->mReinitIndices[k]);
    group->setIrBuilder(mIrBuilder);
    return group;
}

}  // namespace network_engine
