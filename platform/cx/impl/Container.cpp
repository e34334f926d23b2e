/*
 * Reads and edits the elements of cell and struct arrays, whose contents sit in one flat row of
 * slots. The public calls check the array's class before anything else, and the setters funnel
 * into store, which gives the new value to the container and hands the old one back to the caller.
 * Adding or removing a field lays the slots out afresh, because the field count is the stride
 * between elements. The functions after them work on flat slot numbers or holder counts to take
 * out, replace, share or unshare elements, and keep parent links in step.
 */
#include <algorithm>

#include "CxInternal.hpp"

using namespace cxi;

namespace {

void checkIndex(const cxArray_tag* a, size_t index, const char* function) {
    const size_t n = numberOfElements(a);
    if (index >= n)
        raise("Corvex:cx:InvalidIndex", std::string(function) + ": index " +
                                            std::to_string(index) + " is out of range (" +
                                            std::to_string(n) + " elements).");
}

void checkField(const cxArray_tag* a, int field, const char* function) {
    if (field < 0 || static_cast<size_t>(field) >= a->fields.size())
        raise("Corvex:cx:InvalidField", std::string(function) + ": field number " +
                                            std::to_string(field) + " is out of range (" +
                                            std::to_string(a->fields.size()) + " fields).");
}

// Gives the position of the first field with this name, or -1 when there is none; a null name
// counts as not found.
int fieldNumber(const cxArray_tag* a, const char* name) {
    if (!name) return -1;
    auto it = std::find(a->fields.begin(), a->fields.end(), name);
    return it == a->fields.end() ? -1 : static_cast<int>(it - a->fields.begin());
}

// Stores value (which may be null) in a slot of container, which then owns it.
void store(cxArray_tag* container, size_t slot, cxArray_tag* value, const char* function) {
    cxArray_tag* old = container->slots[slot];
    // Going on with the same array would clear its parent below while it still sits in this slot.
    if (old == value) return;
    // Ownership comes before the slot is written, so an exception here leaves the old element in
    // place.
    if (value) takeOwnership(container, value, function);
    container->slots[slot] = value;
    if (old) {
        // As in the host, a replaced element is not freed: it is the caller's to destroy.
        old->parent = nullptr;
        diagnose(corvex_standin::cx::Diagnostic::ElementReplaced,
                 std::string(function) + " replaced an element; the old one is not freed");
    }
}

}  // namespace

