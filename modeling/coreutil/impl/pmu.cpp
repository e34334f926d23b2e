// The C services of the family: allocation, assertion, output and number helpers. The
// message functions live with the message table.
#include "coreutil/pmu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "corvex/ut.h"

extern "C" {

void* pmu_calloc(size_t count, size_t size) {
    // An empty request is answered with NULL without troubling the host allocator.
    if (count == 0 || size == 0) return NULL;
    void* block = utCalloc(count, size);
    if (!block) utRaiseOutOfMemory();
    return block;
}

void* pmu_malloc(size_t size) {
    if (size == 0) return NULL;
    void* block = utMalloc(size);
    // Raising the error here lets pmu_strdup use the result without a null check.
    if (!block) utRaiseOutOfMemory();
    return block;
}

void pmu_free(void* block) {
    if (block) utFree(block);
}

char* pmu_strdup(const char* text) {
    if (!text) return NULL;
    // Counting the terminator means that even "" asks for 1 byte and so does not get the NULL
    // answer for size 0.
    size_t bytes = std::strlen(text) + 1;
    char* copy = static_cast<char*>(pmu_malloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

char* pmu_strcpy(char* dst, const char* src) {
    if (!dst) return dst;
    // A null src is copied as an empty string. The caller must provide room for the text and its
    // terminator.
    return std::strcpy(dst, src ? src : "");
}

void pmu_assertion(const char* condition, const char* file, int line) {
    utAssertionReport(condition ? condition : "", file ? file : "", line, NULL);
}

int pmu_vprintf(const char* format, va_list args) { return utVprintf(format, args); }

int pmu_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = utVprintf(format, args);
    va_end(args);
    return n;
}

int pmu_snprintf(char* buffer, size_t size, const char* format, ...) {
    if (!format) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    // With size 0 vsnprintf writes nothing but still returns the full length, so a null buffer can
    // measure: "%d" with 123 gives 3.
    if (!buffer) size = 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    // The length excludes the terminator and is not cut by truncation, so the text fitted only if
    // n is non-negative and less than size.
    return n;
}

double pmu_get_eps(void) { return std::numeric_limits<double>::epsilon(); }

double pmu_get_inf(void) { return std::numeric_limits<double>::infinity(); }

int pmu_is_nan(double value) { return std::isnan(value) ? 1 : 0; }

}  // extern "C"
