#include "edgefeat/Canny.hpp"

#include "common/Check.hpp"
#include "edgefeat/RecursiveGauss.hpp"

#include <cmath>
#include <vector>

using qlt::ImageContent;

namespace {

void magnitudeOf(ImageContent* gx, ImageContent* gy, ImageContent* magnitude)
{
    for (unsigned k = 0; k < magnitude->getSize(); ++k) {
        const float x = gx->fel[0][k];
        const float y = gy->fel[0][k];
        magnitude->fel[0][k] = std::sqrt(x * x + y * y);
    }
}

bool sameFloatShape(const ImageContent* a, const ImageContent* b)
{
    return a != nullptr && b != nullptr && a->fel != nullptr && b->fel != nullptr &&
           a->x() == b->x() && a->y() == b->y();
}

// Gradient images of the input's size, released when the wrapper returns.
struct Gradient {
    explicit Gradient(const ImageContent* in)
    {
        gx.initFloat(in->y(), in->x());
        gy.initFloat(in->y(), in->x());
    }
    ImageContent gx, gy;
};

}  // namespace

void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* magnitude,
                ImageContent* edges, float low, float high)
{
    VISION_CHECK(sameFloatShape(gx, gy) && sameFloatShape(gx, magnitude) &&
                 sameFloatShape(gx, edges));
    VISION_CHECK(low > 0);
    const int W = int(magnitude->x());
    const int H = int(magnitude->y());
    float** e = edges->fel;
    float** m = magnitude->fel;

    ImageContent labelImage;
    labelImage.initFloat(gx->y(), gx->x());
    labelImage.set(0.0f);
    float** label = labelImage.fel;
    // flags[g] is 1 once weak group g touches a strong pixel; group 0 is no group.
    std::vector<int> flags(1, 0);

    for (int r = 1; r <= H - 3; ++r) {
        for (int c = 1; c <= W - 3; ++c) {
            const float mag = m[r][c];
            if (mag < low)
                continue;
            const float ux = gx->fel[r][c] / mag;
            const float uy = gy->fel[r][c] / mag;
            const float f = magnitude->getValue(c + ux, r + uy);
            const float b = magnitude->getValue(c - ux, r - uy);
            if (!(mag > f && mag > b))
                continue;
            if (mag > high) {
                e[r][c] = 255.0f;
            } else if (mag > low) {
                if (e[r - 1][c - 1] == 255.0f || e[r - 1][c] == 255.0f ||
                    e[r - 1][c + 1] == 255.0f || e[r][c - 1] == 255.0f) {
                    e[r][c] = 255.0f;
                } else {
                    const float neighbours[4] = {label[r - 1][c - 1], label[r - 1][c],
                                                 label[r - 1][c + 1], label[r][c - 1]};
                    float group = 0.0f;
                    for (float n : neighbours) {
                        if (n > 0.0f) {
                            group = n;
                            break;
                        }
                    }
                    if (group == 0.0f) {
                        group = float(flags.size());
                        flags.push_back(0);
                    }
                    label[r][c] = group;
                }
            }
        }
    }

    for (int r = H - 2; r >= 1; --r) {
        for (int c = W - 2; c >= 1; --c) {
            bool strongNeighbour = false;
            for (int dr = -1; dr <= 1 && !strongNeighbour; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr != 0 || dc != 0) && e[r + dr][c + dc] == 255.0f) {
                        strongNeighbour = true;
                        break;
                    }
            if (strongNeighbour)
                flags[int(label[r][c])] = 1;
        }
    }
    for (int r = H - 2; r >= 1; --r)
        for (int c = W - 2; c >= 1; --c)
            if (label[r][c] > 0.0f && flags[int(label[r][c])] == 1)
                e[r][c] = 255.0f;

    for (unsigned k = 0; k < magnitude->getSize(); ++k)
        e[0][k] = e[0][k] > 0.0f ? m[0][k] : 0.0f;
}

void cannyEdges(ImageContent* in, ImageContent* edges, float low, float high)
{
    VISION_CHECK(sameFloatShape(in, edges));
    Gradient g(in);
    dX2(in, &g.gx);
    dY2(in, &g.gy);
    cannyEdges(&g.gx, &g.gy, edges, low, high);
}

void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* edges, float low, float high)
{
    VISION_CHECK(sameFloatShape(gx, gy) && sameFloatShape(gx, edges));
    ImageContent magnitude;
    magnitude.initFloat(gx->y(), gx->x());
    magnitudeOf(gx, gy, &magnitude);
    cannyEdges(gx, gy, &magnitude, edges, low, high);
}

void cannyEdges(ImageContent* in, ImageContent* edges, float sigma, float low, float high)
{
    VISION_CHECK(sameFloatShape(in, edges));
    Gradient g(in);
    dX(in, &g.gx, sigma);
    dY(in, &g.gy, sigma);
    cannyEdges(&g.gx, &g.gy, edges, low, high);
}
