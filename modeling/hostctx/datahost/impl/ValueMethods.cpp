// The methods "check" and "subsasgn" and the forty operator methods of "DataManager.Value".
#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "coreutil/Exception.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/Infos.hpp"
#include "hostctx/datahost/HostContext.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "hostctx/datahost/ValueClass.hpp"
#include "hostctx/datahost/impl/DataHostInternal.hpp"

namespace data_manager {

namespace {

using ValueRef = std::unique_ptr<Value>;

OBDataType* corvexArray() { return OBTypeRepository::getType("Corvex array", true); }

// The fixed-size type record of a value's element type and dimension in a unit.
DataTypeRec typeOf(Value const& v, unit_manager::UnitExpression const& unit) {
    return DataTypeRec(v.getContext(), v.getDataType(), v.getDimension(), unit);
}

pmu::string text(long long n) { return pmu::string(std::to_string(n).c_str()); }

// ---- "check"

// The value made from what the check driver returns: its element type, dimension and
// elements with the template's unit and attributes.
Value run_check_function(Value const& t, unsigned long n, cxArray** in) {
    pmc::CxCleaner cleaner;
    cxArray* r = nullptr;
    pmc::call_corvex(1, &r, n, in, "feval");
    cleaner.addCxArray(r);
    if (pmc::get_cxarray_type_id(r) == -1)
        t.getContext().error("data_manager:parameter_check:InvalidReturnTypeFromCheckFunction", "",
                             "", "", "");
    if (!is_plain_value_array(r)) fail("data_manager:value:InvalidValueType");
    Value checked = value_of_plain_array(t.getContext(), r, t.getUnit());
    checked.getAttributes() = t.getAttributes();
    return checked;
}

cxArray* const& checkDriver(char const* name) {
    // One handle per driver, fetched on its first use and kept for the process.
    if (std::string(name) == "dm_checkwitherror") {
        static cxArray* const withError = get_private_function(name);
        return withError;
    }
    static cxArray* const withWarning = get_private_function(name);
    return withWarning;
}

class ValueCheckMi : public pmc::MethodInfo {
public:
    explicit ValueCheckMi(OBClass* cls) {
        OBDataType* self = OBInterfaceType::getType(cls);
        setName("check", true);
        for (int limits = 1; limits <= 2; ++limits) {
            auto* s = new OBMethodSignature();
            s->addArgument(self, nullptr);
            s->addArgument(corvexArray(), nullptr);
            for (int k = 0; k < limits; ++k) s->addArgument(get_value_type(), nullptr);
            s->addResult(self, nullptr);
            addMethodSignature(s);
        }
    }

    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        Value& v = value_of(in[0]);
        auto* f = static_cast<cxArray*>(in[1]);
        pmc::CxCleaner cleaner;
        ValueAttributes const& attributes = v.getAttributes();
        if (nrhs <= 3) {
            // The error check: the value in the limit's unit and type, and back.
            Value const& limit = *static_cast<Value const*>(in[2]);
            cxArray* driver = checkDriver("dm_checkwitherror");
            ValueRef const inLimitUnit(v.createConvertedValue(typeOf(limit, limit.getUnit()), false));
            cxArray* args[] = {driver,
                               f,
                               value_to_cxarray(cleaner, *inLimitUnit),
                               value_to_cxarray(cleaner, limit),
                               cleaner.createString(limit.getUnit().convertToString()),
                               cleaner.createString(attributes.getName()),
                               cleaner.createString(attributes.getDescription())};
            Value const r = run_check_function(*inLimitUnit, 7, args);
            ValueRef const back(r.createConvertedValue(typeOf(v, v.getUnit()), false));
            out[0] = value_to_obinterface(*back);
        } else {
            // The warning check: both limits in the value's unit and type.
            cxArray* driver = checkDriver("dm_checkwithwarning");
            DataTypeRec const own = typeOf(v, v.getUnit());
            ValueRef const low(static_cast<Value const*>(in[2])->createConvertedValue(own, false));
            ValueRef const high(static_cast<Value const*>(in[3])->createConvertedValue(own, false));
            cxArray* args[] = {driver,
                               f,
                               value_to_cxarray(cleaner, v),
                               value_to_cxarray(cleaner, *low),
                               value_to_cxarray(cleaner, *high),
                               cleaner.createString(attributes.getName()),
                               cleaner.createString(attributes.getDescription())};
            out[0] = value_to_obinterface(run_check_function(v, 7, args));
        }
        *nlhs = 1;
    }
};

// ---- "subsasgn"

[[noreturn]] void reportCountOverflow(unsigned long count) {
    cxErrMsg(73);
    throw pmu::MessageException("pmc:cx:CountTooLarge", text(static_cast<long long>(count)), "", "", "");
}

// An int32 matrix of dimension d whose element k is sign * (k + 1).
cxArray* positions(pmc::CxCleaner& cleaner, pmu::Dimension const& d, int sign) {
    unsigned long const count = d.getNumElements();
    if (count > static_cast<unsigned long>(INT_MAX)) reportCountOverflow(count);
    cxArray* a = cleaner.createNumericMatrix(pmu::DataTypeId::INTEGER, d);
    auto* p = static_cast<int*>(cxGetData(a));
    for (unsigned long k = 0; k < count; ++k) p[k] = sign * static_cast<int>(k + 1);
    return a;
}

// Appends the elements of a numeric array converted to int32.
void cxarray_to_int_vector(pmu::vector<int>& out, cxArray const* a) {
    pmc::check_cxarray_is_numeric(a);
    if (cxIsSparse(a)) fail("pmc:cx:NumericValueExpected");
    std::size_t const count = cxGetNumberOfElements(a);
    std::size_t const first = out.size();
    out.resize(first + count);
    if (count) cxConvertBufferToType(out.data() + first, cxINT32_CLASS, cxGetData(a), cxGetClassID(a), count);
}

// Lets the host's own assignment A(S) = B decide where every element goes: A numbers the
// target's elements 1, 2, ..., B the source's -1, -2, ...; the result's elements are the codes
// (0 for an element the assignment filled with zero) and its dimension the new one.
pmu::Dimension compute_subsasgn_map(pmu::Dimension const& target, pmu::Dimension const& source,
                                    cxArray* S, pmu::vector<int>& codes) {
    pmc::CxCleaner cleaner;
    cxArray* in[] = {positions(cleaner, target, 1), S, positions(cleaner, source, -1)};
    cxArray* r = nullptr;
    pmc::call_corvex(1, &r, 3, in, "subsasgn");
    cleaner.addCxArray(r);
    cxarray_to_int_vector(codes, r);
    return pmc::get_cxarray_dimension(r);
}

// The codes come from the host: each must name an element that exists, and there must be one
// per element of the new dimension.
void checkCodes(pmu::vector<int> const& codes, pmu::Dimension const& d, unsigned long targetCount,
                unsigned long sourceCount) {
    if (codes.size() != d.getNumElements())
        fail("data_manager:value:InvalidSubsasgnSize", text(static_cast<long long>(codes.size())),
             text(static_cast<long long>(d.getNumElements())));
    for (int k : codes) {
        long long const code = k;
        if ((code > 0 && static_cast<unsigned long long>(code) > targetCount) ||
            (code < 0 && static_cast<unsigned long long>(-code) > sourceCount))
            fail("data_manager:value:InvalidSubsasgnPosition", text(code), text(static_cast<long long>(targetCount)),
                 text(static_cast<long long>(sourceCount)));
    }
}

// out[i] = st * target[k - 1] for a code k > 0, ss * source[-k - 1] for k < 0, 0 for k = 0.
// Computed in double; integer, character and logical results are rounded to nearest (halves
// away from zero) and saturated, so that a scale such as 0.01 (cm into m) does not zero them.
void assign_elements(pmu::DataTypeId::Type type, pmu::vector<int> const& codes, void const* target,
                     unsigned long targetCount, void const* source, unsigned long sourceCount,
                     double st, double ss, void* out) {
    pmu::vector<double> t(targetCount), s(sourceCount), r(codes.size());
    if (targetCount) pmu::convert_data(targetCount, type, target, pmu::DataTypeId::REAL, t.data());
    if (sourceCount) pmu::convert_data(sourceCount, type, source, pmu::DataTypeId::REAL, s.data());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        int const k = codes[i];
        r[i] = k > 0 ? st * t[k - 1] : k < 0 ? ss * s[-static_cast<long long>(k) - 1] : 0.0;
    }
    if (type != pmu::DataTypeId::REAL && type != pmu::DataTypeId::LOGICAL)
        for (double& x : r) x = std::round(x);
    if (!r.empty()) pmu::convert_data(r.size(), pmu::DataTypeId::REAL, r.data(), type, out);
}

