// Lowering of expression-IR modules into the host's code-generation IR: the driver, the fixed
// pass pipelines, constant renaming, the pool owner of the passes and the pass that voids
// unread inputs.
#ifndef PMIR_IRCODEGEN_CG_HPP
#define PMIR_IRCODEGEN_CG_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cg.hpp"
#include "ircodegen/IrCodegenExport.hpp"

namespace pmir {

class Context;
class Module;

// Owns one memory pool of a code-generation context for the length of one operation.
class IRCODEGEN_EXPORT MemPoolManager : public pmu::AllocatorBase {
public:
    explicit MemPoolManager(CG_Ctx& ctx);
    ~MemPoolManager();
    CG_Ctx& getContext() const { return fCtx; }
    CG_Pool* getPool() const { return fPool; }

private:
    MemPoolManager(MemPoolManager const&) = delete;
    MemPoolManager& operator=(MemPoolManager const&) = delete;
    CG_Ctx& fCtx;
    CG_Pool* fPool;
};

class IRCODEGEN_EXPORT Cg {
public:
    // A new code-generation context whose memory, printing, fatal errors and assertions go
    // through the foundation library; the caller destroys it with cg_ctx_destroy.
    static CG_Ctx* createCgContext(Context const& context);
    // Lowers a whole module (with sanity checks) into a new scope of the context's global
    // scope.
    static CG::Scope* convertModule(CG_Ctx& ctx, Module const& module);
    // bool, double, signed and unsigned 32-bit integers and string for LOGICAL, REAL,
    // INTEGER, UINTEGER and STRING.
    static CG::Type* mapType(CG::TypeFactory& types, pmu::DataTypeId::Type type);
    // Default types for every node; with check set, the sanity checker of lowered modules.
    static void typePropagate(CG::Scope& scope, bool check);
    // The pipeline run on an assembled module before emission (6 steps).
    static void xform(CG::Scope& scope);
    // The pipeline run on a freshly lowered module (26 steps).
    static void postBuildXform(CG::Scope& scope);
    // Renames constants of the scope, and the constants the functions' graphs refer to,
    // whose names are keys of the map.
    static void remapConsts(CG::Scope& scope, pmu::map<pmu::string, pmu::string> const& names);
    static void remapConsts(CG::Fcn& fcn, pmu::map<pmu::string, pmu::string> const& names,
                            MemPoolManager& pool);

    // The library's own passes of the pipelines, on the function constants of the scope.
    // Inlines every call, then every call with several outputs.
    static void inlineCalls(CG::Scope& scope);
    // Removes named constants without export bits that no graph refers to.
    static void removeUnreferencedConstants(CG::Scope& scope);
    // Outputs become trailing pointer inputs; matrix inputs and outputs become pointers to
    // their elements (read-only for inputs).
    static void passOutputsByPointer(CG::Scope& scope);
    // Names temporaries "t..." and makes every local's name unique in its function; a name
    // the module defines or refers to at file scope, or that C reserves, is never a variable's,
    // and no made name equals another name of the module (cg_c_name_reserved).
    static void nameLocals(CG::Scope& scope);
    // The same for a module that gained functions after its pipeline: a variable whose name is
    // free keeps it, digits and all; the others are named as nameLocals names them.
    static void renameClashes(CG::Scope& scope);
};

// Makes every input that the function never reads a statement "(void) input;".
class IRCODEGEN_EXPORT VoidUnusedInputVariables {
public:
    static void process(CG::Scope& scope);
    static void process(CG::Fcn& fcn, MemPoolManager& pool);
};

}  // namespace pmir

#endif
