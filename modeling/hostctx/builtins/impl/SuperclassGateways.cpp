// The superclass gateways.
//
// The class acted with: walk the class chain from the object's own class upwards and stop at
// the first class whose name is the calling class's (at once for an empty calling class); its
// superclass is the one. When the walk finds no such class, or the class has no superclass, the
// call cannot be made: its error is raised. When exactly one output is asked for and the
// method or the set made none, the output is 1.
#include "impl/SuperclassGateways.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "corvex/cxe.h"
#include "corvex/obd.hpp"
#include "corvex/obd_dispatch.hpp"

namespace pm_builtins {

namespace {

char const* const kFirstArgNotObject = "First argument must be an object.";
char const* const kSecondArgNotString =
    "Second argument must be a string containing the name of the calling class.";
char const* const kMethodNameNotString =
    "Third argument must be a string containing the name of the method to call.";
char const* const kPropertyNameNotString = "Third argument must be property name string.";
char const* const kNoFourthArg = "Fourth argument must be the property value";

// The texts are constant: shown as they stand.
[[noreturn]] void raise(char const* id, char const* text) { cxeErrMsgIdAndTxt(id, "%s", text); }

bool is_char(cxArray const* a) { return cxGetClassID(a) == cxCHAR_CLASS; }

// The checks of both gateways, in order; each failure ends the call.
void check_arguments(SuperclassMessageIds const& ids, bool property, int nrhs, cxArray const** prhs) {
    if (nrhs < 1 || !cxIsA(prhs[0], "handle") || cxGetNumberOfElements(prhs[0]) != 1)
        raise(ids.firstArgNotObject, kFirstArgNotObject);
    if (nrhs < 2 || !is_char(prhs[1])) raise(ids.secondArgNotString, kSecondArgNotString);
    if (nrhs < 3 || !is_char(prhs[2]))
        raise(ids.thirdArgNotString, property ? kPropertyNameNotString : kMethodNameNotString);
    if (property && nrhs < 4) raise(ids.noFourthArg, kNoFourthArg);
}

// The two names of the call, as the host's texts, freed when the call is done with them.
struct Names {
    explicit Names(cxArray const** prhs)
        : caller(cxArrayToString(prhs[1])), member(cxArrayToString(prhs[2])) {}
    ~Names() {
        cxFree(caller);
        cxFree(member);
    }
    Names(Names const&) = delete;
    Names& operator=(Names const&) = delete;
    char* caller;
    char* member;
};

// The class of the chain of own that the caller names (own for an empty name), null when the
// chain has none of that name.
OBClass* calling_class(OBClass* own, char const* caller) {
    OBClass* c = own;
    while (c && caller && *caller && std::strcmp(caller, c->getName()) != 0) c = c->getSuperClass();
    return c;
}

// Shows the object through a class view until the guard ends, then through its own class.
class ClassView {
public:
    ClassView(OBInterface* object, OBClass* view) : fObject(object) { object->setClassView(view); }
    ~ClassView() { fObject->setClassView(fObject->getClass()); }
    ClassView(ClassView const&) = delete;
    ClassView& operator=(ClassView const&) = delete;

private:
    OBInterface* fObject;
};

OBInterface* object_of(cxArray const* a) { return static_cast<OBInterface*>(cxGetObjects(a)[0]); }

std::string missing_member(char const* what, OBClass* superclass, char const* name) {
    return std::string("The superclass ") + superclass->getName() + " has no " + what + " '" +
           (name ? name : "") + "'.";
}

void output_rule(int nlhs, cxArray** plhs) {
    if (nlhs == 1 && !plhs[0]) plhs[0] = cxCreateDoubleScalar(1);
}

// The member (of the kind what) that lookup finds for the object under the class view of the
// acting superclass. A call that cannot be made raises the library's error: notOnClassChain,
// noSuperclass, or noSuchMember when the superclass lacks the member (a member the lookup did
// not find is never acted on).
template <class Member, class Lookup>
Member* superclass_member(SuperclassMessageIds const& ids, char const* what, cxArray const** prhs,
                          Lookup lookup) {
    OBInterface* object = object_of(prhs[0]);
    Member* member = nullptr;
    char const* failure = nullptr;
    std::string text;
    {
        Names names(prhs);
        OBClass* own = object->getClass();
        OBClass* caller = calling_class(own, names.caller);
        OBClass* superclass = caller ? caller->getSuperClass() : nullptr;
        if (!caller) {
            failure = ids.notOnClassChain;
            text = std::string("The class ") + names.caller + " is not on the class chain of " +
                   own->getName() + ".";
        } else if (!superclass) {
            failure = ids.noSuperclass;
            text = std::string("The class ") + caller->getName() + " has no superclass.";
        } else {
            {
                ClassView view(object, superclass);
                member = lookup(object, names.member);
            }
            if (!member) {
                failure = ids.noSuchMember;
                text = missing_member(what, superclass, names.member);
            }
        }
    }
    // The host's texts are freed before the error, which does not return.
    if (failure) cxeErrMsgIdAndTxt(failure, "%s", text.c_str());
    return member;
}

}  // namespace

void superclass_method(SuperclassMessageIds const& ids, int nlhs, cxArray** plhs, int nrhs,
                       cxArray const** prhs) {
    check_arguments(ids, false, nrhs, prhs);
    cxArray* method = superclass_member<cxArray>(
        ids, "method", prhs,
        [prhs](OBInterface*, char const* name) { return cxLookupObjectMethod(prhs[0], name); });
    {
        std::unique_ptr<cxArray, void (*)(cxArray*)> owned(method, cxDestroyArray);
        cxInvokeObjectMethod(method, prhs[0], nlhs, plhs, nrhs - 3, prhs + 3);
    }
    output_rule(nlhs, plhs);
}

void superclass_set_property(SuperclassMessageIds const& ids, int nlhs, cxArray** plhs, int nrhs,
                             cxArray const** prhs) {
    check_arguments(ids, true, nrhs, prhs);
    OBPropInfo* property = superclass_member<OBPropInfo>(
        ids, "property", prhs,
        [](OBInterface* object, char const* name) { return object->getProperty(name); });
    {
        OBInterface* object = object_of(prhs[0]);
        OBDataType* type = property->getDataType();
        OBDatabaseClient* client = OBDatabaseClient::getExternalClient();
        void* value = type->getCorvexConversion()->convertFromCorvexArray(prhs[3]);
        // The set keeps no hold on the value.
        struct Release {
            OBDataType* type;
            void* value;
            ~Release() { type->freeValue(value); }
        } release{type, value};
        object->set(client, property, value);
    }
    output_rule(nlhs, plhs);
}

}  // namespace pm_builtins
