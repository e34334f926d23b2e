// The family's MD5: RFC 1321 except for the appended bit count, which is written low 32-bit
// half first with each half most significant byte first. Digests therefore equal standard MD5
// only for the empty input; structural hashes and cache folder names depend on this variant.
#ifndef PMU_MD5_HPP
#define PMU_MD5_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"

namespace pmu {

class COREUTIL_EXPORT MD5 : public AllocatorBase {
public:
    MD5();

    // Appends [begin, end). After hashIt nothing more is added (reported as an assertion).
    void addBytes(unsigned char const* begin, unsigned char const* end);
    // Pads, appends the bit count and writes the four state words A, B, C, D to dest[0..3].
    // A second call writes the same words again.
    void hashIt(unsigned int* dest);
    bool isHashed() const { return mHashed; }

private:
    void transform(unsigned char const* block);

    unsigned int mState[4];
    unsigned long long mBitCount;
    unsigned char mBuffer[64];
    bool mHashed;
};

}  // namespace pmu

#endif
