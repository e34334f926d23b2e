// The IR of an element whose equations are written in the host language: the element's equation
// function run once, symbolically, through the equation language; the structure of its equations
// checked; and one exported IR function per method the engine needs, in one module.
#ifndef NETWORK_ENGINE_KQIRSOURCE_HPP
#define NETWORK_ENGINE_KQIRSOURCE_HPP

#include <cstddef>
#include <cstdint>
#include <memory>

#include "corvex/cx.h"
#include "eqlang/HostInterfaces.hpp"
#include "ir/Context.hpp"
#include "nethost/EquationModule.hpp"
#include "nethost/FunctionArgumentList.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class LibraryElementBuilder;

// The binding of an emission into one method function: the time and the modes are the
// function's arguments of those names.
class NETHOST_EXPORT NeIrInfo : public equation_language::IrInfo {
public:
    NeIrInfo(FunctionArgumentList const& arguments, pmir::Function& function, bool modesSupplied)
        : fArguments(arguments), fFunction(function), fModesSupplied(modesSupplied) {}
    pmir::Function& getFunction() const override { return fFunction; }
    bool isModeSupplied(unsigned long) const override { return fModesSupplied; }
    pmir::Expression getModeIr(unsigned long index) const override;
    pmir::Expression getTimeIr() const override;
    void reserved() const override {}

private:
    FunctionArgumentList const& fArguments;
    pmir::Function& fFunction;
    bool fModesSupplied;
};

class NETHOST_EXPORT KqIrSource : public IrSource {
public:
    // Evaluates the equation function (a host function handle or name) on the element's
    // arguments and builds the module of that name. Refused with four empty arguments, all ids
    // "network_engine:code_generation:...": another number of equations on some path
    // ("InconsistentNumberOfEquations"), the derivative of one input in two equations
    // ("MultipleDerivativeAppearances"), two derivatives in one equation
    // ("MultipleDifferentialVariables"), a derivative present on some paths only
    // ("VariableDifferentialStructure"). Errors of the host function propagate.
    KqIrSource(LibraryElementBuilder& builder, pmu::string const& moduleName, cxArray const* equationFunction);
    ~KqIrSource() override;
    KqIrSource(KqIrSource const&) = delete;
    KqIrSource& operator=(KqIrSource const&) = delete;

    pmir::Module const& getModule() const override { return *fModule; }
    FunctionArgumentList const& getArguments() const override { return *fArguments; }
    pmir::Function const* getGroupMethod(int id) const override;
    std::size_t getGroupMethodSize(int id) const override;
    std::size_t getNumEquations() const override { return fEquations.size(); }
    pmir::Function const* getParamMethod(int id, std::size_t equation) const override;
    pmir::Function const* getMethod(int id, std::size_t equation) const override;
    std::size_t getDiffInput(std::size_t equation) const override;

private:
    struct EquationRecord {
        int64_t diffInput = -1;
        pmir::Function* paramMethods[1] = {};
        pmir::Function* methods[9] = {};
    };

    std::unique_ptr<pmir::Context> fContext;
    std::unique_ptr<FunctionArgumentList> fArguments;
    pmir::Module* fModule;
    pmir::Function* fGroupMethods[4];
    std::size_t fGroupMethodSizes[4];
    pmu::vector<EquationRecord> fEquations;
};

}  // namespace network_engine

#endif