class ValueSubsasgnMi : public pmc::MethodInfo {
public:
    explicit ValueSubsasgnMi(OBClass* cls) {
        OBDataType* self = OBInterfaceType::getType(cls);
        setName("subsasgn", true);
        auto* s = new OBMethodSignature();
        s->addArgument(self, nullptr);
        s->addArgument(corvexArray(), nullptr);
        s->addArgument(corvexArray(), nullptr);
        s->addResult(self, nullptr);
        addMethodSignature(s);
    }

    void invoke(OBMethodSignature*, int* nlhs, void** out, int, void** in) override {
        Value& v = value_of(in[0]);
        auto* S = static_cast<cxArray*>(in[1]);
        auto const* B = static_cast<cxArray const*>(in[2]);
        Context const& context = v.getContext();
        if (!v.isResolved()) context.error("data_manager:value:UnresolvedSubsasgnArgument", "", "", "", "");
        ValueRef const s(static_cast<Value*>(get_value_type()->getCorvexConversion()->convertFromCorvexArray(B)));
        // Scale only: an affine offset is not applied to assigned elements.
        double const scale = s->getUnit().getConversion(v.getUnit()).factor;
        if (!s->isResolved()) context.error("data_manager:value:UnresolvedSubsasgnArgument", "", "", "", "");
        if (s->getDataType() != v.getDataType())
            context.error("data_manager:value:InconsistentTypesInSubsasgn", "", "", "", "");

        pmu::vector<int> codes;
        pmu::Dimension const d = compute_subsasgn_map(v.getDimension(), s->getDimension(), S, codes);
        unsigned long const targetCount = v.getDimension().getNumElements();
        unsigned long const sourceCount = s->getDimension().getNumElements();
        checkCodes(codes, d, targetCount, sourceCount);
        pmu::vector<unsigned char> bytes(d.getNumElements() * pmu::get_type_size(v.getDataType()));
        if (!d.isEmpty())
            assign_elements(v.getDataType(), codes, v.getGenericValue(), targetCount, s->getGenericValue(),
                            sourceCount, 1.0, scale, bytes.data());
        Value const assigned(context, ValueTraitId::RESOLVED, v.getDataType(), d, v.getUnit(),
                             bytes.empty() ? nullptr : bytes.data());
        v = assigned;
        out[0] = value_to_obinterface(assigned);
        *nlhs = 1;
    }
};

