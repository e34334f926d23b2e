// The host class "LibraryElementEquationBuilder", which a component's set-up function gets
// while the kernel builds an element of the component: it declares the element's parameters,
// variables and branches, wires the element's inner assembly and records the element's
// equations (written in the host language, or a custom equation of the run-time library) as
// set-up equations that run when the element adds its equations.
#ifndef NETWORK_ENGINE_LIBRARYELEMENTEQUATIONBUILDEROBC_HPP
#define NETWORK_ENGINE_LIBRARYELEMENTEQUATIONBUILDEROBC_HPP

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "netkernel/network/Element.hpp"
#include "nethost/CustomEquationInfo.hpp"
#include "nethost/EquationManager.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Methods: the assembly methods, "branch_across", "branch_through", "across", "through",
// "equation", "variable", "discrete" and "parameter"; instance properties: one per schema item
// of the schema being set up (SchemaCompileDataObc.hpp). A builder object lives for one
// set-up call: afterwards its handles wrap nothing, and the "SolverVariable" objects it made
// wrap nothing either. The host cannot construct one ("shouldn't try to construct library
// element equation builder").
class NETHOST_EXPORT LibraryElementEquationBuilderObc : public LibraryMadeObc {
public:
    // Made and added to the application on the first call.
    static LibraryElementEquationBuilderObc* get();

    // Deletes the object's record (never the kernel builder).
    void destroyObject(OBInterface* object) override;

private:
    LibraryElementEquationBuilderObc();
};

// A new builder object for the kernel builder and the schema at that level of the element's
// superclass chain. The caller ends it with end_equation_builder_interface.
NETHOST_EXPORT OBInterface* create_equation_builder_interface(LibraryElementBuilder& builder, unsigned long level);

// Detaches the builder object and the solver-variable objects it made from their kernel
// objects and gives the builder object up to the host's handles made of it.
NETHOST_EXPORT void end_equation_builder_interface(OBInterface* object);

// An equation written in the host language: the host-language equation manager of the schema
// sets it up from the host array given to "equation".
class NETHOST_EXPORT KqSetupEquation : public LibraryElementSetupEquation {
public:
    // Keeps a duplicate of the array. The schema's name names it in errors.
    KqSetupEquation(ElementSchemaClientData& schema, pmu::string const& schemaName, cxArray const* equation);
    ~KqSetupEquation() override;
    KqSetupEquation(KqSetupEquation const&) = delete;
    KqSetupEquation& operator=(KqSetupEquation const&) = delete;
    void setup(LibraryElementBuilder& builder) override;

private:
    ElementSchemaClientData* fSchema;  // the schema's, which outlives the build
    pmu::string fSchemaName;
    cxArray* fEquation;                // owned
};

// A custom equation: the custom equation manager of the schema sets it up from a copy of the
// declaration given to "equation".
class NETHOST_EXPORT CustomSetupEquation : public LibraryElementSetupEquation {
public:
    CustomSetupEquation(ElementSchemaClientData& schema, pmu::string const& schemaName,
                        CustomEquationInfo const& declaration)
        : fSchema(&schema), fSchemaName(schemaName), fDeclaration(declaration) {}
    ~CustomSetupEquation() override;
    void setup(LibraryElementBuilder& builder) override;
    CustomEquationInfo const& getDeclaration() const { return fDeclaration; }

private:
    ElementSchemaClientData* fSchema;
    pmu::string fSchemaName;
    CustomEquationInfo fDeclaration;
};

}  // namespace network_engine

#endif
