// The link between one host class of the object library and the equation language: the class
// whose objects hold symbolic matrices, the matrix behind an object, new objects made from
// matrices, and host arrays turned into matrices. setup_class gives that class its methods:
// the unary and binary operators, "logical", "unit", "subsasgn", "subsref", "end", "vertcat",
// "horzcat" and "size".
#ifndef EQUATION_LANGUAGE_EXTRACTION_HPP
#define EQUATION_LANGUAGE_EXTRACTION_HPP

#include "corvex/cx.h"
#include "eqlang/Base.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/Matrix.hpp"
#include "hostctx/eqlanghost/EqLangHostExport.hpp"

class OBClass;
class OBInterface;

namespace unit_manager {
class Parser;
}

namespace equation_language {

// A host-facing library derives from this, makes one instance and hands it to setup_class
// once, before its class is used. The extraction must outlive the class: the class's methods
// keep a pointer to it.
class EQLANGHOST_EXPORT Extraction : public Base {
public:
    // The unit parser of the context's unit context is made here and owned.
    explicit Extraction(Context const& context);
    ~Extraction() override;
    Extraction(Extraction const&) = delete;
    Extraction& operator=(Extraction const&) = delete;

    // The host class whose objects hold matrices.
    virtual OBClass* getHostClass() const = 0;
    // The matrix held by an object of the class (not the caller's), or null.
    virtual Matrix* getMatrix(OBInterface* object) const = 0;
    // A new object of the class holding a copy of the matrix, as a method result takes it (an
    // OBInterface*).
    virtual void* createHostObject(Matrix const& matrix) const = 0;
    // A matrix of the group for a host array that convertToMatrix does not take itself.
    virtual Matrix convertOtherArray(EquationGroup& group, cxArray const* array) const = 0;

    // The matrix of the group that a host array stands for, tried in this order:
    // 1. an object of the host class: a copy of its matrix;
    // 2. a numeric array of at most two dimensions: a constant, dimensionless matrix of its
    //    elements ("equation_language:host:UnsupportedNumericClass" for a numeric class without
    //    an element type of the family, such as single or int8);
    // 3. a cell {value, unit text}: the value converted (in any of these forms) with the unit
    //    the text denotes;
    // 4. anything else: convertOtherArray.
    // An object whose matrix is null is reported as "equation_language:host:NullMatrix".
    Matrix convertToMatrix(EquationGroup& group, cxArray const* array) const;

private:
    unit_manager::Parser* fParser;
};

// Adds the class's 55 methods, in this order: the 27 unary operators (by UnaryMatrixOpId), the
// 20 binary operators (by BinaryMatrixOpId), "logical", "unit", "subsasgn", "subsref", "end",
// "vertcat", "horzcat" and "size". Once per class: a second call adds every method again.
// Failures inside any of the methods reach the host as host errors.
EQLANGHOST_EXPORT void setup_class(Extraction const& extraction);

}  // namespace equation_language

#endif
