// The pmit_ functions. No exception leaves them: each runs its work under a catch-all that
// turns any failure into the code 1.
#include "cadimport/plugin/PmitPlugin.h"

#include "EngineWrapper.hpp"
#include "Handles.hpp"
#include "cadimport/cad/CadUnit.hpp"

#include <cstring>
#include <string>

using namespace pmi_toolkit;
using pmi_toolkit::plugin::shared;
using pmi_toolkit::plugin::wrap;

namespace {

const int kOk = 0;
const int kFailed = 1;
// Also returned when the engine refuses a command, so the code alone does not separate the two
// cases.
const int kNoEngine = 7;

// The work's own return value is the code. An out-parameter that the work has not yet written when
// it throws keeps its old value, unlike in create().
template <class F>
int guarded(F work) {
    try {
        return work();
    } catch (...) {
        return kFailed;
    }
}

// Runs a creating function: make() gives the new object's reference. *out becomes the new
// handle, or null when anything fails.
template <class F>
int create(pmit_handle* out, F make) {
    if (!out) return kFailed;
    // If the table cannot take the object, wrap() throws, and unwinding drops the reference that
    // make() gave.
    try {
        *out = wrap(make());
        return kOk;
    } catch (...) {
        *out = nullptr;
        return kFailed;
    }
}

// A failure of a creating function that is reported through the catch-all (the out-handle
// then becomes null).
struct Refused {};

// shared() gives an empty pointer for a null, released or wrong-kind handle and also for a live
// handle of an empty component, so all of these are refused alike. The returned reference keeps
// the object alive while the caller works on it.
template <class T>
boost::shared_ptr<T> need(pmit_handle handle) {
    boost::shared_ptr<T> object = shared<T>(handle);
    if (!object) throw Refused();
    return object;
}

// Building a std::string from a null pointer is undefined, so null is refused first. An empty text
// passes.
std::string text(const char* p) {
    if (!p) throw Refused();
    return p;
}

const double* values(const double* p) {
    if (!p) throw Refused();
    return p;
}

// A help topic that can only name a page: letters, digits, '_', '.' and '/', at least one.
bool isPlainTopic(const char* topic) {
    if (!*topic) return false;
    for (const char* c = topic; *c; ++c) {
        const char ch = *c;
        // Explicit ranges keep the answer independent of the locale. A space, quote, semicolon or
        // line break ends the check with false, so the topic stays one word of the command it is
        // pasted into.
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') || ch == '_' || ch == '.' || ch == '/';
        if (!plain) return false;
    }
    return true;
}

// probe() may itself evaluate the check command first, or replace a dead connection. The command
// is tried once; after a refusal the engine stays held, and the next probe() decides whether to
// keep it.
int evaluate(const std::string& command) {
    cxsEngine* engine = EngineWrapper::instance().probe();
    if (!engine) return kNoEngine;
    return cxsEvalString(engine, command.c_str()) == 0 ? kOk : kNoEngine;
}

// The flag setters and getters of a reference: 1 for a handle that is no live reference.
int setFlag(pmit_handle reference, int flag, bool CadModelRef::*member) {
    boost::shared_ptr<CadModelRef> ref = shared<CadModelRef>(reference);
    if (!ref) return kFailed;
    (*ref).*member = flag != 0;
    return kOk;
}

// On failure *out is not written, so the caller's variable keeps its value.
int getFlag(int* out, pmit_handle reference, bool CadModelRef::*member) {
    boost::shared_ptr<CadModelRef> ref = shared<CadModelRef>(reference);
    if (!out || !ref) return kFailed;
    *out = (*ref).*member ? 1 : 0;
    return kOk;
}

// A component of a mate: empty when the handle is null or holds an empty component.
boost::shared_ptr<AssemComp> component(pmit_handle handle) {
    if (!handle) return boost::shared_ptr<AssemComp>();
    // shared() is empty both for a dead handle and for a live one holding an empty component.
    // Asking isLive() first separates them: the former is an error, the latter counts as no
    // component.
    if (!plugin::isLive(handle, PmitKind::AssemComp)) throw Refused();
    return shared<AssemComp>(handle);
}

}  // namespace

