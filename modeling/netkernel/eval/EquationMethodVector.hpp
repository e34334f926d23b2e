// The rows one dynamic-system method gathers from its equations: which equation writes which
// rows with which of its compiled functions. At run time the vector calls every equation's
// function on the equation's argument record; during code generation it assigns every
// equation's IR to its rows. One instance per element type of the output.
#ifndef NETWORK_ENGINE_EQUATIONMETHODVECTOR_HPP
#define NETWORK_ENGINE_EQUATIONMETHODVECTOR_HPP

#include <cstddef>

#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "ir/Expression.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/NeEquationMethods.h"

namespace pmir {
class Variable;
}

namespace network_engine {

class Equation;
class Evaluator;
struct EquationEntry;
class MethodOutputIrInfo;
class SystemInputIrInfo;

class NETKERNEL_EXPORT EquationMethodVector : public Base {
public:
    // A new, empty vector of the element type (LOGICAL, REAL, INTEGER, UINTEGER or STRING)
    // for the Evaluator, owned by the caller; null, after an assertion, for another type.
    static EquationMethodVector* create(pmu::DataTypeId::Type type, Evaluator& owner);

    explicit EquationMethodVector(Context const& context);
    ~EquationMethodVector() override;

    virtual pmu::DataTypeId::Type getDataType() const = 0;
    // Room for that many entries in all, made before they are added.
    virtual void reserve(unsigned long entries) = 0;
    // The equation's function for the method writes count rows from row offset on. Callers add
    // only methods the equation has.
    virtual void addEquation(Equation const& equation, NeEqMethodIdTag method, unsigned long offset,
                             unsigned long count) = 0;
    // The same from the equation's entry in the Evaluator's equation data manager.
    virtual void addEquation(EquationEntry const& equation, NeEqMethodIdTag method,
                             unsigned long offset, unsigned long count) = 0;
    // Calls every entry's function, in order, with its argument record and the address of its
    // first row in output (an array of the element type).
    virtual void evaluate(void* output) const = 0;
    // Appends, for every entry in order, output(offset to offset + count) = the equation's IR.
    virtual void emitIr(SystemInputIrInfo& target, pmir::Expression const& output) const = 0;

    // A new local variable of the function being generated, named name (made unique in its
    // body), a column of n elements of the element type, each assigned 0 (0.0 for REAL), then
    // filled by emitIr.
    pmir::Variable& emitLocalVector(SystemInputIrInfo& target, pmu::string const& name,
                                    unsigned long n) const;
    // The local "x" of the scales' length; then field(i) = scales[i] * x(i) for every row.
    void emitScaled(SystemInputIrInfo& target, pmu::string const& field, MethodOutputIrInfo& info,
                    pmu::vector<double> const& scales) const;
    // The local "x" of length n; then field(i) = x(i) for every row.
    void emitUnscaled(SystemInputIrInfo& target, pmu::string const& field, MethodOutputIrInfo& info,
                      unsigned long n) const;
};

}  // namespace network_engine

#endif
