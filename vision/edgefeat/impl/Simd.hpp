// Vector arithmetic for the filter kernels. A kernel is written once as a template over a
// vector type (or plain float for the last columns) and instantiated in functions compiled
// for SSE2, AVX2 or AVX-512; the processor's features choose the instance at run time. Every
// lane performs exactly the operations of the scalar code in the same order, and nothing
// fuses a multiply into an add (the library is built with -ffp-contract=off), so the results
// do not depend on the instance.
#ifndef VISION_EDGEFEAT_IMPL_SIMD_HPP
#define VISION_EDGEFEAT_IMPL_SIMD_HPP

#include <cstddef>
#include <xmmintrin.h>

#define EDGEFEAT_INLINE inline __attribute__((always_inline))
#define EDGEFEAT_AVX2 __attribute__((target("avx2")))
#define EDGEFEAT_AVX512 __attribute__((target("avx512f")))

namespace qlt {
namespace simd {

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));

template <class V>
struct Lanes {
    static const int n = int(sizeof(V) / sizeof(float));
};

template <class V>
EDGEFEAT_INLINE V load(const float* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
EDGEFEAT_INLINE void store(float* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// Every lane = s (also a negative zero).
template <class V>
EDGEFEAT_INLINE V broadcast(float s) {
    V v;
    for (int i = 0; i < Lanes<V>::n; ++i) v[i] = s;
    return v;
}

template <>
EDGEFEAT_INLINE float broadcast<float>(float s) {
    return s;
}

// The instruction sets a kernel may use, the widest first.
enum class Level { Sse2 = 0, Avx2 = 1, Avx512 = 2 };

// The widest level the processor supports, lowered by the environment variable
// PM_EDGEFEAT_SIMD ("sse2", "avx2" or "avx512") so that every instance can be exercised on
// one machine; a level the processor lacks is never chosen.
Level level();

// While a guard lives, the calling thread's vector unit takes subnormal inputs as zero and
// gives zero for a result that would be subnormal. The decaying tails of the recursive filters
// reach the subnormal range on images with flat black areas, where every operation would cost
// many times a normal one; flushed, a result changes only where a value would have been
// subnormal. The guard gives the thread its control word back, keeping the exception flags the
// kernel raised, also when the kernel throws.
class FlushSubnormals {
public:
    FlushSubnormals() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kSubnormalsAreZero);
    }
    ~FlushSubnormals() { _mm_setcsr(saved_ | (_mm_getcsr() & kExceptionFlags)); }
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
    static const unsigned kFlushToZero = 0x8000, kSubnormalsAreZero = 0x0040,
                          kExceptionFlags = 0x003f;
    unsigned saved_;
};

}  // namespace simd
}  // namespace qlt

#endif