extern "C" {

int pmit_set_units(PmitMassUnit massUnit, PmitLengthUnit lengthUnit) {
    return guarded([&] {
        CadUnit* units = s_getDefaultCadUnit();
        // The units are stored before the result is judged, so they stay in force even with the
        // inertia error. Only the inertia unit decides the code: kilograms with a length unit of
        // 42 still give 0.
        units->set(massUnit, lengthUnit);
        return units->inertiaUnit == PMIT_INERTIA_NONE ? PMIT_ERR_INERTIA_UNITS : kOk;
    });
}

int pmit_set_tolerances(pmit_handle translator, double lengthTolerance, double angleTolerance,
                        double zeroTolerance) {
    return guarded([&] {
        need<Cad2KN>(translator)->setTolerances(lengthTolerance, angleTolerance, zeroTolerance);
        return kOk;
    });
}

int pmit_create_cadmodel(pmit_handle* out, const char* name, double mass, const double* inertia,
                         const double* cg, double volume, double surfaceArea,
                         const char* geometryFile, const pmit_vis_mat_prop* material) {
    return create(out, [&] {
        return boost::shared_ptr<CadModel>(new CadModel(text(name), mass, values(inertia),
                                                        values(cg), volume, surfaceArea,
                                                        text(geometryFile), material));
    });
}

int pmit_cadmodel_setfilename(pmit_handle model, const char* geometryFile) {
    return guarded([&] {
        need<CadModel>(model)->setFileName(text(geometryFile));
        return kOk;
    });
}

int pmit_create_cadmodelref(pmit_handle* out, const char* name, const char* secondName,
                            pmit_handle model, const double* rotation, const double* position,
                            double scale, int flexible, int fixed,
                            const pmit_vis_mat_prop* material) {
    return create(out, [&] {
        return boost::shared_ptr<CadModelRef>(
            new CadModelRef(text(name), text(secondName), need<CadModel>(model), values(rotation),
                            values(position), scale, flexible != 0, fixed != 0, material));
    });
}

int pmit_cadmodelref_getcadmodel(pmit_handle* out, pmit_handle reference) {
    return guarded([&] {
        boost::shared_ptr<CadModelRef> ref = shared<CadModelRef>(reference);
        // Not run through create(): on a refusal *out stays as it was. Each success makes a
        // further handle, which needs its own release even when the model already has one.
        if (!out || !ref) return kFailed;
        *out = wrap(ref->cadModel);
        return kOk;
    });
}

int pmit_set_refflexibleflag(pmit_handle reference, int flag) {
    return setFlag(reference, flag, &CadModelRef::flexible);
}

int pmit_set_reffixedflag(pmit_handle reference, int flag) {
    return setFlag(reference, flag, &CadModelRef::fixed);
}

int pmit_get_refflexibleflag(int* out, pmit_handle reference) {
    return getFlag(out, reference, &CadModelRef::flexible);
}

int pmit_get_reffixedflag(int* out, pmit_handle reference) {
    return getFlag(out, reference, &CadModelRef::fixed);
}

int pmit_add_refincadmodel(pmit_handle model, pmit_handle reference) {
    return guarded([&] {
        need<CadModel>(model)->addCadModelRef(need<CadModelRef>(reference));
        return kOk;
    });
}

int pmit_create_assemcomp(pmit_handle* out) {
    return create(out, [] { return boost::shared_ptr<AssemComp>(new AssemComp); });
}

int pmit_create_assemcomp_fromstr(pmit_handle* out, const char* path, pmit_handle root) {
    // A path that matches nothing is no failure: the result is code 0 and a live handle whose
    // component is empty.
    return create(out, [&] {
        return boost::shared_ptr<AssemComp>(
            AssemComp::createAssemComp(text(path), need<CadModel>(root)));
    });
}

int pmit_add_refincomp(pmit_handle component, pmit_handle reference) {
    return guarded([&] {
        need<AssemComp>(component)->addCadModelRef(need<CadModelRef>(reference));
        return kOk;
    });
}

int pmit_create_constrain(pmit_handle* out, const char* name, PmitConstrainType type,
                          pmit_handle component1, pmit_handle component2, PmitGeomType geometry1,
                          PmitGeomType geometry2, const double* point1, const double* axis1,
                          const double* point2, const double* axis2) {
    if (!out) return kFailed;
    boost::shared_ptr<AssemComp> first;
    boost::shared_ptr<AssemComp> second;
    // The components are looked up outside create(), because a missing pair has its own code and
    // leaves *out alone, while a bad handle gives 1 and a null *out.
    try {
        first = component(component1);
        second = component(component2);
    } catch (...) {
        *out = nullptr;
        return kFailed;
    }
    if (!first && !second) return PMIT_ERR_INVALID_CON_COMPS;
    // The constructor gets raw pointers, of which one may be null; first and second keep the
    // components alive while it runs.
    return create(out, [&] {
        return boost::shared_ptr<Constrain>(new Constrain(text(name), type, first.get(), second.get(),
                                                          geometry1, geometry2, values(point1),
                                                          values(axis1), values(point2),
                                                          values(axis2)));
    });
}

int pmit_add_constrain(pmit_handle model, pmit_handle mate) {
    return guarded([&] {
        need<CadModel>(model)->addConstrain(need<Constrain>(mate));
        return kOk;
    });
}

int pmit_create_cad2kn(pmit_handle* out, pmit_handle root, const char* createdUsing,
                       const char* createdFrom, const char* createdOn, const char* createdBy,
                       const char* modelName) {
    return create(out, [&] {
        return boost::shared_ptr<Cad2KN>(new Cad2KN(need<CadModel>(root), text(createdUsing),
                                                    text(createdFrom), text(createdOn),
                                                    text(createdBy), text(modelName)));
    });
}

int pmit_write_xml(char** report, pmit_handle translator, const char* file) {
    if (!report) return kFailed;
    *report = nullptr;
    return guarded([&] {
        boost::shared_ptr<Cad2KN> cad2kn = need<Cad2KN>(translator);
        const std::string path = text(file);
        // Reached only with a live translator and a file name, so a bad call opens no connection.
        if (!EngineWrapper::instance().probe()) return kNoEngine;
        std::string reportText;
        const int code = cad2kn->writeToXML(reportText, path);
        // The parentheses zero the array, which leaves the terminator after the copied bytes; an
        // empty report becomes a one-byte empty text, not null. It is handed out whatever code the
        // write gave, and must go back through pmit_release_buffer, whose delete[] matches this
        // new[].
        char* buffer = new char[reportText.size() + 1]();
        std::memcpy(buffer, reportText.c_str(), reportText.size());
        *report = buffer;
        return code;
    });
}

int pmit_release_buffer(char** buffer) {
    if (!buffer) return kOk;
    // Deleting null does nothing, and the pointer is cleared afterwards, so a second call with the
    // same variable has no effect.
    delete[] *buffer;
    *buffer = nullptr;
    return kOk;
}

int pmit_release_object(pmit_handle handle) {
    if (!handle) return kOk;
    // Only the handle's reference is dropped; the object lives on while a model, reference or
    // translator still shares it. A second release of the same handle gives 1.
    return guarded([&] { return plugin::release(handle) ? kOk : kFailed; });
}

int pmit_connectto_corvex(void) {
    return guarded([] { return EngineWrapper::instance().probe() ? kOk : kNoEngine; });
}

int pmit_disconnectfrom_corvex(void) {
    return guarded([] {
        EngineWrapper::instance().close();
        return kOk;
    });
}

int pmit_open_help(const char* topic) {
    return guarded([&] {
        // Decided before evaluate(), so a refused topic neither opens an engine nor sends it
        // anything.
        if (topic && !isPlainTopic(topic)) return kFailed;
        return evaluate(std::string("doc ") + (topic ? topic : "knlink"));
    });
}

int pmit_open_demo(void) {
    return guarded([] { return evaluate("demo corvex 'Kinetra Link'"); });
}

}  // extern "C"
