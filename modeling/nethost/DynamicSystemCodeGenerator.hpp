// C module generation of a dynamic system: a stand-alone C source and header whose exported
// create function builds, without the network engine, an NeDynamicSystem record with the same
// sizes, inputs and outputs, methods and data tables as the compiled system it was made from.
//
// The kernel writes each present method as an IR function of a module; the module is lowered
// into the code-generation IR, where every method gets its callback (which calls the method's
// lowered function, inlined), its output maker and the administration functions; the create
// function copies what the live system knows at generation time. The module includes ne_ds.h
// and links the support library of generated modules (libnedsrt, dsrt/ beside this generator)
// when it has custom equations.
#ifndef NETWORK_ENGINE_DYNAMICSYSTEMCODEGENERATOR_HPP
#define NETWORK_ENGINE_DYNAMICSYSTEMCODEGENERATOR_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "nethost/NetHostExport.hpp"

namespace pmir {
class Function;
class Module;
class Scope;
}  // namespace pmir

namespace network_engine {

class CgParams;
class DsIrBuilder;
class SystemInputArgumentInfo;

// The module's copies of functions of other modules that method IR calls, one per function
// (by serial number), however many methods call it.
class NETHOST_EXPORT IrFunctionImporter : public pmu::AllocatorBase {
public:
    explicit IrFunctionImporter(pmir::Scope& moduleScope) : fScope(moduleScope) {}
    // The copy made on the first request; a copy that is no function is a std::bad_cast.
    pmir::Function& importFunction(pmir::Function const& function);

private:
    pmir::Scope& fScope;
    pmu::map<unsigned long, pmir::Function*> fCopies;
};

class NETHOST_EXPORT DynamicSystemCodeGenerator : public pmu::AllocatorBase {
public:
    // Takes the IR builder of the system's callback (none when the system has no callback or
    // the callback gives none). The system and the parameters must outlive the generator.
    DynamicSystemCodeGenerator(NeDynamicSystem* system, CgParams const* parameters);
    ~DynamicSystemCodeGenerator();
    DynamicSystemCodeGenerator(DynamicSystemCodeGenerator const&) = delete;
    DynamicSystemCodeGenerator& operator=(DynamicSystemCodeGenerator const&) = delete;

    // Writes <Directory>/<ModuleName>.c and .h, then hands both names and the comment header
    // to the host's "ne_postprocesscg". Refused before anything is made: a system without IR
    // builder ("network_engine:system:NoIrBuilder"). A ModuleName the IR does not take as an
    // identifier fails with the IR's scope error and nothing is written; a module the emitter
    // could not write is "network_engine:system:ModuleNotWritten" (module, folder). Host errors
    // of the post-processing pass through, the files written. Whatever happens, everything made
    // is released and no custom-equation data manager is left current. An empty Directory is
    // the working folder.
    void generate();

    // The IR function s_<lower name> (made unique) of the present method in the module:
    // inputs the used system-input members, outputs the method's output fields, exported, its
    // body written by the kernel.
    pmir::Function& createMethodFunction(NeDsMethodIdTag id, pmir::Module& module,
                                         IrFunctionImporter& importer);

    // The name of the IR output of a method's output field: the lower-case method name, then
    // "_" and the field name without its leading "m" (unless that is "X"), then "_out", all
    // lower-case: (y, mX) y_out, (dxf_p, mJc) dxf_p_jc_out, (f, mXp) f_xp_out.
    static pmu::string outputName(pmu::string const& lowerName, pmu::string const& field);

private:
    DsIrBuilder* fIrBuilder;  // owned
    NeDynamicSystem* fSystem;
    CgParams const* fParameters;
    pmu::vector<SystemInputArgumentInfo*> fArguments;  // owned, Q M T U V X D
};

using DynamicSystemModuleGenerator = DynamicSystemCodeGenerator;

}  // namespace network_engine

#endif
