// The host-language equation manager, its IR builder and its registration.
#include "nethost/KqEquationManager.hpp"

#include <sys/stat.h>

#include <memory>
#include <string>

#include "coreutil/Exception.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/CxCleaner.hpp"
#include "ir/Expression.hpp"
#include "ircodegen/Cg.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "nethost/EquationModule.hpp"
#include "nethost/KqContext.hpp"

namespace network_engine {

namespace {

// feval(the private function, the info's host object) with nlhs outputs, which the cleaner
// frees.
void callPrivate(cxArray* handle, LibraryItemInfo& info, int nlhs, cxArray** out, pmc::CxCleaner& cleaner) {
    // The host object's array is made through the cleaner, while the handle remains the caller's;
    // it sits in a static and is used again by later calls.
    cxArray* in[2] = {handle, cleaner.obiToArray(*info.getObi())};
    // Nulled first, so that an output the host leaves unset reads as null, which isModuleCurrent
    // checks for.
    for (int k = 0; k < nlhs; ++k) out[k] = nullptr;
    pmc::call_corvex(static_cast<unsigned long>(nlhs), out, 2, in, "feval");
    // The outputs live as long as the caller's cleaner, so a caller has to convert what it needs
    // before that cleaner goes out of scope.
    for (int k = 0; k < nlhs; ++k) cleaner.addCxArray(out[k]);
}

bool isModuleCurrent(LibraryItemInfo& info) {
    // The handle is looked up on the first call and kept; a lookup that throws is repeated by the
    // next call, as the static is then still uninitialised.
    static cxArray* const function = get_private_function("ne_ismodulecurrent");
    pmc::CxCleaner cleaner;
    cxArray* current = nullptr;
    callPrivate(function, info, 1, &current, cleaner);
    // A missing output, or one that is not a logical scalar true, counts as out of date and so
    // leads to a rebuild.
    return current && cxIsLogicalScalarTrue(current);
}

void modulePath(LibraryItemInfo& info, pmu::string& location, pmu::string& name) {
    static cxArray* const function = get_private_function("ne_getmodulepath");
    pmc::CxCleaner cleaner;
    cxArray* out[2];
    callPrivate(function, info, 2, out, cleaner);
    // Output 0 is the location and output 1 the module name; both become strings of the caller
    // while the cleaner still holds the arrays.
    location = pmc::cxarray_to_string(out[0]);
    name = pmc::cxarray_to_string(out[1]);
}

void buildModule(LibraryItemInfo& info) {
    static cxArray* const function = get_private_function("ne_buildmodule");
    pmc::CxCleaner cleaner;
    // With a count of 0 neither loop in callPrivate touches the output pointer, so null is allowed
    // here.
    callPrivate(function, info, 0, nullptr, cleaner);
}

struct CgContextDeleter {
    void operator()(CG_Ctx* ctx) const { cg_ctx_destroy(ctx); }
};

// <location><module>.c and .h of the source's module.
void emitModule(KqIrSource const& source, pmu::string const& location) {
    // Held by a smart pointer because the emission below may throw; the scope is generated in this
    // context and must be used before it is destroyed.
    std::unique_ptr<CG_Ctx, CgContextDeleter> ctx(pmir::Cg::createCgContext(source.getContext()));
    CG::Scope* scope = EquationModuleGenerator(source).generate(*ctx);
    cg_scope_core2classic(scope);
    // Any non-zero result is a failure; the error names the module and the place it was to be
    // written to.
    if (cg_c_emit_module(scope, location.c_str(), false) != 0)
        throw pmu::MessageException("network_engine:kq_equation_manager:EmissionFailed",
                                    source.getModule().getName(), location, "", "");
}

bool isFile(pmu::string const& path) {
    struct stat info;
    // True for whatever stat finds, a directory included; an empty path is ruled out without
    // asking the system. The result picks between two error texts in the constructor.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// The name of the schema whose info record this is, in the builder's superclass chain; empty
// when none of them has it.
pmu::string schemaNameOf(LibraryElementBuilder& builder, LibraryItemInfo const& info) {
    // An element of another type makes the cast null, so the loop does not run and the name is
    // empty.
    auto const* element = dynamic_cast<LibraryElement const*>(&builder.getElement());
    for (unsigned long level = 0; element; ++level) {
        ElementSchema const* schema = element->getSchema(level);
        if (!schema) break;
        // Compares the addresses of the info records, not names. If the record belongs to the
        // schema at level 1, level 0 fails the test and level 1 gives the name.
        if (get_library_item_info(*schema) == &info) return schema->getName();
    }
    return pmu::string();
}

EquationManager* createKqEquationManager(LibraryItemInfo& info, LibraryElementBuilder& builder,
                                         cxArray const* equationFunction) {
    // The caller receives the new manager as a plain pointer and with it the duty to delete it.
    return new KqEquationManager(info, builder, equationFunction);
}

// Registration happens as a side effect of initialising this constant, when the library loads;
// nothing has to call it.
bool const gRegistered = register_kq_equation_manager_factory(&createKqEquationManager);

}  // namespace

KqEquationManager::KqEquationManager(LibraryItemInfo& info, LibraryElementBuilder& builder,
                                     cxArray const* equationFunction)
    : fInfo(info), fLibrary(nullptr), fSource(nullptr), fIrBuilder(nullptr), fBuilt(false) {
    (void)gRegistered;
    // Asked once and before anything is written, so emission and build follow the same answer.
    bool const stale = !isModuleCurrent(info);
    pmu::string location, name;
    modulePath(info, location, name);
    // Made even when the module is current, because the IR builder serves its method functions
    // later. The structure checks in its constructor also run before a file is written, so a
    // refused equation leaves the module's files alone.
    std::unique_ptr<KqIrSource> source(new KqIrSource(builder, name, equationFunction));
    if (stale) {
        // The C files are written before the host's build function runs; fBuilt is set only if
        // both steps come through without an exception.
        emitModule(*source, location);
        buildModule(info);
        fBuilt = true;
    }
    // The path is the host's, and the host may write it: only a library where this manager has
    // it built is loaded and run.
    pmu::string const library = info.getGeneratedEqnLib();
    if (!is_library_in_folder(library, location)) {
        // Tells two failures apart: a path that exists but lies elsewhere is reported with both
        // paths, a path that leads to nothing as a library that could not be loaded.
        if (isFile(library))
            throw pmu::MessageException("network_engine:kq_equation_manager:LibraryOutsideModuleFolder", library,
                                        location, "", "");
        throw pmu::MessageException("network_engine:library_equation_manager:UnableToLoadLibrary", "", "", "", "");
    }
    // Source and library stay in smart pointers until the last allocation is done. The destructor
    // does not run when a constructor throws, so raw members set earlier would leak.
    std::unique_ptr<LibraryEquationManager> loaded(new LibraryEquationManager(library));
    fIrBuilder = new KqEquationGroupIrBuilder(*this);
    fSource = source.release();
    fLibrary = loaded.release();
}

KqEquationManager::~KqEquationManager() {
    delete fLibrary;
    delete fSource;
    delete fIrBuilder;
}

EquationGroup* KqEquationManager::setupEquations(LibraryElementBuilder& builder) {
    EquationGroup* group = fLibrary->setupEquations(builder);
    // The library gave no group. The message carries the library's name and that of the schema,
    // which is empty when the builder's chain does not contain fInfo.
    if (!group)
        throw pmu::MessageException("network_engine:kq_equation_manager:NoSetupFunction", fLibrary->getName(),
                                    schemaNameOf(builder, fInfo), "", "");
    // The group receives a pointer to a builder that this manager deletes, so IR may be requested
    // from the group only while the manager lives.
    group->setIrBuilder(fIrBuilder);
    return group;
}

pmu::string const& KqEquationManager::getName() const { return fLibrary->getName(); }

// ---- the IR builder

KqEquationGroupIrBuilder::~KqEquationGroupIrBuilder() = default;

pmir::Expression KqEquationGroupIrBuilder::call(pmir::Function const* function, int id, long equation,
                                                EquationGroupIrInfo& info) const {
    // A null function is what KqIrSource returns for an id without a method, for a row outside its
    // range and for a method with no values to compute.
    if (!function)
        throw pmu::MessageException("network_engine:kq_equation_manager:NoMethodFunction",
                                    pmu::string(std::to_string(id)), pmu::string(std::to_string(equation)), "", "");
    // The call is built on what the import returns, not on the source module's own function, so
    // that caller and callee belong together.
    pmir::Function* callee = info.importFunction(*function);
    pmir::FunctionCallBuilder builder(*callee);
    // The same argument list declared the function's inputs in KqIrSource, which keeps the
    // arguments of the call in step with them.
    fManager.getSource().getArguments().addIrArguments(info, builder);
    return builder.getExpression();
}

pmir::Expression KqEquationGroupIrBuilder::getEquationMethodIr(std::size_t indexInGroup, NeEqMethodIdTag id,
                                                               EquationGroupIrInfo& info) {
    return call(fManager.getSource().getMethod(id, indexInGroup), id, static_cast<long>(indexInGroup), info);
}

pmir::Expression KqEquationGroupIrBuilder::getGroupMethodIr(NeEqGroupMethodIdTag id, EquationGroupIrInfo& info) {
    // Group methods belong to no single equation; -1 takes the equation's place and shows up as
    // "-1" in the error text.
    return call(fManager.getSource().getGroupMethod(id), id, -1, info);
}

}  // namespace network_engine
