// The class "Matrix", its extraction and the two conversions of host-language equation code.
#include "nethost/MatrixObc.hpp"

#include <memory>

#include "coreutil/Exception.hpp"
#include "corvex/obd.hpp"
#include "datamgr/Value.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/datahost/HostDataTypes.hpp"
#include "nethost/Application.hpp"
#include "nethost/EquationBindings.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/impl/HostObjectSupport.hpp"

namespace network_engine {

namespace {

MatrixObc* gClass = nullptr;

// The full host class name of the class's objects.
pmu::string const& matrix_class_name() {
    static pmu::string const* const name = new pmu::string("RozizarAdizir.Matrix");
    return *name;
}

NEExtraction const& extraction() {
    // The environment and the context live as long as the extraction that uses them.
    static NEExtraction const* const made = [] {
        auto* environment = new EqlRuntimeEnvironment(*get_kq_context());
        return new NEExtraction(*equation_language::Context::create(*environment));
    }();
    return *made;
}

OBInterface* new_matrix_object(equation_language::Matrix const& matrix) {
    std::unique_ptr<equation_language::Matrix> copy(new equation_language::Matrix(matrix));
    auto* object = new OBInterface(copy.get(), MatrixObc::get(), nullptr);
    copy.release();
    object->setNoCycleDetectionFlag(true);
    object->setOwnedByHandles();
    return object;
}

}  // namespace

MatrixObc::MatrixObc()
    : LibraryMadeObc("Matrix", "shouldn't get here", "nek_authoring/nek_matrixobc", 44) {
    StringVector inferior;
    inferior.push_back("DataManager.Value");
    setInferiorClasses(&inferior);
}

MatrixObc::~MatrixObc() = default;

void MatrixObc::destroyObject(OBInterface* object) {
    if (object) delete static_cast<equation_language::Matrix*>(object->getObject());
}

MatrixObc* MatrixObc::get() {
    if (gClass) return gClass;
    gClass = new MatrixObc;
    // setup_class makes the class's methods, which ask for the class again.
    equation_language::setup_class(extraction());
    get_network_engine_application()->addClass(gClass);
    return gClass;
}

NEExtraction::~NEExtraction() = default;

OBClass* NEExtraction::getHostClass() const { return MatrixObc::get(); }

equation_language::Matrix* NEExtraction::getMatrix(OBInterface* object) const {
    return object ? static_cast<equation_language::Matrix*>(object->getObject()) : nullptr;
}

void* NEExtraction::createHostObject(equation_language::Matrix const& matrix) const {
    return new_matrix_object(matrix);
}

equation_language::Matrix NEExtraction::convertOtherArray(equation_language::EquationGroup& group,
                                                          cxArray const* array) const {
    // The family side of the value type's conversion: its refusal arrives as a family error,
    // not yet a host error.
    auto& conversion = dynamic_cast<pmc::CorvexConversion&>(
        *data_manager::get_value_type()->getCorvexConversion());
    std::unique_ptr<data_manager::Value> value;
    try {
        value.reset(static_cast<data_manager::Value*>(conversion.arrayToValue(array)));
    } catch (pmu::MessageException const& e) {
        if (pmu::string(e.id()) != "data_manager:value:InvalidValueType") throw;
    }
    if (!value)
        group.getContext().error("network_engine:matrix:InvalidConversionToMatrix",
                                 array ? cxGetClassName(array) : "", "", "", "");
    return equation_language::Matrix(group, value->getDataType(), value->getUnit(),
                                     value->getDimension(), value->getGenericValue());
}

equation_language::Matrix cxarray_to_matrix(cxArray const* array) {
    MatrixObc::get();
    // The interface is the handle's own: nothing to free.
    OBInterface* object = pmc::cxarray_to_obinterface(array, matrix_class_name());
    return equation_language::Matrix(*static_cast<equation_language::Matrix*>(object->getObject()));
}

cxArray* matrix_to_cxarray(equation_language::Matrix const& matrix) {
    return handle_holding(new_matrix_object(matrix));
}

}  // namespace network_engine
