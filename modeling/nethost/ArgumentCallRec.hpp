// Where a generated C function of a compiled equation library finds the arguments of the IR
// function it calls: the full record serves method functions, which receive the method input
// (NeEqMethodInput, read through the accessors of ne_kqi_pub.h); the partial record serves
// parameter methods, which receive only the group's set-up data and can pass parameters alone.
#ifndef NETWORK_ENGINE_ARGUMENTCALLREC_HPP
#define NETWORK_ENGINE_ARGUMENTCALLREC_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "corvex/cg.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Made on the stack while one generated function is built, after its inputs and before its
// body; the variables it makes stay with the function.
class NETHOST_EXPORT ArgumentCallRec : public pmu::AllocatorBase {
public:
    virtual ~ArgumentCallRec();
    ArgumentCallRec(ArgumentCallRec const&) = delete;
    ArgumentCallRec& operator=(ArgumentCallRec const&) = delete;

    // Arguments of a level above the record's are not passed (equation 0, parameter 1, mode 2,
    // time and variable 3).
    virtual int32_t getLevel() const = 0;
    // The value of the equation data record's field of that name (for a parameter that is not
    // scalar, its array).
    virtual CG::Expr* parameterValue(pmu::string const& name) = 0;
    // The input element at index: its value for a 1 x 1 size, else a pointer to read-only
    // double at it (a matrix input occupies consecutive elements).
    virtual CG::Expr* inputValue(std::size_t index, pmu::Dimension const& size) = 0;
    // The pointer to the mode values.
    virtual CG::Expr* modeVector() = 0;

    // The factories of the function's nodes and of types.
    CG::NodeFactory& getNodeFactory() const { return *mNodeFactory; }
    CG::TypeFactory& getTypeFactory() const { return mTypeFactory; }

protected:
    ArgumentCallRec(CG::Fcn& function, CG::TypeFactory& types);

    CG::Ctx& mContext;
    CG::NodeFactory* mNodeFactory;  // owned, on the function's graph
    CG::VarFactory* mVarFactory;    // owned, on the function's local scope
    CG::TypeFactory& mTypeFactory;
};

// Puts at the start of the function, in this order: "_eqnData" (when a data type is given), "_in"
// and "_mode", assigned from ne_eq_input_get_data, ne_eq_input_get_input_vector and
// ne_eq_input_get_mode_vector of the input variable.
class NETHOST_EXPORT ArgumentCallRecFull : public ArgumentCallRec {
public:
    // dataType: the pointer type of the equation data record, or null (no parameters may then be
    // asked for).
    ArgumentCallRecFull(CG::Fcn& function, CG::Var& input, CG::Type* dataType,
                        CG::TypeFactory& types);
    ~ArgumentCallRecFull() override;

    int32_t getLevel() const override { return 3; }
    CG::Expr* parameterValue(pmu::string const& name) override;
    CG::Expr* inputValue(std::size_t index, pmu::Dimension const& size) override;
    CG::Expr* modeVector() override;

private:
    // A new local assigned from the accessor's call on the input's value.
    CG::Var* accessorLocal(char const* name, CG::Type* type, char const* accessor);
    CG::Expr* valueOf(CG::Var* variable);

    CG::Var* mInput;
    CG::Var* mEqnData;  // null without a data type
    CG::Var* mIn;
    CG::Var* mMode;
};

// Reads parameters from the data record the function receives in data.
class NETHOST_EXPORT ArgumentCallRecPartial : public ArgumentCallRec {
public:
    ArgumentCallRecPartial(uint32_t level, CG::Fcn& function, CG::Var& data,
                           CG::TypeFactory& types);
    ~ArgumentCallRecPartial() override;

    int32_t getLevel() const override { return static_cast<int32_t>(mLevel); }
    CG::Expr* parameterValue(pmu::string const& name) override;
    // Never asked for at levels below 2 and 3: the family assertion, and no expression.
    CG::Expr* inputValue(std::size_t index, pmu::Dimension const& size) override;
    CG::Expr* modeVector() override;

private:
    uint32_t mLevel;
    CG::Var* mData;
};

}  // namespace network_engine

#endif
