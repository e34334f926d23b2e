// The set-up method and set-up info of element schemas.
#include "nethost/LibraryElementSetup.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/MessageTable.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/Infos.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "nethost/LibraryElementEquationBuilderObc.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/impl/HostObjectSupport.hpp"

namespace network_engine {

// Runs a host function as the set-up of a library element. The "setup" method checks that its
// argument is a function, keeps a copy in an info record and hands that record to the schema.
// Later setup() wraps the element builder in a host object and calls the copy with it through
// "feval", expecting no result. An error from the function is rethrown with the element's path in
// its text.
KqLibraryElementSetupInfo::KqLibraryElementSetupInfo(cxArray const* function) : fFunction(cxDuplicateArray(function)) {
    cxSetArrayScope(fFunction, 0);
}

KqLibraryElementSetupInfo::~KqLibraryElementSetupInfo() { cxDestroyArray(fFunction); }

namespace {

// The error of a set-up function with the element's path in its text: its file and line name
// the schema's code only, which every element of the schema shares. Id, stack and causes stay.
pmu::MessageException inElement(pmu::Exception const& e, Element const& element) {
    pmu::MessageException named(
        pmu::string(e.id()),
        pmu::MessageTable::get()->formatMessage("network_engine:library:ErrorInSetup", element.getPath(),
                                                pmu::string(e.message()), "", ""),
        e.stack());
    // The causes are not constructor arguments, so they have to be carried over one by one.
    for (unsigned long i = 0; i < e.numCauses(); ++i) named.addCause(e.cause(i));
    return named;
}

}  // namespace

void KqLibraryElementSetupInfo::setup(LibraryElementBuilder& builder, unsigned long level) {
    // Created before the try block: if this throws, there is no interface to end yet.
    OBInterface* object = create_equation_builder_interface(builder, level);
    try {
        pmc::CxCleaner cleaner;
        // The cleaner belongs to the try block, so its array for the object is gone before the
        // interface is ended on either path.
        cxArray* in[2] = {fFunction, cleaner.obiToArray(*object)};
        try {
            pmc::call_corvex(0, nullptr, 2, in, "feval");
        } catch (pmu::Exception const& e) {
            // Thrown from inside the inner handler, this still passes through the outer catch,
            // which ends the interface before the error leaves.
            throw inElement(e, builder.getElement());
        }
    } catch (...) {
        end_equation_builder_interface(object);
        throw;
    }
    end_equation_builder_interface(object);
}

namespace {

ElementSchema* elementSchemaOf(OBInterface* object) { return dynamic_cast<ElementSchema*>(library_item_of(object)); }

class LibraryElementSetupMi : public pmc::MethodInfo {
public:
    explicit LibraryElementSetupMi(OBClass* cls) {
        setName("setup", true);
        auto* s = new OBMethodSignature;
        s->addArgument(OBInterfaceType::getType(cls), nullptr);
        s->addArgument(OBTypeRepository::getType("Corvex array", true), nullptr);
        addMethodSignature(s);
    }
    void invoke(OBMethodSignature*, int* nlhs, void**, int nrhs, void** in) override {
        *nlhs = 0;
        ElementSchema& schema = live_object<ElementSchema>(elementSchemaOf, in, 0, "element schema");
        auto const* function = nrhs > 1 ? static_cast<cxArray const*>(in[1]) : nullptr;
        // The object itself counts as argument 0, so a call without a function has nrhs 1 and ends
        // here, as does an array of another class.
        if (!function || cxGetClassID(function) != cxFUNCTION_CLASS)
            throw pmu::MessageException("network_engine:library:InvalidSetupFunction", "", "", "", "");
        auto* info = new KqLibraryElementSetupInfo(function);
        // The auxiliary datum owns the info; the schema only points at it.
        schema.attachGenericAuxilliaryData(new GenericAuxilliaryData<KqLibraryElementSetupInfo>(info));
        schema.setSetupInfo(info);
    }
};

}  // namespace

OBMethodInfo* make_library_element_setup_method(OBClass* elementSchemaBuilder) {
    return new LibraryElementSetupMi(elementSchemaBuilder);
}

}  // namespace network_engine