extern "C" {

cxArray* cxGetCell(const cxArray* a, size_t index) {
    const cxArray_tag* array = checkedClass(a, cxCELL_CLASS, "cxGetCell");
    checkIndex(array, index, "cxGetCell");
    return array->slots[index];
}

void cxSetCell(cxArray* a, size_t index, cxArray* value) {
    cxArray_tag* array = checkedClass(a, cxCELL_CLASS, "cxSetCell");
    checkIndex(array, index, "cxSetCell");
    store(array, index, value, "cxSetCell");
}

int cxGetNumberOfFields(const cxArray* a) {
    return static_cast<int>(checkedClass(a, cxSTRUCT_CLASS, "cxGetNumberOfFields")->fields.size());
}

// The text belongs to the array's own list of names, so adding or removing a field can leave the
// pointer dangling.
const char* cxGetFieldNameByNumber(const cxArray* a, int field) {
    const cxArray_tag* array = checkedClass(a, cxSTRUCT_CLASS, "cxGetFieldNameByNumber");
    checkField(array, field, "cxGetFieldNameByNumber");
    return array->fields[static_cast<size_t>(field)].c_str();
}

int cxGetFieldNumber(const cxArray* a, const char* name) {
    return fieldNumber(checkedClass(a, cxSTRUCT_CLASS, "cxGetFieldNumber"), name);
}

cxArray* cxGetFieldByNumber(const cxArray* a, size_t index, int field) {
    const cxArray_tag* array = checkedClass(a, cxSTRUCT_CLASS, "cxGetFieldByNumber");
    checkIndex(array, index, "cxGetFieldByNumber");
    checkField(array, field, "cxGetFieldByNumber");
    // With 3 fields, field 1 of element 2 is slot 2 * 3 + 1 = 7. The result stays owned by the
    // array and is null for an unset field.
    return array->slots[index * array->fields.size() + static_cast<size_t>(field)];
}

// A null result means an unknown name or an unset field, while a bad index raises an error even
// when the name is unknown.
cxArray* cxGetField(const cxArray* a, size_t index, const char* name) {
    const cxArray_tag* array = checkedClass(a, cxSTRUCT_CLASS, "cxGetField");
    checkIndex(array, index, "cxGetField");
    const int field = fieldNumber(array, name);
    return field < 0 ? nullptr : cxGetFieldByNumber(a, index, field);
}

void cxSetFieldByNumber(cxArray* a, size_t index, int field, cxArray* value) {
    cxArray_tag* array = checkedClass(a, cxSTRUCT_CLASS, "cxSetFieldByNumber");
    checkIndex(array, index, "cxSetFieldByNumber");
    checkField(array, field, "cxSetFieldByNumber");
    store(array, index * array->fields.size() + static_cast<size_t>(field), value,
          "cxSetFieldByNumber");
}

// Unlike in cxGetField, an unknown name raises an error, and it does so before the index is looked
// at.
void cxSetField(cxArray* a, size_t index, const char* name, cxArray* value) {
    cxArray_tag* array = checkedClass(a, cxSTRUCT_CLASS, "cxSetField");
    const int field = fieldNumber(array, name);
    if (field < 0)
        raise("Corvex:cx:InvalidField",
              std::string("cxSetField: no field \"") + (name ? name : "") + "\".");
    cxSetFieldByNumber(a, index, field, value);
}

// Returns the new field's number, or -1 without any change when the name is null, empty or already
// taken. With 2 elements and fields a and b, the slots a0 b0 a1 b1 become a0 b0 null a1 b1 null,
// and the result is 2.
int cxAddField(cxArray* a, const char* name) {
    cxArray_tag* array = checkedClass(a, cxSTRUCT_CLASS, "cxAddField");
    if (!name || !*name || fieldNumber(array, name) >= 0) return -1;
    const size_t oldFields = array->fields.size();
    const size_t elements = array->slots.size() / (oldFields ? oldFields : 1);
    // A struct without fields has no slots to count by, so its element count then comes from the
    // dimensions.
    const size_t count = oldFields ? elements : numberOfElements(array);
    const size_t grown = product(count, oldFields + 1, "cxAddField");
    checkMemory((grown - array->slots.size()) * sizeof(cxArray_tag*), "cxAddField");
    std::vector<cxArray_tag*> slots(grown, nullptr);
    // Counted after the new vector exists, so a failed allocation leaves the held total as it was.
    countSlots(array->slots.size(), grown, "cxAddField");
    for (size_t e = 0; e < count && oldFields; ++e)
        for (size_t f = 0; f < oldFields; ++f)
            slots[e * (oldFields + 1) + f] = array->slots[e * oldFields + f];
    array->slots.swap(slots);
    array->fields.push_back(name);
    return static_cast<int>(oldFields);
}

// Removing field 1 of 3 from 2 elements turns a0 b0 c0 a1 b1 c1 into a0 c0 a1 c1, with b0 and b1
// set aside to be destroyed.
void cxRemoveField(cxArray* a, int field) {
    cxArray_tag* array = checkedClass(a, cxSTRUCT_CLASS, "cxRemoveField");
    checkField(array, field, "cxRemoveField");
    const size_t oldFields = array->fields.size();
    const size_t removed = static_cast<size_t>(field);
    // checkField has passed, so there is at least one field to divide by.
    const size_t count = array->slots.size() / oldFields;
    std::vector<cxArray_tag*> slots;
    std::vector<cxArray_tag*> dropped;
    slots.reserve(count * (oldFields - 1));
    for (size_t e = 0; e < count; ++e)
        for (size_t f = 0; f < oldFields; ++f) {
            cxArray_tag* value = array->slots[e * oldFields + f];
            if (f != removed)
                slots.push_back(value);
            else if (value)
                dropped.push_back(value);
        }
    countSlots(array->slots.size(), slots.size(), "cxRemoveField");
    array->slots.swap(slots);
    array->fields.erase(array->fields.begin() + field);
    // The values go last, when slots and names agree again and the array no longer refers to them.
    for (cxArray_tag* value : dropped) {
        value->parent = nullptr;
        destroy(value);
    }
}

void** cxGetObjects(const cxArray* a) {
    return static_cast<void**>(checkedClass(a, cxOBJECT_CLASS, "cxGetObjects")->pr);
}

}  // extern "C"

