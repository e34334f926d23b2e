// The plotting functions' line formats ('r--o') on arbitrary text, read as plot reads
// the text argument of a script: a text that is none is refused and leaves the series as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvex_standin/plot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace plot = corvex_standin::plot;
    const std::string text(reinterpret_cast<const char*>(data), size);
    plot::Series series;
    series.colour = {1, 2, 3};
    bool coloured = false;
    if (!plot::parseLineFormat(text, series, &coloured)) {
        if (series.line != plot::Line::Solid || series.marker != plot::Marker::None ||
            !(series.colour == plot::Colour{1, 2, 3}))
            std::abort();
        return 0;
    }
    if (text.size() > 4 || coloured == (series.colour == plot::Colour{1, 2, 3})) std::abort();
    return 0;
}
