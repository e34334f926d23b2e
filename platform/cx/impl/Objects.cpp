// The holders of object-array elements: the object library's stand-in counts how many host
// arrays refer to an object, so that an object the host still refers to is not destroyed.
#include "CxInternal.hpp"

namespace cxi {

namespace {

struct ObjectHooks {
    corvex_standin::cx::ObjectElementFcn add = nullptr;
    corvex_standin::cx::ObjectElementFcn release = nullptr;
};

// Installed once by the library above and kept across resets.
ObjectHooks& hooks() {
    static ObjectHooks h;
    return h;
}

}  // namespace

void objectElementsCopied(const cxArray_tag* copy) {
    if (!copy->objectsCounted || !copy->pr || !hooks().add) return;
    void* const* elements = static_cast<void* const*>(copy->pr);
    for (size_t k = 0, n = numberOfElements(copy); k < n; ++k)
        if (elements[k]) hooks().add(elements[k]);
}

std::vector<void*> objectElementsOf(const cxArray_tag* a) {
    std::vector<void*> held;
    if (!a->objectsCounted || !a->pr || !hooks().release) return held;
    void* const* elements = static_cast<void* const*>(a->pr);
    for (size_t k = 0, n = numberOfElements(a); k < n; ++k)
        if (elements[k]) held.push_back(elements[k]);
    return held;
}

void objectElementsReleased(const std::vector<void*>& elements) {
    for (void* e : elements) hooks().release(e);
}

}  // namespace cxi

namespace corvex_standin {
namespace cx {

void installObjectElementFunctions(ObjectElementFcn add, ObjectElementFcn release) {
    cxi::hooks().add = add;
    cxi::hooks().release = release;
}

void countObjectElements(cxArray* a) {
    cxi::checkedClass(a, cxOBJECT_CLASS, "countObjectElements")->objectsCounted = true;
}

}  // namespace cx
}  // namespace corvex_standin
