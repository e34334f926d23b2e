/*
 * Runs property and method calls on library objects for the host and supplies the methods "end"
 * and "subsref". The PropInfo and MethodInfo entry points wrap a hook in a catch-all that turns
 * failures into host errors, so the hooks may throw freely. EndMi answers from the object's
 * dimensions. SubsRefMi resolves the first one or two levels of an indexing expression itself
 * where it can and leaves the rest to the host, with an ArrayHolder owning the intermediate result
 * between the steps.
 */
#include "hostctx/Infos.hpp"

#include "coreutil/Exception.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "hostctx/impl/HostCtxInternal.hpp"

namespace pmc {

// ---- property and method frames

PropInfo::~PropInfo() = default;

void* PropInfo::getValue(OBDatabaseClient* client, OBInterface* object) {
    try {
        return getPropValue(client, object);
    } catch (...) {
        // Must be called within the handler, because it rethrows the active exception to find its
        // type.
        rethrow_as_host_error();
    }
}

void PropInfo::setValue(OBDatabaseClient* client, OBInterface* object, void* value) {
    try {
        setPropValue(client, object, value);
    } catch (...) {
        rethrow_as_host_error();
    }
}

void PropInfo::releaseValue(OBDatabaseClient* client, OBInterface* object, void* value) {
    try {
        release(client, object, value);
    } catch (...) {
        rethrow_as_host_error();
    }
}

// The default does nothing; a property whose values need cleaning up overrides it.
void PropInfo::release(OBDatabaseClient*, OBInterface*, void*) {}

MethodInfo::~MethodInfo() = default;

void MethodInfo::invokeMethod(OBMethodSignature* signature, int* nlhs, void** out, int nrhs,
                              void** in) {
    try {
        invoke(signature, nlhs, out, nrhs, in);
    } catch (...) {
        rethrow_as_host_error();
    }
}

// ---- end

EndMi::EndMi(OBClass* cls) : fInt(OBTypeRepository::getType("int", true)) {
    // The signature fixes what invoke finds in its inputs: the object, the position of the index
    // that holds "end", and the number of indexes, all answered by one int.
    auto* signature = new OBMethodSignature();
    signature->addArgument(OBInterfaceType::getType(cls));
    signature->addArgument(fInt);
    signature->addArgument(fInt);
    signature->addResult(fInt);
    addMethodSignature(signature);
    setName("end", true);
}

EndMi::~EndMi() = default;

void EndMi::invoke(OBMethodSignature*, int*, void** out, int nrhs, void** in) {
    if (nrhs < 3) throw pmu::MessageException("pmc:indexing:TooManyIndexesToEnd", "", "", "", "");
    pmu::Dimension const d = getDimension(static_cast<OBInterface*>(in[0]));
    int const k = *static_cast<int const*>(in[1]);
    int const n = *static_cast<int const*>(in[2]);
    unsigned long answer;
    // For a 3 x 4 object, one index gives 12; of two indexes, the first gives 3 and the second 4.
    // Other index counts are refused.
    if (n == 1)
        answer = d.getNumElements();
    else if (n == 2)
        answer = k == 1 ? d.m() : d.n();
    else
        throw pmu::MessageException("pmc:indexing:TooManyIndexesToEnd", "", "", "", "");
    // The declared result is an int, so a larger count raises an error here instead of wrapping.
    int const value = checked_int32(answer);
    out[0] = fInt->copyValue(&value);
}

// ---- subsref

namespace {

// A 1 x count struct with the field names of S holding copies of levels first ...
cxArray* levelsOf(cxArray const* S, unsigned long first, unsigned long count) {
    unsigned long const fields = cxarray_get_num_fields(S);
    pmu::vector<char const*> names;
    for (unsigned long f = 0; f < fields; ++f)
        names.push_back(cxGetFieldNameByNumber(S, static_cast<int>(f)));
    // Levels are renumbered from 0: with first 1 and count 2, levels 1 and 2 of S become 0 and 1.
    // The caller owns the struct.
    cxArray* s = create_cxarray_struct(1, count, fields, names.data());
    try {
        for (unsigned long i = 0; i < count; ++i)
            for (unsigned long f = 0; f < fields; ++f) {
                cxArray const* value = cxarray_get_field_by_number(S, first + i, f);
                // S keeps its own values, so the new struct gets duplicates that it can destroy. A
                // field without a value stays unset.
                if (value) cxarray_set_field_by_number(s, i, f, cxDuplicateArray(value));
            }
    } catch (...) {
        cxDestroyArray(s);
        throw;
    }
    return s;
}

pmu::string levelType(cxArray const* S, unsigned long level) {
    return cxarray_to_string(cxarray_get_field(S, level, "type"));
}

// The interface behind a host object handle of the object library, else null.
OBInterface* libraryObject(cxArray const* a) {
    if (!a || cxGetClassID(a) != cxOBJECT_CLASS) return nullptr;
    // A class name the repository does not know gives null, which means the array is not a library
    // object.
    OBDataType* type = OBTypeRepository::getType(cxGetClassName(a), false);
    if (!type || !type->canContainInterfaces()) return nullptr;
    return static_cast<OBInterface*>(type->getCorvexConversion()->convertFromCorvexArray(a));
}

}  // namespace

// Declares an object and a host array as inputs and a host array as output, which is what the
// casts in invoke rely on.
SubsRefMi::SubsRefMi(OBClass* cls) {
    OBDataType* array = OBTypeRepository::getType("Corvex array", true);
    auto* signature = new OBMethodSignature();
    signature->addArgument(OBInterfaceType::getType(cls));
    signature->addArgument(array);
    signature->addResult(array);
    addMethodSignature(signature);
    setName("subsref", true);
}

SubsRefMi::~SubsRefMi() = default;

// Takes one of three routes for the first level: "()" selects elements, "." with a method's name
// calls that method, and anything else goes to the host whole. Each route records in consumed how
// many levels it used up, and those left over are applied to its result afterwards.
void SubsRefMi::invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) {
    if (nrhs < 2) throw pmu::MessageException("pmc:cx:InsufficientInputs", "", "", "", "");
    auto* object = static_cast<OBInterface*>(in[0]);
    auto const* S = static_cast<cxArray const*>(in[1]);
    unsigned long const levels = S ? cxGetNumberOfElements(S) : 0;
    pmu::string const type = levelType(S, 0);
    cxArray const* subs = cxarray_get_field(S, 0, "subs");

    ArrayHolder result;
    bool fromHost = true;
    unsigned long consumed = 0;
    OBMethodInfo* method = nullptr;
    if (type == "." && subs && cxIsChar(subs)) {
        // A class view, where the object has one, takes precedence over its class in the method
        // lookup.
        OBClass* view = object->getClassView() ? object->getClassView() : object->getClass();
        method = view->getMethod(cxarray_to_string(subs).c_str());
    }
    if (type == "()") {
        CxCleaner cleaner;
        pmu::Dimension const d = getDimension(object);
        // The check comes before the matrix is made and keeps every position within the unsigned
        // int elements filled below.
        unsigned long const count = static_cast<unsigned long>(checked_int32(d.getNumElements()));
        cxArray* positions = cleaner.createNumericMatrix(pmu::DataTypeId::UINTEGER, d);
        auto* p = static_cast<unsigned int*>(cxGetData(positions));
        // Each element holds its own column-major position, so letting the host index this matrix
        // reveals which elements are wanted, whatever form the subscript takes. For a 2 x 3 object
        // the rows are 0 2 4 and 1 3 5, and the subscript (2,:) returns 1 3 5 as a 1 x 3
        // selection.
        for (unsigned long i = 0; i < count; ++i) p[i] = static_cast<unsigned int>(i);
        cxArray* args[] = {positions, cleaner.addCxArray(levelsOf(S, 0, 1))};
        cxArray* selected = nullptr;
        call_corvex(1, &selected, 2, args, "subsref");
        cleaner.addCxArray(selected);
        pmu::vector<double> const values = dense_values(selected);
        pmu::vector<unsigned long> index(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) index[i] = static_cast<unsigned long>(values[i]);
        // The selection's shape becomes the shape of the result.
        pmu::SubsRef const subscript(pmu::Dimension(cxGetM(selected), cxGetN(selected)), index);
        result.reset(obinterface_to_cxarray(*indexElements(object, subscript)));
        fromHost = false;
        consumed = 1;
    } else if (method) {
        CxCleaner cleaner;
        // The object goes first, ahead of the arguments in the expression.
        pmu::vector<cxArray*> args{cleaner.obiToArray(*object)};
        consumed = 1;
        // Parentheses right after the method name are its argument list, not an index into its
        // result. For obj.f(1,2).g two levels are consumed, the call gets the object, 1 and 2, and
        // .g is left for later.
        if (levels > 1 && levelType(S, 1) == "()") {
            consumed = 2;
            cxArray* more = cxarray_get_field(S, 1, "subs");
            if (more && cxIsCell(more)) {
                for (std::size_t k = 0; k < cxGetNumberOfElements(more); ++k)
                    args.push_back(cxGetCell(more, k));
            } else {
                args.push_back(more);
            }
        }
        unsigned long outputs = 0;
        // One output is requested only if some signature takes this many arguments, the object
        // included, and returns exactly one value. Otherwise the call asks for none, so methods
        // without a result can be called too.
        for (OBMethodSignature* s : method->getMethodSignatures())
            if (static_cast<std::size_t>(s->getNumberOfArguments()) == args.size() &&
                s->getNumberOfOutputs() == 1) {
                outputs = 1;
                break;
            }
        cxArray* r = nullptr;
        call_corvex(outputs, outputs ? &r : nullptr, args.size(), args.data(),
                    cxarray_to_string(subs));
        result.reset(r);
    } else {
        CxCleaner cleaner;
        cxArray* args[] = {cleaner.createString("subsref"), cleaner.obiToArray(*object),
                           const_cast<cxArray*>(S)};
        cxArray* r = nullptr;
        // Asks for "builtin" with "subsref" as its argument, since "subsref" is the name this very
        // method is registered under. The host gets all of S, so no level remains.
        call_corvex(1, &r, 3, args, "builtin");
        result.reset(r);
        consumed = levels;
    }

    // A method that returned nothing leaves no array to index, so its remaining levels are not
    // applied.
    if (result.get() && consumed < levels) {
        CxCleaner cleaner;
        cxArray* args[] = {result.get(), cleaner.addCxArray(levelsOf(S, consumed, levels - consumed))};
        cxArray* r = nullptr;
        call_corvex(1, &r, 2, args, "subsref");
        // The old result is an argument of the call above, so it is replaced only after the call
        // is done.
        result.reset(r);
        fromHost = true;
    }
    if (!result.get()) {
        *nlhs = 0;
        return;
    }
    // A library object that came back through a host call is switched with externalToInternal; the
    // one built directly by indexElements skips this.
    if (fromHost)
        if (OBInterface* held = libraryObject(result.get())) held->externalToInternal();
    // Gives up ownership, or the holder would destroy the array as it is being returned.
    out[0] = result.release();
    *nlhs = 1;
}

}  // namespace pmc
