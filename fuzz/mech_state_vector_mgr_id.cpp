// Fuzzes the reading of a ground block's "StateVectorMgrId" parameter, a text the user can edit:
// the input bytes are the text (up to the first NUL). The id is -1 unless the text is a decimal
// int with nothing but blanks around it; an id that is not -1 prints back ("%i") to a text that
// reads as the same id.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mech/blocks/Ground.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int id = parseStateVectorMgrId(text.c_str());
    if (id != -1) {
        char again[16];
        std::snprintf(again, sizeof again, "%i", id);
        if (parseStateVectorMgrId(again) != id) std::abort();
    }
    return 0;
}
