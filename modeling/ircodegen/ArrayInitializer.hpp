// Builders of data tables in generated modules: an array variable with a constant initial
// value (static), and an array variable filled by statements when the code runs (dynamic).
// Calling order: create, setStatic if wanted, add once per element in order, finish once,
// then delete.
#ifndef PMIR_IRCODEGEN_ARRAYINITIALIZER_HPP
#define PMIR_IRCODEGEN_ARRAYINITIALIZER_HPP

#include "coreutil/Allocate.hpp"
#include "corvex/cg.hpp"
#include "ircodegen/IrCodegenExport.hpp"

namespace pmir {

class IRCODEGEN_EXPORT StaticArrayInitializer : public pmu::AllocatorBase {
public:
    static StaticArrayInitializer* create(CG::VarFactory& vars, CG_Ctx* ctx, CG::Type* element,
                                          char const* name);
    virtual ~StaticArrayInitializer();
    // Copies one element's bytes (cg_type_fixedsize of the element type).
    virtual void add(void const* bytes) = 0;
    // Marks the table as kept by the module (the first export bit).
    virtual void setStatic() = 0;
    // The array variable with its initial value; with no element, a pointer initialised to
    // NULL.
    virtual CG::Var* finish() = 0;
};

class IRCODEGEN_EXPORT DynamicArrayInitializer : public pmu::AllocatorBase {
public:
    // nodes: a node factory on the graph that receives the filling statements.
    static DynamicArrayInitializer* create(CG::VarFactory& vars, CG::NodeFactory& nodes,
                                           CG::Type* element, char const* name);
    virtual ~DynamicArrayInitializer();
    virtual void add(CG::Var* element) = 0;
    // The array variable; element i receives variable i converted to the element type at the
    // end of the graph. With no element, a pointer initialised to NULL.
    virtual CG::Var* finish() = 0;
};

}  // namespace pmir

#endif
