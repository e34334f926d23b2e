// Tunable-parameter entries and the C identifiers of their blocks.
#include "mech/codegen/RTUserData.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"

// An entry made this way has empty names and suffix -1, which means no suffix.
RTUserData::RTUserData() : first(0), end(0), suffix(-1) {
    baseIdentifier[0] = identifier[0] = parameterName[0] = '\0';
}

RTUserData::RTUserData(const char* path, const char* pn, unsigned long firstIndex, unsigned long endIndex)
    : blockPath(path), first(firstIndex), end(endIndex), suffix(-1) {
    // 32 characters is the longest name that leaves index 32 for the terminator.
    if (!(utStrlen(pn) < 33)) throwAssertion("rtuserdata", 169, "utStrlen(pn) < 33", nullptr);
    utStrncpy(parameterName, pn, sizeof parameterName);
    parameterName[32] = '\0';

    // The name follows the first "/" of the last run of "/" characters.
    const char* text = blockPath.c_str();
    const char* name = text;
    const char* last = std::strrchr(text, '/');
    if (last) {
        while (last > text && last[-1] == '/') --last;
        name = last + 1;
    }
    while (*name && std::isspace(static_cast<unsigned char>(*name))) ++name;

    std::size_t n = 0;
    // A C identifier cannot start with a digit, so "m/2nd Gear-A" gives "_2nd_Gear_A".
    if (*name >= '0' && *name <= '9') baseIdentifier[n++] = '_';
    // Stopping at 27 characters leaves room for an underscore and three suffix digits within 31.
    for (; *name && n <= 26; ++name) {
        unsigned char c = static_cast<unsigned char>(*name);
        // A run of other characters becomes one underscore, or nothing at the start.
        if (std::isalnum(c) || c == '_')
            baseIdentifier[n++] = static_cast<char>(c);
        else if (n > 0 && baseIdentifier[n - 1] != '_')
            baseIdentifier[n++] = '_';
    }
    baseIdentifier[n] = '\0';
    setSuffix(-1);
}

// Rebuilds identifier from the untouched base, so a new suffix replaces the old: "gear" with 2,
// then 5, gives "gear_5", and -1 restores "gear".
void RTUserData::setSuffix(std::int64_t n) {
    suffix = n;
    if (n == -1)
        std::snprintf(identifier, sizeof identifier, "%s", baseIdentifier);
    else {
        // At most 31 characters: the base has at most 27.
        char text[64];
        std::snprintf(text, sizeof text, "%s_%d", baseIdentifier, static_cast<int>(n));
        std::snprintf(identifier, 32, "%.31s", text);
    }
}
