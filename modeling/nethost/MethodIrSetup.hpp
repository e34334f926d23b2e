// Which values each method of a host-language element computes: the method IR set-ups, each
// turning an equation group of the equation language into an ordered list of value queries
// (two leaf kinds, path values and mass matrix, and four wrappers that transform an inner
// set-up's queries); the visitor base of the set-up data of compiled equation libraries; and
// the rewrite of every division of generated code into a call.
#ifndef NETWORK_ENGINE_METHODIRSETUP_HPP
#define NETWORK_ENGINE_METHODIRSETUP_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "corvex/cg.hpp"
#include "eqlang/ConditionQuery.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/ValueQuery.hpp"
#include "nethost/NetHostExport.hpp"

namespace data_manager {
class DataTypeRec;
}

namespace network_engine {

// What one method function is made for: the group, its rows first to end - 1, whether the row's
// equation is linear with parameter-level coefficients and mode-independent, and the group
// input whose derivative the equation contains (-1 for none).
struct NETHOST_EXPORT SetupContext {
    equation_language::EquationGroup& group;
    uint64_t first;
    uint64_t end;
    bool linear;
    int64_t diffInput;
};

// Owns every query, condition and emitter record made for one method function; the destructor
// destroys each through its class's destroy.
class NETHOST_EXPORT SetupQueryStore {
public:
    SetupQueryStore() = default;
    ~SetupQueryStore();
    SetupQueryStore(SetupQueryStore const&) = delete;
    SetupQueryStore& operator=(SetupQueryStore const&) = delete;

