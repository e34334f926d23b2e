// The extraction's conversion of host arrays into matrices, and the methods setup_class gives a
// matrix host class.
#include "hostctx/eqlanghost/Extraction.hpp"

#include <cstdio>

#include "corvex/obd.hpp"
#include "eqlang/Concatenation.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/Infos.hpp"
#include "hostctx/eqlanghost/SubsAsgn.hpp"
#include "hostctx/eqlanghost/impl/EqLangHostInternal.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"

namespace equation_language {

Extraction::Extraction(Context const& context)
    : Base(context), fParser(context.getUnitContext().createParser()) {}

// fParser is a raw owning pointer, deleted here. The deleted copy operations keep two extractions
// from deleting the same parser.
Extraction::~Extraction() { delete fParser; }

// A null object and an object without a matrix end in the same error, and getMatrix is not called
// for a null object. The result refers to the object's own matrix, not to a copy: "subsasgn"
// assigns through it to change the target in place. The final dereference relies on error() not
// returning.
Matrix& require_matrix(Extraction const& extraction, OBInterface* object) {
    Matrix* m = object ? extraction.getMatrix(object) : nullptr;
    if (!m) extraction.getContext().error("equation_language:host:NullMatrix", "", "", "", "");
    return *m;
}

Matrix Extraction::convertToMatrix(EquationGroup& group, cxArray const* a) const {
    OBClass* cls = getHostClass();
    OBApplication const* application = cls->getApplication();
    // The host names a class "application.class", for example "EqHostTest.Matrix", and the class
    // test below compares against that form.
    char name[1024];
    std::snprintf(name, sizeof name, "%s.%s", application ? application->getName() : "",
                  cls->getName());
    // The tests run from the most specific form to the most general. A null array fails each of
    // them and ends in convertOtherArray.
    if (a && cxIsClass(a, name)) {
        // The interface type hands out the interface the handle holds (no temporary wrapper of
        // its own), so nothing is released here.
        auto* object = static_cast<OBInterface*>(
            OBInterfaceType::getType(cls)->getCorvexConversion()->convertFromCorvexArray(a));
        return Matrix(require_matrix(*this, object));
    }
    // A numeric array of three or more dimensions is not an error here: it falls through to
    // convertOtherArray.
    if (a && cxIsNumeric(a) && cxGetNumberOfDimensions(a) <= 2) {
        // Only dense real data holds one value per element.
        if (cxIsSparse(a) || cxIsComplex(a))
            getContext().error("equation_language:host:UnsupportedNumericArray", "", "", "", "");
        // A negative id means that the class has no element type. This has to be ruled out before
        // the cast to DataTypeId::Type below.
        int const type = pmc::get_cxarray_type_id(a);
        if (type < 0)
            getContext().error("equation_language:host:UnsupportedNumericClass", cxGetClassName(a),
                               "", "", "");
        return Matrix(group, static_cast<pmu::DataTypeId::Type>(type),
                      group.getContext().getUnitContext().getOne(), pmc::get_cxarray_dimension(a),
                      cxGetData(a));
    }
    // The shape of the cell does not matter, only that it has two elements; other cells go to
    // convertOtherArray. The unit text is parsed before the value is converted, so a failing text
    // stops the conversion first. The value may itself be such a cell: for {{5, "m"}, "s"} the
    // inner call sets m on the 5, then setUnit is called again with s.
    if (a && cxIsCell(a) && cxGetNumberOfElements(a) == 2) {
        unit_manager::UnitExpression const unit = fParser->parse(pmc::cxarray_to_string(cxGetCell(a, 1)));
        Matrix m = convertToMatrix(group, cxGetCell(a, 0));
        m.setUnit(unit);
        return m;
    }
    return convertOtherArray(group, a);
}

namespace {

// The position in this table is the operator's id, so the order must follow UnaryMatrixOpId. A
// swapped pair still compiles but registers each operation under the other's name, and a missing
// entry leaves a null name at the end.
char const* const kUnaryNames[UnaryMatrixOpId::NUM_IDS] = {
    "uplus", "uminus", "sqrt", "exp",  "log",   "log10",  "sin",       "cos",        "tan",
    "asin",  "acos",   "atan", "sinh", "cosh",  "tanh",   "abs",       "sign",       "neabs",
    "nesign", "transpose", "ctranspose", "not", "any", "all", "der", "affine", "linear"};

// The same rule holds here for BinaryMatrixOpId: the id picks both the method name and the
// operation passed to Matrix::invoke.
char const* const kBinaryNames[BinaryMatrixOpId::NUM_IDS] = {
    "plus", "minus", "times", "mtimes", "mldivide", "mrdivide", "power", "mpower", "atan2", "rdivide",
    "eq",   "ne",    "lt",    "gt",     "le",       "ge",       "and",   "or",     "eqn",   "cunit"};

OBDataType* class_type(Extraction const& e) { return OBInterfaceType::getType(e.getHostClass()); }
OBDataType* array_type() { return OBTypeRepository::getType("Corvex array", true); }

// The signature is allocated here and handed over to the method info through addMethodSignature.
// Every signature made this way has exactly one result.
OBMethodSignature* make_signature(std::initializer_list<OBDataType*> arguments, OBDataType* result) {
    auto* s = new OBMethodSignature();
    for (OBDataType* t : arguments) s->addArgument(t);
    s->addResult(result);
    return s;
}

// A cast from void* adjusts nothing, so the value must have been stored as an OBInterface*, as
// createHostObject promises for its result.
OBInterface* object_of(void* value) { return static_cast<OBInterface*>(value); }

}  // namespace

// A method (object) → value computed from the object's matrix; no value for an object that
// holds none.
class MatrixMethodMi : public pmc::MethodInfo {
public:
    MatrixMethodMi(Extraction const& e, char const* name, OBDataType* result) : fExtraction(&e) {
        setName(name, true);
        addMethodSignature(make_signature({class_type(e)}, result));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override {
        // A missing or null argument is treated like an object without a matrix: the result is
        // null, no error is raised, and one output is still reported.
        Matrix* m = nrhs > 0 && in[0] ? fExtraction->getMatrix(object_of(in[0])) : nullptr;
        out[0] = m ? compute(*m) : nullptr;
        *nlhs = 1;
    }
    // A new value of the result type.
    virtual void* compute(Matrix const& m) const = 0;

protected:
    Extraction const* fExtraction;
};

// The unary operators by id: (class) → class.
class UnaryOperatorMi : public MatrixMethodMi {
public:
    // The id indexes the name table unchecked, so it must lie below NUM_IDS, as the loop in
    // setup_class ensures.
    UnaryOperatorMi(Extraction const& e, UnaryMatrixOpId::Type id)
        : MatrixMethodMi(e, kUnaryNames[id], class_type(e)), fId(id) {}
    void* compute(Matrix const& m) const override {
        return fExtraction->createHostObject(m.invoke(fId));
    }

private:
    UnaryMatrixOpId::Type fId;
};

// (class, class), (class, "Corvex array") and ("Corvex array", class) → class; the signature the
// host chose tells which operand is the array.
class BinaryOperatorMi : public pmc::MethodInfo {
public:
    // The two mixed signatures are kept so that invoke can recognise them. The one for two objects
    // is not kept, because invoke treats whatever is neither of the others as that case.
    BinaryOperatorMi(Extraction const& e, BinaryMatrixOpId::Type id) : fExtraction(&e), fId(id) {
        setName(kBinaryNames[id], true);
        OBDataType* cls = class_type(e);
        addMethodSignature(make_signature({cls, cls}, cls));
        fObjectArray = make_signature({cls, array_type()}, cls);
        addMethodSignature(fObjectArray);
        fArrayObject = make_signature({array_type(), cls}, cls);
        addMethodSignature(fArrayObject);
    }
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override {
        *nlhs = 1;
        // Cleared first, so that the early return for a missing or null operand leaves a null
        // result and not an unset one.
        out[0] = nullptr;
        if (nrhs < 2 || !in[0] || !in[1]) return;
        // Signatures are compared by address, so the host has to pass back the very object that
        // was registered.
        if (signature == fArrayObject) {
            // The array is the left operand: number - object is the number minus the matrix.
            Matrix& m = require_matrix(*fExtraction, object_of(in[1]));
            // The array is converted into the group of the object's matrix, so the new operand
            // belongs to the same equation group as the existing one. For 5 - obj, a is the 1 x 1
            // constant 5 and a.invoke(fId, m) keeps it on the left.
            Matrix const a = fExtraction->convertToMatrix(m.getEquationGroup(),
                                                          static_cast<cxArray const*>(in[0]));
            out[0] = fExtraction->createHostObject(a.invoke(fId, m));
        } else if (signature == fObjectArray) {
            Matrix& m = require_matrix(*fExtraction, object_of(in[0]));
            Matrix const b = fExtraction->convertToMatrix(m.getEquationGroup(),
                                                          static_cast<cxArray const*>(in[1]));
            out[0] = fExtraction->createHostObject(m.invoke(fId, b));
        } else {
            Matrix& m = require_matrix(*fExtraction, object_of(in[0]));
            Matrix* n = fExtraction->getMatrix(object_of(in[1]));
            if (n) out[0] = fExtraction->createHostObject(m.invoke(fId, *n));
        }
    }

private:
    Extraction const* fExtraction;
    BinaryMatrixOpId::Type fId;
    OBMethodSignature* fObjectArray;  // owned by the method info, as every signature
    OBMethodSignature* fArrayObject;
};

// "logical"(object): the truth of a scalar matrix.
class LogicalMi : public MatrixMethodMi {
public:
    explicit LogicalMi(Extraction const& e) : MatrixMethodMi(e, "logical", BooleanDataType::getType()) {}
    void* compute(Matrix const& m) const override {
        bool const truth = static_cast<bool>(m);
        // The pointer passes as void*, so nothing checks its type: the local must be exactly the
        // type that the result's data type expects, a bool here and a pmu::string in UnitMi.
        return BooleanDataType::getType()->copyValue(&truth);
    }
};

// "unit"(object): the text of the matrix's unit.
class UnitMi : public MatrixMethodMi {
public:
    explicit UnitMi(Extraction const& e) : MatrixMethodMi(e, "unit", pmc::get_string_type()) {}
    void* compute(Matrix const& m) const override {
        pmu::string const text = m.getUnit().convertToString();
        return pmc::get_string_type()->copyValue(&text);
    }
};

// "size"(object): the matrix's dimension. Inside the family's exception frame, so that its
// failures reach the host as host errors.
class SizeMi : public pmc::MethodInfo {
public:
    explicit SizeMi(Extraction const& e) : fExtraction(&e) {
        setName("size", true);
        addMethodSignature(make_signature({class_type(e)}, pmc::get_dimension_type()));
    }
    void invoke(OBMethodSignature*, int*, void** out, int nrhs, void** in) override {
        // A call without arguments passes null on, so it ends in the NullMatrix error and not in a
        // null result as in MatrixMethodMi.
        pmu::Dimension const d =
            require_matrix(*fExtraction, nrhs > 0 ? object_of(in[0]) : nullptr).getDimension();
        out[0] = pmc::get_dimension_type()->copyValue(&d);
    }

private:
    Extraction const* fExtraction;
};

// "vertcat" and "horzcat"(object, ...): the concatenation of the objects' matrices, in order.
class CatMi : public pmc::MethodInfo {
public:
    using Concatenation = Matrix (*)(pmu::vector<Matrix> const&);
    CatMi(Extraction const& e, char const* name, Concatenation concatenate)
        : fExtraction(&e), fConcatenate(concatenate) {
        setName(name, true);
        // The signature lists the class once; the repeat flag extends that argument to the whole
        // list, so invoke takes its length from nrhs.
        OBMethodSignature* s = make_signature({class_type(e)}, class_type(e));
        s->setRepeat(true);  // any number of objects of the class
        addMethodSignature(s);
    }
    void invoke(OBMethodSignature*, int*, void** out, int nrhs, void** in) override {
        // Null inputs are skipped, while an object without a matrix raises NullMatrix. For (A,
        // null, B) the parts are A and B; if no input is left, the concatenation function receives
        // an empty vector.
        pmu::vector<Matrix> parts;
        for (int k = 0; k < nrhs; ++k)
            if (in[k]) parts.push_back(require_matrix(*fExtraction, object_of(in[k])));
        out[0] = fExtraction->createHostObject(fConcatenate(parts));
    }

private:
    Extraction const* fExtraction;
    Concatenation fConcatenate;
};

// Only the dimension of the object's matrix is supplied here; the rest of "end" is left to the
// base class.
class EndMi : public pmc::EndMi {
public:
    explicit EndMi(Extraction const& e) : pmc::EndMi(e.getHostClass()), fExtraction(&e) {}
    pmu::Dimension getDimension(OBInterface* object) override {
        return require_matrix(*fExtraction, object).getDimension();
    }

private:
    Extraction const* fExtraction;
};

// Supplies the dimension and the selected elements; the handling of the host's subscript around
// them belongs to the base class.
class SubsRefMi : public pmc::SubsRefMi {
public:
    explicit SubsRefMi(Extraction const& e) : pmc::SubsRefMi(e.getHostClass()), fExtraction(&e) {}
    pmu::Dimension getDimension(OBInterface* object) override {
        return require_matrix(*fExtraction, object).getDimension();
    }
    // The selected elements go into a new host object, so the result is separate from the indexed
    // object, unlike "subsasgn", which replaces its target's matrix.
    OBInterface* indexElements(OBInterface* object, pmu::SubsRef const& subscript) override {
        return object_of(fExtraction->createHostObject(
            require_matrix(*fExtraction, object).subsReference(subscript)));
    }

private:
    Extraction const* fExtraction;
};

// The method constructors ask the extraction for its host class, so getHostClass must already work
// when this runs. The loops cover every id, 27 and 20, and eight single methods follow, which
// makes 55. A new operator id therefore needs only its name in the table above to be registered.
void setup_class(Extraction const& extraction) {
    OBClass* cls = extraction.getHostClass();
    for (int id = 0; id < UnaryMatrixOpId::NUM_IDS; ++id)
        cls->addMethod(new UnaryOperatorMi(extraction, static_cast<UnaryMatrixOpId::Type>(id)));
    for (int id = 0; id < BinaryMatrixOpId::NUM_IDS; ++id)
        cls->addMethod(new BinaryOperatorMi(extraction, static_cast<BinaryMatrixOpId::Type>(id)));
    cls->addMethod(new LogicalMi(extraction));
    cls->addMethod(new UnitMi(extraction));
    cls->addMethod(new SubsAsgnMi(extraction));
    cls->addMethod(new SubsRefMi(extraction));
    cls->addMethod(new EndMi(extraction));
    // The typed pointers select the form of each function that takes a vector of matrices, which
    // is the signature CatMi stores.
    Matrix (*vertical)(pmu::vector<Matrix> const&) = vertcat;
    Matrix (*horizontal)(pmu::vector<Matrix> const&) = horzcat;
    cls->addMethod(new CatMi(extraction, "vertcat", vertical));
    cls->addMethod(new CatMi(extraction, "horzcat", horizontal));
    cls->addMethod(new SizeMi(extraction));
}

}  // namespace equation_language
