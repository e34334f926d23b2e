/*
 * Fills a context with the base units first and then with a table of derived units, each given by
 * a factor, an offset and a definition text. The base units must exist before the table is read,
 * because its definitions are parsed by a parser obtained from the same context. The rows are then
 * defined one by one, so that a later row can build on an earlier one, as rpm builds on rev and
 * min.
 */
#include "units/StandardUnits.hpp"

#include "units/Context.hpp"
#include "units/Parser.hpp"

namespace unit_manager {

namespace {

struct Derived {
    char const* name;
    // A value x in the unit is factor * x + offset in the definition: 25 degC is 1 * 25 + 273.15 =
    // 298.15 K, and 212 degF is (212 + 459.67) * 5 / 9 = 373.15 K.
    double factor;
    double offset;
    char const* definition;
};

double const kPi = 3.14159265358979323846;

// In definition order: a definition names only units above it.
Derived const kDerived[] = {
    {"mm", 1e-3, 0, "m"},         {"cm", 1e-2, 0, "m"},        {"km", 1e3, 0, "m"},
    {"um", 1e-6, 0, "m"},         {"nm", 1e-9, 0, "m"},        {"in", 0.0254, 0, "m"},
    {"ft", 0.3048, 0, "m"},       {"mi", 1609.344, 0, "m"},    {"g", 1e-3, 0, "kg"},
    {"mg", 1e-6, 0, "kg"},        {"ms", 1e-3, 0, "s"},        {"us", 1e-6, 0, "s"},
    {"ns", 1e-9, 0, "s"},         {"min", 60, 0, "s"},         {"h", 3600, 0, "s"},
    {"d", 86400, 0, "s"},         {"Hz", 1, 0, "1/s"},         {"kHz", 1e3, 0, "Hz"},
    {"deg", kPi / 180, 0, "rad"}, {"rev", 2 * kPi, 0, "rad"},  {"rpm", 1, 0, "rev/min"},
    {"N", 1, 0, "kg*m/s^2"},      {"kN", 1e3, 0, "N"},         {"J", 1, 0, "N*m"},
    {"kJ", 1e3, 0, "J"},          {"MJ", 1e6, 0, "J"},         {"W", 1, 0, "J/s"},
    {"kW", 1e3, 0, "W"},          {"MW", 1e6, 0, "W"},         {"Pa", 1, 0, "N/m^2"},
    {"kPa", 1e3, 0, "Pa"},        {"MPa", 1e6, 0, "Pa"},       {"bar", 1e5, 0, "Pa"},
    {"atm", 101325, 0, "Pa"},     {"l", 1e-3, 0, "m^3"},       {"ml", 1e-6, 0, "m^3"},
    {"C", 1, 0, "A*s"},           {"V", 1, 0, "W/A"},          {"mV", 1e-3, 0, "V"},
    {"kV", 1e3, 0, "V"},          {"mA", 1e-3, 0, "A"},        {"uA", 1e-6, 0, "A"},
    {"Ohm", 1, 0, "V/A"},         {"kOhm", 1e3, 0, "Ohm"},     {"F", 1, 0, "C/V"},
    {"uF", 1e-6, 0, "F"},         {"nF", 1e-9, 0, "F"},        {"pF", 1e-12, 0, "F"},
    {"H", 1, 0, "V*s/A"},         {"mH", 1e-3, 0, "H"},        {"degC", 1, 273.15, "K"},
    {"degF", 5.0 / 9.0, 459.67 * 5.0 / 9.0, "K"},
};

}  // namespace

void defineStandardUnits(Context& context) {
    context.defineFundamentalUnit("length", "m");
    context.defineFundamentalUnit("mass", "kg");
    context.defineFundamentalUnit("time", "s");
    context.defineFundamentalUnit("current", "A");
    context.defineFundamentalUnit("temperature", "K");
    context.defineFundamentalUnit("amount", "mol");
    context.defineFundamentalUnit("luminous_intensity", "cd");
    context.defineFundamentalUnit("angle", "rad");
    // The parser belongs to this function, so both the normal path and the exception path have to
    // delete it.
    Parser* parser = context.createParser();
    try {
        // Each unit is defined before the next text is parsed; reordering the rows can leave a
        // definition naming a unit that does not exist yet.
        for (Derived const& d : kDerived)
            context.defineDerivedUnit(parser->parse(d.definition), UnitConversion{d.factor, d.offset},
                                      d.name);
    } catch (...) {
        // Frees the parser, then passes the exception on unchanged. Units defined before the
        // failure are not removed here.
        delete parser;
        throw;
    }
    delete parser;
}

}  // namespace unit_manager
