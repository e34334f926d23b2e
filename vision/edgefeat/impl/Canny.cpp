/*
 * Finds edges in a float image from gradient maxima and two thresholds. The overloads form a
 * chain: those given an image derive its gradient first, with or without a sigma, the next one
 * adds the magnitude, and the last hands the planes to the core. Temporary planes live for one
 * call, while the hysteresis scratch serves the successive calls of a thread.
 */
#include "edgefeat/Canny.hpp"

#include "CannyCore.hpp"
#include "Workspace.hpp"
#include "common/Check.hpp"
#include "edgefeat/RecursiveGauss.hpp"

using qlt::ImageContent;

namespace {

void magnitudeOf(ImageContent* gx, ImageContent* gy, ImageContent* magnitude) {
    qlt::canny::magnitude(gx->fel[0], gy->fel[0], magnitude->fel[0], magnitude->getSize());
}

bool sameFloatShape(const ImageContent* a, const ImageContent* b) {
    return a != nullptr && b != nullptr && a->fel != nullptr && b->fel != nullptr &&
           a->x() == b->x() && a->y() == b->y();
}

// Gradient images of the input's size, given back when the wrapper returns.
struct Gradient {
    explicit Gradient(const ImageContent* in) : x(in->y(), in->x()), y(in->y(), in->x()) {}
    // Declared ahead of gx and gy, which are initialised from them in declaration order.
    qlt::workspace::FloatImage x, y;
    ImageContent& gx = *x.get();
    ImageContent& gy = *y.get();
};

// The hysteresis scratch of the calling thread, kept between calls.
thread_local qlt::canny::Scratch hysteresis;

}  // namespace

void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* magnitude, ImageContent* edges,
                float low, float high) {
    VISION_CHECK(sameFloatShape(gx, gy) && sameFloatShape(gx, magnitude) &&
                 sameFloatShape(gx, edges));
    // The core divides the gradient by the magnitude of pixels not below low, so a positive low
    // keeps zero magnitudes out of that division. A low that is not a number fails here too.
    VISION_CHECK(low > 0);
    qlt::canny::core(gx->fel[0], gy->fel[0], magnitude->fel[0], magnitude->fel, edges->fel[0],
                     int(magnitude->x()), int(magnitude->y()), low, high, hysteresis);
}

void cannyEdges(ImageContent* in, ImageContent* edges, float low, float high) {
    VISION_CHECK(sameFloatShape(in, edges));
    Gradient g(in);
    dX2(in, &g.gx);
    dY2(in, &g.gy);
    cannyEdges(&g.gx, &g.gy, edges, low, high);
}

void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* edges, float low, float high) {
    VISION_CHECK(sameFloatShape(gx, gy) && sameFloatShape(gx, edges));
    qlt::workspace::FloatImage magnitude(gx->y(), gx->x());
    magnitudeOf(gx, gy, magnitude.get());
    cannyEdges(gx, gy, magnitude.get(), edges, low, high);
}

void cannyEdges(ImageContent* in, ImageContent* edges, float sigma, float low, float high) {
    VISION_CHECK(sameFloatShape(in, edges));
    Gradient g(in);
    dX(in, &g.gx, sigma);
    dY(in, &g.gy, sigma);
    cannyEdges(&g.gx, &g.gy, edges, low, high);
}
