// The record types of a generated dynamic-system module as code-generation types, the external
// functions the module calls, and the statement and expression makers the generation shares.
//
// The module fills records that the header ne_ds.h declares (the solver libraries' records):
// they are types known by name only, except the two table records, whose fields the data
// tables are written with, and the module's own extended record _NeDynamicSystem, which holds
// the record handed out, its reference count, a copy of the allocator and the run-time data of
// the module's custom equations.
#ifndef NETWORK_ENGINE_DSCGTYPES_HPP
#define NETWORK_ENGINE_DSCGTYPES_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cg.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class NETHOST_EXPORT DsCgTypes : public pmu::AllocatorBase {
public:
    enum Index {
        DYNAMIC_SYSTEM = 0,   // NeDynamicSystem
        SYSTEM_INPUT = 1,     // NeSystemInput
        METHOD_OUTPUT = 2,    // NeDsMethodOutput
        METHOD = 3,           // NeDsMethod
        ALLOCATOR = 4,        // NeAllocator
        IO_INFO = 5,          // NeDsIoInfo
        RTL_EQ_INFO = 6,      // NeRtlEqInfo, one element of mRtlData
        EQUATION_DATA = 7,    // NeEquationData, a record of the headers (name "NeEquationData ")
        VARIABLE_DATA = 8,    // NeVariableData (name "NeVariableData ")
        VOID_TYPE = 9,        // void
        EXTENDED_SYSTEM = 10, // _NeDynamicSystem, defined by the module
        NUM_TYPES = 11
    };

    // Types and constants in the context of scope, the lowered module. customEquations is the
    // number of custom equations of the module: _NeDynamicSystem gets an array of that many
    // NeRtlEqInfo (mRtlData) after mBase, mRefCnt and mAlloc, none when it is 0.
    DsCgTypes(CG::Scope& scope, std::size_t customEquations);
    ~DsCgTypes();
    DsCgTypes(DsCgTypes const&) = delete;
    DsCgTypes& operator=(DsCgTypes const&) = delete;

    CG::Scope& getScope() const { return fScope; }
    CG::TypeFactory& getTypeFactory() const { return *fTypes; }
    CG::ConstFactory& getConstFactory() const { return *fConsts; }
    std::size_t getNumCustomEquations() const { return fNumCustomEquations; }

    CG::Type* type(Index index) const { return fTypeTable[index]; }
    // A pointer to the type; with readOnly, a pointer to const.
    CG::Type* pointer(Index index, bool readOnly) const;
    // The C type of an element type (pmir::Cg::mapType).
    CG::Type* mappedType(pmu::DataTypeId::Type type) const;
    // The whole text interned in the context. The emitter writes every string literal
    // escaped, so nothing else is done to the text.
    char const* name(pmu::string const& text) const;
    // A signed 32-bit constant of value 1 written by its name: an index constant of ne_ds.h,
    // or a type name for sizeof.
    CG::Const* namedConstant(char const* text) const;
    // A constant of the text type holding the interned text (written as its literal), or
    // holding a null pointer for a null text.
    CG::Const* textConstant(char const* text) const;

    // The external functions ne_rtl_setup (4 inputs, 1 output) and ne_rtl_cleanup (2, 0).
    CG::Fcn* getRtlSetupFunction() const { return fRtlSetup; }
    CG::Fcn* getRtlCleanupFunction() const { return fRtlCleanup; }

    // ---- Makers. A variable stands for its place; load gives its value.
    CG::Expr* load(CG::NodeFactory& nodes, CG::Var* var) const;
    // The place of a field of the record that value (a pointer) points to; the place is typed
    // a pointer to type (the field's type).
    CG::Expr* field(CG::NodeFactory& nodes, CG::Expr* pointer, char const* name, CG::Type* type) const;
    // The value stored at a place typed a pointer to type.
    CG::Expr* value(CG::NodeFactory& nodes, CG::Expr* place, CG::Type* type) const;
    // Appends "target = value;" or a comment at the end of the function being built.
    void appendAssignment(CG::NodeFactory& nodes, CG::Expr* target, CG::Expr* value) const;
    void appendComment(CG::NodeFactory& nodes, char const* text) const;
    void append(CG::NodeFactory& nodes, CG::Stmt* statement) const;
    // (T *) allocator->mCallocFcn(allocator, sizeof(T), count), for T a type of the table or
    // a mapped element type; allocator is a variable holding a pointer to NeAllocator.
    CG::Expr* allocation(CG::NodeFactory& nodes, CG::Var* allocator, CG::Type* type, int32_t count) const;
    // allocator->mFreeFcn(allocator, pointer); the allocator expression is given twice, as it
    // is used twice.
    CG::Stmt* freeStatement(CG::NodeFactory& nodes, CG::Expr* allocator, CG::Expr* allocatorCopy,
                            CG::Expr* pointer) const;
    // The local "_" + input's name, a pointer to _NeDynamicSystem, const exactly when the input
    // points to const; appends "_name = (type) name;".
    CG::Var* extendedRecordLocal(CG::VarFactory& vars, CG::NodeFactory& nodes, CG::Var* input) const;
    // The C spelling of a type for sizeof: a table type's name, or a builtin's C name.
    char const* cName(CG::Type* type) const;

private:
    CG::Scope& fScope;
    std::size_t fNumCustomEquations;
    CG::Type* fTypeTable[NUM_TYPES];
    CG::Fcn* fSizeof;
    CG::Fcn* fRtlSetup;
    CG::Fcn* fRtlCleanup;
    CG::TypeFactory* fTypes;   // owned
    CG::ConstFactory* fConsts; // owned
};

}  // namespace network_engine

#endif
