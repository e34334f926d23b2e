// Fuzzes the "deserialize" methods of the mechanics' "PMSerializer" as host code calls them, on
// the shared serializer object. What they return holds the text's items: every property of
// every object reads as the item's value (deserializeItems of the same text with the kind's
// defaults), and "serialize" of the same kind writes the objects back as a text that reads as
// the same items, or refuses a text over 28k with the host's "OBD:GenericException".
//
// The first byte picks the kind (mod 4): "WorkingFrame", "Primitive", "PrimitiveState",
// "JointSpringDamperState". The second, when even, makes the argument the text of the bytes
// that follow up to the next NUL; when odd, a host value of them (pmfuzz::hostValue), which
// unless it is a text the host's conversion refuses with "OBD:types:InvalidValue".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostValueInput.hpp"
#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/Serialize.hpp"

namespace obd = corvex_standin::obd;

namespace {

using Values = std::vector<std::string>;
using Owned = std::unique_ptr<cxArray, void (*)(cxArray*)>;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

Owned own(cxArray* a) { return Owned(a, cxDestroyArray); }

std::string textOf(const cxArray* a) {
    require(a && cxIsChar(a));
    const std::size_t n = cxGetNumberOfElements(a);
    std::string text(n + 1, '\0');
    cxGetString(a, &text[0], n + 1);
    text.resize(n);
    return text;
}

OBInterface* serializer() {
    static OBInterface* shared = obd::construct("MECH.PMSerializer", {});
    return shared;
}

Values propertiesOf(OBClass* cls, OBInterface* item) {
    Values values;
    for (OBPropInfo* property : cls->getProperties())
        values.push_back(textOf(own(obd::get(item, property->getName())).get()));
    return values;
}

// The property values of every object a "deserialize" method gave, in property order.
std::vector<Values> valuesOf(OBClass* cls, const cxArray* objects) {
    std::unique_ptr<Vector> items(static_cast<Vector*>(
        OBInterfaceVectorType::getType(cls)->getCorvexConversion()->convertFromCorvexArray(objects)));
    std::vector<Values> values;
    for (int k = 0; k < items->getNumberOfElements(); ++k)
        values.push_back(propertiesOf(cls, static_cast<OBInterface*>(items->getElement(k))));
    return values;
}

// The items of the text as the kind reads it, from its defaults (those of a new object).
std::vector<Values> itemsOf(const std::string& kind, OBClass* cls, const std::string& text) {
    Owned made = own(obd::invoke(serializer(), "create" + kind, {})[0]);
    auto* object = static_cast<OBInterface*>(
        OBInterfaceType::getType(cls)->getCorvexConversion()->convertFromCorvexArray(made.get()));
    const Values defaults = propertiesOf(cls, object);
    std::vector<const char*> pointers;
    for (const std::string& d : defaults) pointers.push_back(d.c_str());
    pointers.push_back(nullptr);
    const PMSerialize prototype(pointers.data());
    std::vector<Values> items;
    for (PMSerialize* item : deserializeItems(text.c_str(), prototype)) {
        items.emplace_back();
        for (uint64_t i = 0; i < item->getNumValues(); ++i) items.back().push_back(item->getValue(i));
        delete item;
    }
    return items;
}

void run(pmfuzz::ByteReader& in) {
    static const char* const kinds[] = {"WorkingFrame", "Primitive", "PrimitiveState", "JointSpringDamperState"};
    const std::string kind = kinds[in.next() % 4];
    OBClass* cls = getSerializableClass(kind.c_str());
    require(cls != nullptr);
    const bool plainText = in.next() % 2 == 0;
    Owned argument = own(plainText ? cxCreateString(in.text().c_str()) : pmfuzz::hostValue(in));
    std::vector<cxArray*> results;
    try {
        results = obd::invoke(serializer(), "deserialize" + kind, {argument.get()});
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        require(!cxIsChar(argument.get()) && std::string(e.GetIdentifier()) == "OBD:types:InvalidValue");
        return;
    }
    require(results.size() == 1);
    Owned objects = own(results[0]);
    const std::string text = textOf(argument.get());
    const std::vector<Values> items = valuesOf(cls, objects.get());
    require(items == itemsOf(kind, cls, text));

    std::vector<cxArray*> written;
    try {
        written = obd::invoke(serializer(), "serialize" + kind, {objects.get()});
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        require(std::string(e.GetIdentifier()) == "OBD:GenericException");
        return;
    }
    require(written.size() == 1);
    const std::string back = textOf(own(written[0]).get());
    require(back.size() <= kMaxSerializedLength);
    require(itemsOf(kind, cls, back) == items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    corvex_standin::ut::captureOutput(true);
    pmfuzz::ByteReader in(data, size);
    run(in);
    corvex_standin::ut::captureOutput(false);
    return 0;
}
