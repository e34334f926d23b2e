// The equation manager of an element schema whose equations are written in the host language:
// the element's equation function turned into an IR module, generated as the C source of the
// schema's compiled equation library and built by the host when the library is not current,
// the library loaded, and the IR builder through which the dynamic system's IR calls the
// module's method functions. Registered with the element schemas' client data when the
// library loads.
#ifndef NETWORK_ENGINE_KQEQUATIONMANAGER_HPP
#define NETWORK_ENGINE_KQEQUATIONMANAGER_HPP

#include <cstddef>

#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "netkernel/system/Equation.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/KqIrSource.hpp"
#include "nethost/LibraryEquationManager.hpp"
#include "nethost/LibraryItemInfo.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class KqEquationManager;

// Calls of the IR source's method functions with the element's arguments.
class NETHOST_EXPORT KqEquationGroupIrBuilder : public EquationGroupIrBuilder {
public:
    // The manager owns the builder.
    explicit KqEquationGroupIrBuilder(KqEquationManager const& manager) : fManager(manager) {}
    ~KqEquationGroupIrBuilder() override;
    // A method the source has no function for:
    // "network_engine:kq_equation_manager:NoMethodFunction" (the method's id, the equation).
    pmir::Expression getEquationMethodIr(std::size_t indexInGroup, NeEqMethodIdTag id,
                                         EquationGroupIrInfo& info) override;
    pmir::Expression getGroupMethodIr(NeEqGroupMethodIdTag id, EquationGroupIrInfo& info) override;

private:
    pmir::Expression call(pmir::Function const* function, int id, long equation, EquationGroupIrInfo& info) const;

    KqEquationManager const& fManager;
};

class NETHOST_EXPORT KqEquationManager : public EquationManager {
public:
    // Asks the host whether the library is current ("ne_ismodulecurrent"; anything but a true
    // logical scalar is stale) and where its module goes ("ne_getmodulepath": the folder, with
    // its trailing '/', and the module's name), builds the IR source (which runs the equation
    // function), and when stale writes <folder><name>.c and has the host build it
    // ("ne_buildmodule"). Then loads "GeneratedEqnLib", only when it is a file directly in that
    // folder: a file elsewhere is "network_engine:kq_equation_manager:LibraryOutsideModuleFolder"
    // (the library, the folder), no file at all
    // "network_engine:library_equation_manager:UnableToLoadLibrary". Host errors, the source's
    // and the loader's propagate; no manager is made.
    KqEquationManager(LibraryItemInfo& info, LibraryElementBuilder& builder, cxArray const* equationFunction);
    ~KqEquationManager() override;
    KqEquationManager(KqEquationManager const&) = delete;
    KqEquationManager& operator=(KqEquationManager const&) = delete;

    // The library's group for the element, with the IR builder attached. A library that
    // registered no set-up function leaves the element without equations: refused with
    // "network_engine:kq_equation_manager:NoSetupFunction" (the library, the schema).
    EquationGroup* setupEquations(LibraryElementBuilder& builder) override;
    // The library's path.
    pmu::string const& getName() const override;

    KqIrSource const& getSource() const { return *fSource; }
    // Whether this manager's construction generated and built the library.
    bool wasBuilt() const { return fBuilt; }

private:
    LibraryItemInfo& fInfo;
    LibraryEquationManager* fLibrary;     // owned
    KqIrSource* fSource;                  // owned
    KqEquationGroupIrBuilder* fIrBuilder;  // owned
    bool fBuilt;
};

}  // namespace network_engine

#endif