// ---- operators

enum class Operands { ValueValue, ValueArray, ArrayValue };

// A value of the operand's host form, freed when it goes (also on an error).
ValueRef operandOf(void* array) {
    return ValueRef(static_cast<Value*>(
        get_value_type()->getCorvexConversion()->convertFromCorvexArray(static_cast<cxArray const*>(array))));
}

Value apply(ValueOpId::Type op, Operands form, void* first, void* second) {
    bool const unary = ValueOperator::getNumOperands(op) == 1;
    switch (form) {
    case Operands::ValueArray: {
        ValueRef const b = operandOf(second);
        return ValueOperator::call(op, value_of(first), *b);
    }
    case Operands::ArrayValue: {
        ValueRef const a = operandOf(first);
        return ValueOperator::call(op, *a, value_of(second));
    }
    case Operands::ValueValue:
        break;
    }
    if (unary) return ValueOperator::call(op, value_of(first));
    return ValueOperator::call(op, value_of(first), value_of(second));
}

class ValueOperatorMi : public pmc::MethodInfo {
public:
    ValueOperatorMi(ValueOpId::Type op, OBClass* cls) : fOp(op), fClass(cls) {
        setName(ValueOperator::getName(op).c_str(), true);
        OBDataType* self = OBInterfaceType::getType(cls);
        if (ValueOperator::getNumOperands(op) == 1) {
            add({self}, Operands::ValueValue);
        } else {
            add({self, self}, Operands::ValueValue);
            add({self, corvexArray()}, Operands::ValueArray);
            add({corvexArray(), self}, Operands::ArrayValue);
        }
    }

    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override {
        auto it = fHandlers.find(signature);
        if (it == fHandlers.end()) fail("data_manager:value:InvalidValueType");
        out[0] = value_to_obinterface(apply(fOp, it->second, in[0], nrhs == 2 ? in[1] : nullptr));
        *nlhs = 1;
    }

private:
    void add(std::initializer_list<OBDataType*> arguments, Operands form) {
        auto* s = new OBMethodSignature();
        for (OBDataType* t : arguments) s->addArgument(t, nullptr);
        s->addResult(OBInterfaceType::getType(fClass), nullptr);
        addMethodSignature(s);
        fHandlers[s] = form;
    }

    ValueOpId::Type fOp;
    OBClass* fClass;
    pmu::map<OBMethodSignature*, Operands> fHandlers;
};

}  // namespace

OBMethodInfo* make_check_method(ValueObc* cls) { return new ValueCheckMi(cls); }
OBMethodInfo* make_subsasgn_method(ValueObc* cls) { return new ValueSubsasgnMi(cls); }
OBMethodInfo* make_operator_method(ValueOpId::Type op, ValueObc* cls) {
    return new ValueOperatorMi(op, cls);
}

}  // namespace data_manager
