// The IR function of each present method of a dynamic system being generated: its inputs (the
// system-input members the system has), its outputs (the method's output fields) and the infos
// through which the kernel writes its body.
#include <memory>
#include <typeinfo>

#include "coreutil/StringUtil.hpp"
#include "ir/Scope.hpp"
#include "nethost/impl/DsCodeGeneration.hpp"
#include "netkernel/eval/DsIrBuilder.hpp"
#include "netkernel/foundation/NameTables.hpp"

namespace network_engine {

namespace {

// Builds the IR function of one method at a time. The signature is made first, from the
// system-input members of nonzero length and the output fields the kernel reports; setting it on
// the function creates the variables, which are then looked up by name and recorded in two info
// objects. The kernel writes the body through these infos and brings in helper functions through
// the importer, which is shared by the methods. Because signature and lookup meet only through
// names, both must form them in the same way.
char const* const kMemberNames[SystemInputArgumentInfo::kNumMembers] = {"Q", "M", "T", "U", "V", "X", "D"};

// The modes are integers, the others reals.
pmu::DataTypeId::Type memberType(uint32_t index) {
    // Relies on Q and M being the first two entries of the name table: indices 0 and 1 are
    // integers, 2 to 6 reals.
    return index < 2 ? pmu::DataTypeId::INTEGER : pmu::DataTypeId::REAL;
}

// The cast is to a reference, so an item of another kind throws std::bad_cast instead of giving
// null.
pmir::Variable& asVariable(pmir::ScopeItem& item) { return dynamic_cast<pmir::Variable&>(item); }

}  // namespace

// ---- Arguments --------------------------------------------------------------------------

MethodArgumentInfo::~MethodArgumentInfo() = default;

SystemInputArgumentInfo::SystemInputArgumentInfo(uint32_t index, uint64_t const (&lengths)[kNumMembers])
    : fIndex(index) {
    for (int i = 0; i < kNumMembers; ++i) fLengths[i] = lengths[i];
}

// The signature, the recording of variables and the callback's argument list each skip unused
// members by this test. They must agree, or the arguments of the generated call would shift
// against the inputs.
bool SystemInputArgumentInfo::isUsed() const { return fLengths[fIndex] != 0; }

pmu::string SystemInputArgumentInfo::getName() const { return pmu::string(kMemberNames[fIndex]); }

pmir::Type* SystemInputArgumentInfo::createIrType(pmir::Context const& context) const {
    return new pmir::MatrixType(context, context.getBuiltinType(memberType(fIndex)),
                                pmu::Dimension(static_cast<unsigned long>(fLengths[fIndex]), 1));
}

int SystemInputArgumentInfo::setIrVariable(SystemInputIrInfoImpl& info, pmir::Variable& variable) const {
    info.setVariable(static_cast<int>(fIndex), &variable);
    return static_cast<int>(fIndex);
}

CG::Expr* SystemInputArgumentInfo::createCallArgument(DsCgTypes const& types, CG::NodeFactory& nodes, CG::Var*,
                                                      CG::Var* in) const {
    CG::TypeFactory& t = types.getTypeFactory();
    CG::Type* element = t.readOnlyType(types.mappedType(memberType(fIndex)));
    // The member is typed void because only its address is needed to step on to mX. For index 5
    // the result reads in->mX.mX, a pointer to read-only doubles; for index 1 it reads in->mM.mX,
    // a pointer to read-only 32-bit integers.
    CG::Expr* member = types.field(nodes, types.load(nodes, in), (pmu::string("m") + kMemberNames[fIndex]).c_str(),
                                   t.voidType());
    CG::Type* pointer = t.pointerType(element);
    return types.value(nodes, types.field(nodes, member, "mX", pointer), pointer);
}

// ---- Output infos -----------------------------------------------------------------------

void MethodOutputIrInfoImpl::record(pmu::string const& field, pmir::Variable* variable) {
    fOutputs.emplace(field, variable);
}

pmir::Expression MethodOutputIrInfoImpl::getFieldExpression(pmu::string const& name) {
    auto it = fOutputs.find(name);
    // A null variable, recorded when the output scope had no variable of the expected name, is
    // treated like a field never recorded.
    if (it == fOutputs.end() || !it->second) return pmir::Expression(fFunction(name));
    return pmir::Expression(*it->second);
}

SystemInputIrInfoImpl::SystemInputIrInfoImpl(pmir::Function& function, IrFunctionImporter& importer)
    : fFunction(function), fImporter(importer), fData(data_manager::DataIrInfo::create(function)), fMembers{} {}

SystemInputIrInfoImpl::~SystemInputIrInfoImpl() { delete fData; }

pmir::Function& SystemInputIrInfoImpl::importFunction(pmir::Function const& function) {
    return fImporter.importFunction(function);
}

pmir::Expression SystemInputIrInfoImpl::getInputFieldExpression(int field) {
    // An index outside 0 to 6 has no name, so its number is used for the lookup: 9 asks for "9",
    // while 4 without an input asks for "V".
    if (field < 0 || field >= SystemInputArgumentInfo::kNumMembers || !fMembers[field])
        return pmir::Expression(fFunction(field >= 0 && field < SystemInputArgumentInfo::kNumMembers
                                              ? pmu::string(kMemberNames[field])
                                              : pmu::string(std::to_string(field).c_str())));
    return pmir::Expression(*fMembers[field]);
}

data_manager::DataIrInfo& SystemInputIrInfoImpl::getDataIrInfo() { return *fData; }

void SetupOutputVisitor::visit(pmu::string const& name, pmu::DataTypeId::Type type, std::size_t count) {
    pmir::Context const& context = fSignature.getContext();
    pmir::MatrixType matrix(context, context.getBuiltinType(type), pmu::Dimension(count, 1));
    // The output is a column of count elements, also when count is 0, so the field keeps its
    // position among the outputs.
    fSignature.addOutput(DynamicSystemCodeGenerator::outputName(fLowerName, name)).setType(matrix);
}

void SetupOutputIrVisitor::visit(pmu::string const& name, pmu::DataTypeId::Type, std::size_t) {
    // The variable is found by the name SetupOutputVisitor gave it but recorded under the plain
    // field name, which is what the kernel asks for.
    pmir::ScopeItem* item = fOutputs.lookupGenericScopeItem(DynamicSystemCodeGenerator::outputName(fLowerName, name));
    fInfo.record(name, dynamic_cast<pmir::Variable*>(item));
}

// ---- The importer and the method functions ----------------------------------------------

pmir::Function& IrFunctionImporter::importFunction(pmir::Function const& function) {
    // Copies are kept by the serial of the source function, so a helper used by several methods is
    // copied into the module once and later requests get the same copy.
    auto it = fCopies.find(function.getSerial());
    if (it != fCopies.end()) return *it->second;
    pmir::Function& copy = dynamic_cast<pmir::Function&>(fScope.copyGenericItemIn(function));
    // The copy is the module's own: once the method functions take in its body, nothing is
    // left of it in the module.
    copy.setExported(false);
    fCopies.emplace(function.getSerial(), &copy);
    return copy;
}

pmu::string DynamicSystemCodeGenerator::outputName(pmu::string const& lowerName, pmu::string const& field) {
    // Drops one leading "m". For the method "f", mX gives "f_out" and mXp gives "f_xp_out".
    pmu::string g = !field.empty() && field[0] == 'm' ? pmu::string(field.substr(1)) : field;
    // Only the field mX itself is the method's own output; mXp and the like keep their
    // names, so that two fields never meet in one name.
    return pmu::lower(g == "X" ? lowerName + "_out" : lowerName + "_" + g + "_out");
}

pmir::Function& DynamicSystemCodeGenerator::createMethodFunction(NeDsMethodIdTag id, pmir::Module& module,
                                                                 IrFunctionImporter& importer) {
    pmir::Context const& context = module.getContext();
    pmu::string const& lower = DynamicSystemMethodName::get()->getLowerName(id);
    pmir::FunctionSignature signature(context);
    for (SystemInputArgumentInfo const* argument : fArguments) {
        if (!argument->isUsed()) continue;
        // createIrType hands over a new type, which this pointer frees at the end of each round.
        std::unique_ptr<pmir::Type> type(argument->createIrType(context));
        signature.addInput(argument->getName()).setType(*type);
    }
    SetupOutputVisitor outputs(signature, lower);
    fIrBuilder->visitOutputs(id, outputs);

    pmir::Scope& scope = module.getModuleScope();
    auto& function = dynamic_cast<pmir::Function&>(
        scope.addGenericScopeItem(pmir::ScopeItemType::FUNCTION, scope.makeUniqueName("s_" + lower)));
    // The inputs and outputs looked up below come from this signature, so it must be set before
    // either scope is searched.
    function.setSignature(signature);
    function.setExported(true);

    SystemInputIrInfoImpl target(function, importer);
    pmir::Scope& inputs = function.getFunctionScope(pmir::FunctionScopeType::INPUTS);
    for (SystemInputArgumentInfo const* argument : fArguments) {
        if (!argument->isUsed()) continue;
        if (pmir::ScopeItem* item = inputs.lookupGenericScopeItem(argument->getName()))
            argument->setIrVariable(target, asVariable(*item));
    }
    MethodOutputIrInfoImpl info(function);
    SetupOutputIrVisitor fields(function.getFunctionScope(pmir::FunctionScopeType::OUTPUTS), info, lower);
    // Second walk over the same output fields: the first declared them, this one finds their
    // variables. It has to finish before emitIr, which reaches the outputs through info.
    fIrBuilder->visitOutputs(id, fields);
    fIrBuilder->emitIr(id, target, info);
    return function;
}

}  // namespace network_engine
