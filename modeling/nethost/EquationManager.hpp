// The equation managers of element schemas: the common interface of the host-language and the
// custom equation managers, the registration of their creators, and the client data that makes
// and keeps one manager per element schema.
#ifndef NETWORK_ENGINE_EQUATIONMANAGER_HPP
#define NETWORK_ENGINE_EQUATIONMANAGER_HPP

#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "netkernel/foundation/Base.hpp"
#include "nethost/CustomEquationInfo.hpp"
#include "nethost/LibraryItemInfo.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class EquationGroup;
class LibraryElementBuilder;

// Made on the process's kernel context.
class NETHOST_EXPORT EquationManager : public Base {
public:
    EquationManager();
    ~EquationManager() override;
    // Sets up the equations of the element being built; the new group.
    virtual EquationGroup* setupEquations(LibraryElementBuilder& builder) = 0;
    // The name of the manager's module; empty for custom equations.
    virtual pmu::string const& getName() const = 0;
};

using CustomEquationManagerCreator = EquationManager* (*)(CustomEquationInfo const& declaration);
using KqEquationManagerCreator = EquationManager* (*)(LibraryItemInfo& info,
                                                      LibraryElementBuilder& builder,
                                                      cxArray const* setupArray);

// Each stores its creator unless one is stored already (the first registration wins); true.
NETHOST_EXPORT bool register_custom_equation_manager_factory(CustomEquationManagerCreator creator);
NETHOST_EXPORT bool register_kq_equation_manager_factory(KqEquationManagerCreator creator);

// The client data of every element schema made by "ElementSchemaBuilder": the info record and
// the schema's one equation manager.
//
// The first getter call makes the manager and decides its kind; a later call of the same kind
// with the same declaration (block name, parameter names, inputs) or the same equation function
// (the function the handle names) gets that manager. A call of the other kind, another
// declaration or another function is refused with an error naming the schema, instead of
// silently running the first manager's equations. A getter without a registered creator raises
// "network_engine:equation_manager:NoManagerCreator"; a failing creator leaves no manager, so the
// next set-up tries again.
class NETHOST_EXPORT ElementSchemaClientData : public LibraryItemClientData {
public:
    // The schema's name names it in errors.
    ElementSchemaClientData(pmu::string const& schemaName, pmu::string const& sourcePath);
    ~ElementSchemaClientData() override;

    EquationManager* getKqEquationManager(LibraryElementBuilder& builder, cxArray const* setupArray);
    EquationManager* getCustomEquationManager(CustomEquationInfo const& declaration);
    // Stores the manager as the schema's, without deleting one stored before and without a
    // declaration or function to compare later calls with.
    void setEquationManager(EquationManager* manager);
    EquationManager* getEquationManager() const { return fEquationManager; }

private:
    enum class Kind { None, HostLanguage, Custom };
    pmu::string fSchemaName;
    EquationManager* fEquationManager;
    Kind fKind;
    CustomEquationInfo* fDeclaration;  // owned copy of the first custom declaration
    pmu::string fFunction;             // the first host-language equation function
};

}  // namespace network_engine

#endif
