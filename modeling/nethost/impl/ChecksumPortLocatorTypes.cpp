// "ChecksumType" and "PortLocatorType".
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "coreutil/pmu.h"
#include "hostctx/CxConversions.hpp"
#include "nethost/HostDataTypes.hpp"
#include "nethost/impl/HostDataTypeBase.hpp"
#include "netkernel/schema/SchemaItem.hpp"

namespace network_engine {
namespace impl {

namespace {

// Converts checksums and port locations between host arrays and the values the data type system
// stores. Both types implement the same interface: arrayToValue checks and reads a host array,
// valueToArray writes one, and copyValue and freeValue manage the stored value. Bad input found by
// the code here is thrown through fail as a message exception. The type objects are singletons,
// made and registered when first asked for.
[[noreturn]] void fail(char const* id, pmu::string const& a1 = "", pmu::string const& a2 = "") {
    throw pmu::MessageException(id, a1, a2, "", "");
}

// A value is a block of 16 bytes, seen by the host as four 32-bit unsigned words.
class ChecksumType : public HostDataType {
public:
    char const* getName() const override { return "ChecksumType"; }
    unsigned long getValueSize() const override { return 128; }
    bool isEqual(void const* a, void const* b) const override {
        // Two nulls are equal and a null never equals a value; memcmp must not see either.
        if (!a || !b) return a == b;
        return std::memcmp(a, b, 16) == 0;
    }
    unsigned long getValueCount(void const*) const override { return 16; }
    void* copyValue(void const* v) const override {
        if (!v) return nullptr;
        // Allocated with pmu_calloc because freeValue releases it with pmu_free; the two must stay
        // a pair.
        void* copy = pmu_calloc(1, 16);
        std::memcpy(copy, v, 16);
        return copy;
    }
    void freeValue(void* v) const override { pmu_free(v); }
    void* arrayToValue(cxArray const* a) override {
        if (!a || cxGetNumberOfElements(a) != 4) fail("network_engine:checksum:InvalidChecksumSize");
        pmc::check_cxarray_is_numeric(a);
        uint32_t words[4];
        // Converts from whatever numeric class the array has, so four doubles work as well as four
        // uint32 words. The count was checked above, which keeps the read within the array.
        cxConvertBufferToType(words, cxUINT32_CLASS, cxGetData(a), cxGetClassID(a), 4);
        // words is on the stack, so the caller gets a heap copy that freeValue can release.
        return copyValue(words);
    }
    cxArray* valueToArray(void const* v) override {
        // The words go out as a 4 by 1 column.
        pmu::Dimension const d = pmc::compute_matrix_dimension(4ul, 1ul);
        cxArray* a = cxCreateNumericMatrix(d.m(), d.n(), cxUINT32_CLASS, cxREAL);
        if (v) std::memcpy(cxGetData(a), v, 16);
        return a;
    }
};

// Indexed by the side number, so the order must agree with the numbers in sides().
char const* const kSideNames[] = {"top", "bottom", "left", "right"};

// Name to side; "unknown" (-1) counts as not found.
std::map<pmu::string, int> const& sides() {
    static auto const* map = new std::map<pmu::string, int>{
        {"unknown", -1}, {"top", 0}, {"bottom", 1}, {"left", 2}, {"right", 3}};
    return *map;
}

// "'top', 'bottom', 'left' or 'right'".
pmu::string sideList() {
    pmu::string list;
    std::size_t const n = sizeof kSideNames / sizeof kSideNames[0];
    for (std::size_t k = 0; k < n; ++k) {
        // With four names, k = 1 and k = 2 put a comma before the name and k = 3 puts " or ".
        if (k > 0) list += k + 1 < n ? ", " : " or ";
        list += pmu::string("'") + kSideNames[k] + "'";
    }
    return list;
}

// At most 23 characters of a char array.
pmu::string shortText(cxArray const* a) {
    // The longest name in sides() has 7 characters, so a text cut to 23 still matches none of
    // them.
    char buffer[24] = {0};
    cxGetString(a, buffer, sizeof buffer);
    return buffer;
}

// Takes the text by value to lower it in place: "Left" finds "left". Just the letters A to Z are
// changed, and an error shows the lowered text.
PortLocator::NePortSide sideOf(pmu::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto it = sides().find(text);
    if (it == sides().end() || it->second < 0)
        fail("network_engine:portlocator_type:UnknwownPortLocation", text, sideList());
    return static_cast<PortLocator::NePortSide>(it->second);
}

// A bare side name stands for the start of that side, coordinate 0.
PortLocator* fromName(cxArray const* a) { return new PortLocator(sideOf(shortText(a)), 0.0); }

PortLocator* fromCell(cxArray const* a) {
    std::size_t const n = cxGetNumberOfElements(a);
    // Accepts {side} or {side, coordinate}; checking the size first keeps the cell reads below in
    // range.
    if (n != 1 && n != 2) fail("network_engine:portlocator_type:InvalidCellSize");
    cxArray const* side = cxGetCell(a, 0);
    // The null test comes first because a cell's element can be unset.
    if (!side || !cxIsChar(side)) fail("network_engine:portlocator_type:InvalidCell0");
    PortLocator::NePortSide const s = sideOf(shortText(side));
    double coordinate = 0.0;
    if (n == 2) {
        cxArray const* c = cxGetCell(a, 1);
        if (!c || !cxIsNumeric(c)) fail("network_engine:portlocator_type:InvalidCell1");
        // An empty array keeps 0; another numeric class is read as its value.
        if (cxGetNumberOfElements(c) > 0) cxConvertBufferToType(&coordinate, cxDOUBLE_CLASS, cxGetData(c), cxGetClassID(c), 1);
        // NaN needs its own test, since both comparisons are false for it. A value out of range
        // becomes 0 and is not clamped: 1.5 gives 0, not 1.
        if (std::isnan(coordinate) || coordinate < 0.0 || coordinate > 1.0) coordinate = 0.0;
    }
    return new PortLocator(s, coordinate);
}

using Converter = PortLocator* (*)(cxArray const*);

// Chooses the reader by the array's class. Another accepted form needs an entry here, and
// arrayToValue stays as it is.
std::map<cxClassID, Converter> const& converters() {
    static auto const* map = new std::map<cxClassID, Converter>{{cxCELL_CLASS, fromCell}, {cxCHAR_CLASS, fromName}};
    return *map;
}

class PortLocatorType : public HostDataType {
public:
    char const* getName() const override { return "PortLocatorType"; }
    bool isEqual(void const* a, void const* b) const override {
        if (!a || !b) return a == b;
        return static_cast<PortLocator const*>(a)->isEquivalent(*static_cast<PortLocator const*>(b));
    }
    unsigned long getValueCount(void const*) const override { return 1; }
    void* copyValue(void const* v) const override {
        return v ? new PortLocator(*static_cast<PortLocator const*>(v)) : nullptr;
    }
    void freeValue(void* v) const override { delete static_cast<PortLocator*>(v); }
    void* arrayToValue(cxArray const* a) override {
        // A null array gives a null value, whereas valueToArray refuses a null value with an
        // error.
        if (!a) return nullptr;
        auto it = converters().find(cxGetClassID(a));
        if (it == converters().end()) fail("network_engine:portlocator_type:UnhandledCorvexType");
        return it->second(a);
    }
    cxArray* valueToArray(void const* v) override {
        if (!v) fail("network_engine:portlocator_type:AbsentPortLocation");
        auto const* p = static_cast<PortLocator const*>(v);
        cxArray* cell = cxCreateCellMatrix(1, 2);
        // A side outside 0 to 3 has no entry in kSideNames and is written as "unknown". sideOf
        // rejects that name, so such a cell cannot be read back.
        int const side = p->getSide();
        cxSetCell(cell, 0, cxCreateString(side >= 0 && side < 4 ? kSideNames[side] : "unknown"));
        cxSetCell(cell, 1, cxCreateDoubleScalar(p->getCoordinate()));
        return cell;
    }
};

}  // namespace

}  // namespace impl

namespace {

// The type's singleton, made and added to the type repository on the first call.
template <class Type>
OBDataType* registered() {
    // Each Type instantiates its own static, so the two getters below have separate singletons.
    static OBDataType* type = [] {
        auto* t = new Type;
        OBTypeRepository::addType(t);
        return t;
    }();
    return type;
}

}  // namespace

OBDataType* get_checksum_type() { return registered<impl::ChecksumType>(); }
OBDataType* get_port_locator_type() { return registered<impl::PortLocatorType>(); }

}  // namespace network_engine
