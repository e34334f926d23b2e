/*
 * Translates between enumeration numbers and their texts, in both directions. Most enumerations
 * share one table type that numbers a list of texts consecutively and fills a map for each
 * direction. Joint kinds use two separate hand-written maps because their texts do not pair up one
 * to one. The exported functions are thin lookups that differ mainly in what they return for
 * unlisted input.
 */
#include "cadimport/cad/EnumText.hpp"

#include <initializer_list>
#include <map>

namespace pmi_toolkit {
namespace util {
namespace {

// Both directions of one enumeration; filled together so each is the exact inverse.
struct TextTable {
    // The position in the list sets the number, so inserting or reordering texts changes the
    // values of those after it. Texts must be distinct: with a duplicate, the later number would
    // replace the earlier one in toValue and the maps would no longer be inverses.
    TextTable(std::initializer_list<const char*> texts, int32_t first = 0) {
        int32_t value = first;
        for (const char* text : texts) {
            toValue[text] = value;
            toText[value] = text;
            ++value;
        }
    }
    // Matching is exact, including case and spaces; the caller chooses the number that reports a
    // miss.
    int32_t value(const std::string& text, int32_t unlisted) const {
        auto it = toValue.find(text);
        return it == toValue.end() ? unlisted : it->second;
    }
    // An unlisted number gives an empty string.
    std::string text(int32_t value) const {
        auto it = toText.find(value);
        return it == toText.end() ? std::string() : it->second;
    }
    std::map<std::string, int32_t> toValue;
    std::map<int32_t, std::string> toText;
};

// Function-local statics are built on the first call, so the table is ready even when another
// static initializer asks for it.
const TextTable& massTable() {
    static const TextTable t{"kg", "g", "mg", "lbm", "oz", "slug"};
    return t;
}
// This order is independent of the mass units: "g*cm^2" is 0 and "kg*m^2" is 1, while "kg" is 0
// and "g" is 1.
const TextTable& inertiaTable() {
    static const TextTable t{"g*cm^2", "kg*m^2", "slug*in^2", "slug*ft^2", "lbm*in^2", "lbm*ft^2"};
    return t;
}
// Length, area and volume list their units in the same order, which CadUnit relies on when it
// reuses the length number: 4 is "in", "in^2" and "in^3". Keep the three lists aligned.
const TextTable& lengthTable() {
    static const TextTable t{"m", "cm", "mm", "km", "in", "ft", "mi", "yd"};
    return t;
}
const TextTable& areaTable() {
    static const TextTable t{"m^2", "cm^2", "mm^2", "km^2", "in^2", "ft^2", "mi^2", "yd^2"};
    return t;
}
const TextTable& volumeTable() {
    static const TextTable t{"m^3", "cm^3", "mm^3", "km^3", "in^3", "ft^3", "mi^3", "yd^3"};
    return t;
}
const TextTable& angleTable() {
    static const TextTable t{"rad", "deg", "rev"};
    return t;
}
// Numbers run from 0 for "Quaternion" to 13 for "Euler Z-Y-Z".
const TextTable& rotTable() {
    static const TextTable t{"Quaternion",  "3x3 Transform", "Euler X-Y-X", "Euler X-Y-Z",
                             "Euler X-Z-X", "Euler X-Z-Y",   "Euler Y-X-Y", "Euler Y-Z-Y",
                             "Euler Y-X-Z", "Euler Y-Z-X",   "Euler Z-X-Y", "Euler Z-X-Z",
                             "Euler Z-Y-X", "Euler Z-Y-Z"};
    return t;
}
// Number 0 has an empty text of its own, so an empty result here means a listed value.
const TextTable& errorTable() {
    static const TextTable t{"",
                             "Generic Failure",
                             "CAD model not set",
                             "XML Read error",
                             "Unhandled constraint",
                             "Invalid con comps",
                             "Unsupported inertia units"};
    return t;
}
// Numbering starts at 1, which leaves 0 free to mean an unlisted text.
const TextTable& primTable() {
    static const TextTable t({"weld", "prismatic", "revolute", "spherical"}, 1);
    return t;
}

// The joint kinds are not an exact inverse pair: 7 is written "SimpleJoint" but read from "Weld".
const std::map<int32_t, std::string>& jointTexts() {
    // Numbers 1 and 7 share a text, so writing 7 and reading the result back gives 1.
    static const std::map<int32_t, std::string> t{{1, "SimpleJoint"},
                                                  {2, "MasslessConnector"},
                                                  {7, "SimpleJoint"},
                                                  {3, "MasslessConnectorRR"},
                                                  {4, "MasslessConnectorRS"},
                                                  {5, "MasslessConnectorSS"},
                                                  {6, "MasslessConnectorPS"}};
    return t;
}
// "Weld" is accepted as input although jointTexts does not produce it.
const std::map<std::string, int32_t>& jointValues() {
    static const std::map<std::string, int32_t> t{{"SimpleJoint", 1},
                                                  {"MasslessConnector", 2},
                                                  {"Weld", 7},
                                                  {"MasslessConnectorRR", 3},
                                                  {"MasslessConnectorRS", 4},
                                                  {"MasslessConnectorSS", 5},
                                                  {"MasslessConnectorPS", 6}};
    return t;
}

// Touch the load-time tables in their documented order before any exported call can run.
struct LoadTimeTables {
    // The primitive and joint tables are not touched here and are built on first use.
    LoadTimeTables() {
        massTable();
        inertiaTable();
        lengthTable();
        areaTable();
        volumeTable();
        angleTable();
        rotTable();
        errorTable();
    }
} const loadTimeTables;

}  // namespace

// The unit and rotation lookups return -1 for unlisted text, because 0 is a real value in their
// tables.
PmitMassUnit fromStrToMassUnit(const std::string& text) { return massTable().value(text, -1); }
PmitLengthUnit fromStrToLengthUnit(const std::string& text) { return lengthTable().value(text, -1); }
PmitSAreaUnit fromStrToSAreaUnit(const std::string& text) { return areaTable().value(text, -1); }
PmitVolUnit fromStrToVolUnit(const std::string& text) { return volumeTable().value(text, -1); }
PmitInertiaUnit fromStrToInertiaUnit(const std::string& text) {
    return inertiaTable().value(text, -1);
}
PmitAngleUnit fromStrToAngleUnit(const std::string& text) { return angleTable().value(text, -1); }
PmitRotType fromStrToRotType(const std::string& text) { return rotTable().value(text, -1); }
// Here 0 reports a miss, since the listed values run from 1 to 4.
PmitPrimType fromStrToPrimType(const std::string& text) { return primTable().value(text, 0); }

// Returns 0 for unlisted text; the listed joint numbers start at 1.
PmitJointType fromStrToJointType(const std::string& text) {
    const auto& t = jointValues();
    auto it = t.find(text);
    return it == t.end() ? 0 : it->second;
}

std::string fromMassUnitToStr(PmitMassUnit value) { return massTable().text(value); }
std::string fromLengthUnitToStr(PmitLengthUnit value) { return lengthTable().text(value); }
std::string fromSAreaUnitToStr(PmitSAreaUnit value) { return areaTable().text(value); }
std::string fromVolUnitToStr(PmitVolUnit value) { return volumeTable().text(value); }
std::string fromInertiaUnitToStr(PmitInertiaUnit value) { return inertiaTable().text(value); }
std::string fromAngleUnitToStr(PmitAngleUnit value) { return angleTable().text(value); }
std::string fromRotTypeToStr(PmitRotType value) { return rotTable().text(value); }
std::string fromPrimTypeToStr(PmitPrimType value) { return primTable().text(value); }

std::string fromJointTypeToStr(PmitJointType value) {
    const auto& t = jointTexts();
    auto it = t.find(value);
    return it == t.end() ? std::string() : it->second;
}

// Searches the map directly instead of calling text(), which would return an empty string both for
// number 0 and for an unlisted one. Only the unlisted one becomes "Unknown Error".
std::string fromErrorToStr(PmitError value) {
    const auto& t = errorTable().toText;
    auto it = t.find(value);
    return it == t.end() ? std::string("Unknown Error") : it->second;
}

}  // namespace util
}  // namespace pmi_toolkit