    // Each takes the object and returns it.
    equation_language::ValueQuery* add(equation_language::ValueQuery* query);
    equation_language::ConditionQuery* add(equation_language::ConditionQuery* condition);
    equation_language::EmitterRec* add(equation_language::EmitterRec* record);

private:
    pmu::vector<equation_language::ValueQuery*> fQueries;
    pmu::vector<equation_language::ConditionQuery*> fConditions;
    pmu::vector<equation_language::EmitterRec*> fEmitters;
};

using SetupQueryList = pmu::vector<equation_language::ValueQuery const*>;

// Set-ups are made once per process and hold no per-element state.
class NETHOST_EXPORT SetupMethodIr : public pmu::AllocatorBase {
public:
    virtual ~SetupMethodIr();
    // The number of the method's values for the whole group (group methods).
    virtual std::size_t getCount(equation_language::EquationGroup const& group) const = 0;
    virtual pmu::DataTypeId::Type getElementType(
        equation_language::EquationGroup const& group) const = 0;
    // Appends the method's queries for the context's rows, in order; every query made goes
    // into the store.
    virtual void addQueries(SetupQueryList& queries, SetupContext const& context,
                            SetupQueryStore& store) const = 0;
    // Emitted as an if/else tree over the paths' modes (true), or the first path's values only.
    virtual bool isAllPaths() const = 0;
    // The method's function receives the current modes.
    virtual bool isModesSupplied() const = 0;
};

// The path values of kind k (equation_language::PathValueId) of the rows; nothing for a
// linear row.
class NETHOST_EXPORT SetupFunctionMethodIr : public SetupMethodIr {
public:
    SetupFunctionMethodIr(equation_language::PathValueId::Type kind, bool modesSupplied);
    std::size_t getCount(equation_language::EquationGroup const& group) const override;
    pmu::DataTypeId::Type getElementType(
        equation_language::EquationGroup const& group) const override;
    void addQueries(SetupQueryList& queries, SetupContext const& context,
                    SetupQueryStore& store) const override;
    bool isAllPaths() const override { return true; }
    bool isModesSupplied() const override { return fModesSupplied; }

private:
    equation_language::PathValueId::Type fKind;
    bool fModesSupplied;
};

// Per row, the mass-matrix entries of every group input element that are non-zero on some path.
class NETHOST_EXPORT SetupMassMatrixMethodIr : public SetupMethodIr {
public:
    std::size_t getCount(equation_language::EquationGroup const& group) const override;
    pmu::DataTypeId::Type getElementType(
        equation_language::EquationGroup const& group) const override;
    void addQueries(SetupQueryList& queries, SetupContext const& context,
                    SetupQueryStore& store) const override;
    bool isAllPaths() const override { return true; }
    bool isModesSupplied() const override { return true; }
};

// The derivatives of the inner queries with respect to every group input element, row-major
// (inner count x input elements).
class NETHOST_EXPORT SetupDerivativeMethodIr : public SetupMethodIr {
public:
    // inner is not owned and must outlive this set-up.
    explicit SetupDerivativeMethodIr(SetupMethodIr const& inner);
    std::size_t getCount(equation_language::EquationGroup const& group) const override;
    pmu::DataTypeId::Type getElementType(
        equation_language::EquationGroup const& group) const override;
    void addQueries(SetupQueryList& queries, SetupContext const& context,
                    SetupQueryStore& store) const override;
    bool isAllPaths() const override { return fInner.isAllPaths(); }
    bool isModesSupplied() const override { return fInner.isModesSupplied(); }

private:
    SetupMethodIr const& fInner;
};

// Per derivative of the inner queries, the 32-bit integer 1 when it is non-zero on some path,
// else 0.
class NETHOST_EXPORT SetupDerivativePatternMethodIr : public SetupMethodIr {
public:
    explicit SetupDerivativePatternMethodIr(SetupMethodIr const& inner);
    std::size_t getCount(equation_language::EquationGroup const& group) const override;
    pmu::DataTypeId::Type getElementType(
        equation_language::EquationGroup const& group) const override;
    void addQueries(SetupQueryList& queries, SetupContext const& context,
                    SetupQueryStore& store) const override;
    bool isAllPaths() const override { return false; }
    bool isModesSupplied() const override { return false; }

private:
    SetupDerivativeMethodIr fDerivative;
};

// For a linear row only: the derivatives of the inner queries taken as for a nonlinear row
// (every entry, the zeros too), on the first path.
class NETHOST_EXPORT SetupLinearMethodIr : public SetupMethodIr {
public:
    explicit SetupLinearMethodIr(SetupMethodIr const& inner);
    std::size_t getCount(equation_language::EquationGroup const& group) const override;
    pmu::DataTypeId::Type getElementType(
        equation_language::EquationGroup const& group) const override;
    void addQueries(SetupQueryList& queries, SetupContext const& context,
                    SetupQueryStore& store) const override;
    bool isAllPaths() const override { return false; }
    bool isModesSupplied() const override { return false; }

private:
    SetupDerivativeMethodIr fDerivative;
};

// Per inner query, whether it varies with the modes: its variability on the first path
// reaches the modes' level, or it is not the same expression on every path.
class NETHOST_EXPORT SetupModalVariabilityMethodIr : public SetupMethodIr {
public:
    explicit SetupModalVariabilityMethodIr(SetupMethodIr const& inner);
    std::size_t getCount(equation_language::EquationGroup const& group) const override;
    pmu::DataTypeId::Type getElementType(
        equation_language::EquationGroup const& group) const override;
    void addQueries(SetupQueryList& queries, SetupContext const& context,
                    SetupQueryStore& store) const override;
    bool isAllPaths() const override { return false; }
    bool isModesSupplied() const override { return false; }

private:
    SetupMethodIr const& fInner;
};

// The parameters of an element's equation function visit it with their name and data type
// when the set-up data of a compiled equation library are generated.
class NETHOST_EXPORT SetupEqnDataRec : public pmu::AllocatorBase {
public:
    virtual ~SetupEqnDataRec();
    virtual void visit(pmu::string const& name, data_manager::DataTypeRec const& type) = 0;
};

// Replaces every division in the functions of the scope (in symbol order, then node order) by
// a call of the two-input external function of that name, dividend first, typed double. A
// division of another arithmetic type (an integer division, above all) gets the call's result
// cast back to its type, which truncates as the division did.
NETHOST_EXPORT void rewrite_divisions(CG::Scope& scope, pmu::string const& function);

}  // namespace network_engine

#endif
