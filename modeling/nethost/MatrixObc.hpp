// The host class "Matrix" of the application "RozizarAdizir": the symbolic matrices a
// host-language equation function computes with. Its objects each own one
// equation_language::Matrix; only the library makes them. Its operators, indexing and size
// methods are those equation_language::setup_class gives a matrix class. "DataManager.Value" is
// inferior to it: an operator mixing a value and a matrix runs the matrix's method.
#ifndef NETWORK_ENGINE_MATRIXOBC_HPP
#define NETWORK_ENGINE_MATRIXOBC_HPP

#include "corvex/cx.h"
#include "eqlang/Matrix.hpp"
#include "hostctx/eqlanghost/Extraction.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class NETHOST_EXPORT MatrixObc : public LibraryMadeObc {
public:
    MatrixObc();
    ~MatrixObc() override;
    // Deletes the object's matrix.
    void destroyObject(OBInterface* object) override;

    // The class, made on the first call with its extraction (over an equation-language context
    // of the kernel context's environment) and its methods, and added to the application. Both
    // live to the end of the process.
    static MatrixObc* get();
};

// The network engine's link between the class and the equation language.
class NETHOST_EXPORT NEExtraction : public equation_language::Extraction {
public:
    explicit NEExtraction(equation_language::Context const& context) : Extraction(context) {}
    ~NEExtraction() override;
    OBClass* getHostClass() const override;
    equation_language::Matrix* getMatrix(OBInterface* object) const override;
    // A new object of the class, owned by the host handles made of it, holding a copy.
    void* createHostObject(equation_language::Matrix const& matrix) const override;
    // The array as a data-manager value (an object of "DataManager.Value" above all) made a
    // constant matrix of the group with the value's type, unit, dimension and elements. An array
    // that is no value: "network_engine:matrix:InvalidConversionToMatrix" (its class name)
    // through the group's context.
    equation_language::Matrix convertOtherArray(equation_language::EquationGroup& group,
                                                cxArray const* array) const override;
};

// A copy of the matrix of a "Matrix" object; another host value is "pmc:cx:UnexpectedClass"
// (the class expected, the value's class).
NETHOST_EXPORT equation_language::Matrix cxarray_to_matrix(cxArray const* array);
// A new host handle of a new "Matrix" object holding a copy of the matrix; the caller owns the
// handle.
NETHOST_EXPORT cxArray* matrix_to_cxarray(equation_language::Matrix const& matrix);

}  // namespace network_engine

#endif
