// Working memory of the filters, kept per thread from one call to the next: a large
// intermediate image is filled again instead of being requested anew, which spares the
// system the work of handing out fresh pages on every call. The memory a thread holds is the
// largest set of blocks that were in use at one time, and is released when the thread ends.
#ifndef VISION_EDGEFEAT_IMPL_WORKSPACE_HPP
#define VISION_EDGEFEAT_IMPL_WORKSPACE_HPP

#include "edgefeat/ImageContent.hpp"

#include <cstddef>

namespace qlt {
namespace workspace {

// At least `bytes` bytes, aligned to 64, of the calling thread's pool, given back when the
// block goes. The contents are unspecified.
class Block {
public:
    explicit Block(std::size_t bytes);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void* data() const { return data_; }
    float* floats() const { return static_cast<float*>(data_); }

private:
    int slot_;
    void* data_;
};

// A float image of rows x cols whose plane lies in a block; its pixels are unspecified.
class FloatImage {
public:
    FloatImage(unsigned rows, unsigned cols);
    ~FloatImage();
    FloatImage(const FloatImage&) = delete;
    FloatImage& operator=(const FloatImage&) = delete;
    ImageContent* get() { return &image_; }

private:
    Block block_;
    ImageContent image_;
};

}  // namespace workspace
}  // namespace qlt

#endif
