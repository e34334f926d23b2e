/*
 * Turns a module into an array document and back through the serializer factory registered last.
 * Both directions make a fresh serializer and delete it on return, also when it throws.
 */
#include "hostctx/irhost/Cx.hpp"

#include <memory>

#include "coreutil/Exception.hpp"
#include "hostctx/irhost/CxSerializer.hpp"

namespace pmir {

namespace {

// Kept inside a function so that a registration made during another source file's static
// initialization finds it ready.
CxSerializer::Creator& creator() {
    static CxSerializer::Creator c = nullptr;
    return c;
}

}  // namespace

CxSerializer::~CxSerializer() = default;

bool CxSerializer::registerFactory(Creator c) {
    creator() = c;
    return true;
}

CxSerializer* CxSerializer::create() {
    if (!creator()) throw pmu::MessageException("pmir:cx:NoSerializer", "", "", "", "");
    return creator()();
}

cxArray* Cx::serialize(Module const& module) {
    std::unique_ptr<CxSerializer> serializer(CxSerializer::create());
    return serializer->serialize(module);
}

Module* Cx::deserialize(Context& context, cxArray const* document) {
    CxSerialMap map;
    std::unique_ptr<CxSerializer> serializer(CxSerializer::create());
    return serializer->deserialize(context.getGlobalScope(), map, document);
}

}  // namespace pmir