// Empties a slot and passes its array to the caller, who then owns it; an unset slot gives null.
// For a struct, slot is the flat number that combines element and field.
cxArray* corvex_standin::cx::takeElement(cxArray* a, size_t slot) {
    cxArray_tag* array = checked(a, "takeElement");
    if (array->classId != cxCELL_CLASS && array->classId != cxSTRUCT_CLASS)
        raise("Corvex:cx:InvalidArgument", "takeElement: the array is no cell and no struct.");
    if (slot >= array->slots.size())
        raise("Corvex:cx:InvalidIndex", "takeElement: slot " + std::to_string(slot) +
                                            " is out of range (" + std::to_string(array->slots.size()) +
                                            " slots).");
    cxArray_tag* value = array->slots[slot];
    array->slots[slot] = nullptr;
    if (value) value->parent = nullptr;
    return value;
}

// Unlike the cxSet calls, this destroys the array it replaces. takeElement checks the array and
// the slot before anything changes.
void corvex_standin::cx::replaceElement(cxArray* a, size_t slot, cxArray* value) {
    cxArray* old = takeElement(a, slot);
    // The same array again lets go of the holder it came with, unless it came with none.
    if (old == value && (!old || old->holders == 1)) {
        a->slots[slot] = old;
        if (old) old->parent = a;
        return;
    }
    try {
        if (value) takeOwnership(a, value, "replaceElement");
    } catch (...) {
        a->slots[slot] = old;
        // A shared array has no single parent, so the link is restored just for an unshared one.
        if (old) old->parent = old->holders > 1 ? nullptr : a;
        throw;
    }
    a->slots[slot] = value;
    destroy(old);
}

cxArray* corvex_standin::cx::shareArray(const cxArray* a) { return share(checked(a, "shareArray")); }

bool corvex_standin::cx::isShared(const cxArray* a) { return checked(a, "isShared")->holders > 1; }

// The copy is a temporary of the innermost call, and its elements gain a holder instead of being
// copied.
cxArray* corvex_standin::cx::duplicateSharing(const cxArray* a) {
    return duplicate(checked(a, "duplicateSharing"), true, true);
}

void corvex_standin::cx::ownElements(cxArray* a) {
    // A loop over the containers below a, not recursion: values nest as deep as a program makes them.
    std::vector<cxArray_tag*> pending{checked(a, "ownElements")};
    while (!pending.empty()) {
        cxArray_tag* container = pending.back();
        pending.pop_back();
        for (cxArray_tag*& slot : container->slots) {
            if (!slot) continue;
            if (slot->holders > 1) {
                // This copy shares nothing below it, so it need not be queued. The holder is given
                // up after copying, so a failed copy leaves the count right.
                cxArray_tag* copy = duplicate(slot, false);
                --slot->holders;
                slot = copy;
            } else {
                pending.push_back(slot);
            }
            slot->parent = container;
        }
    }
}
