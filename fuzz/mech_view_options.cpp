// Fuzzes the readers of the machine view's model-parameter texts: numbers, lists of numbers and
// "on"/"off".
//
// The first input byte picks the reader (mod 4): floats, doubles, integers, on/off; the second
// the count of values (1 + byte mod 4), read into an array of exactly that size. The remaining
// bytes are the parameter's text. A number read is written again and read back: the value must
// survive, up to the first infinity (written "inf", which is no number to the reader). An on/off text other than the two words is the reader's assertion.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mech/data/MechErrors.hpp"
#include "mech/view/VisModel.hpp"

namespace {

template <class T>
void roundTrip(const pmu::string& text, int n, void (*parse)(T*, const pmu::string&, int),
               pmu::string (*format)(const T*, int)) {
    std::vector<T> values(static_cast<std::size_t>(n), T(7));
    parse(values.data(), text, n);
    const pmu::string written = format(values.data(), n);
    std::vector<T> again(static_cast<std::size_t>(n), T(0));
    parse(again.data(), written, n);
    // Integers come back exactly; other numbers to the six digits they are written with.
    for (int k = 0; k < n; ++k) {
        const double a = static_cast<double>(values[k]), b = static_cast<double>(again[k]);
        if (std::isinf(a)) break;
        if (std::fabs(a - b) > 1e-5 * std::fabs(a)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const unsigned reader = size > 0 ? data[0] % 4 : 0;
    const int n = 1 + (size > 1 ? data[1] % 4 : 0);
    const std::size_t skip = size < 2 ? size : 2;
    pmu::string text(reinterpret_cast<const char*>(data) + skip, size - skip);
    switch (reader) {
        case 0: roundTrip<float>(text, n, mech::parseFloats, mech::formatFloats); break;
        case 1: roundTrip<double>(text, n, mech::parseDoubles, mech::formatDoubles); break;
        case 2: roundTrip<int>(text, n, mech::parseInts, mech::formatInts); break;
        default:
            try {
                const bool on = mech::parseOnOff(text);
                pmu::string again = mech::formatOnOff(on);
                if (mech::parseOnOff(again) != on) __builtin_trap();
            } catch (PMAssertion* e) {
                delete e;
            }
    }
    return 0;
}
