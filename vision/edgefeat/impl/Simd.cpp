#include "Simd.hpp"

#include <cstdlib>
#include <cstring>

namespace qlt {
namespace simd {

namespace {

Level supported() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Level::Avx512;
    if (__builtin_cpu_supports("avx2")) return Level::Avx2;
    return Level::Sse2;
}

}  // namespace

Level level() {
    static const Level best = supported();
    // Read on every call: a test may lower the level between calls. The family runs on one
    // thread, so nothing changes the environment while this reads it.
    const char* wanted = std::getenv("PM_EDGEFEAT_SIMD");
    Level chosen = best;
    if (wanted != nullptr) {
        if (std::strcmp(wanted, "sse2") == 0) chosen = Level::Sse2;
        else if (std::strcmp(wanted, "avx2") == 0) chosen = Level::Avx2;
    }
    return int(chosen) < int(best) ? chosen : best;
}

}  // namespace simd
}  // namespace qlt
