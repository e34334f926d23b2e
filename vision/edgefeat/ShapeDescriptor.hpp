// The 96-bin log-polar shape descriptor of a 21 x 21 float patch: Canny edges of the patch
// vote, weighted by gradient magnitude and a Gaussian mask, into 3 log-radius rings x 4
// sectors x 8 edge orientations (half circle). Bin index = (ring * 4 + sector) * 8 +
// orientation. Trained classifiers depend on the bin order, the constants and the rounding.
//
// Use: initPatchMask(21) once, precompute_patch_idx(lcpos, lrpos, 10, 3, 4) once, then per
// patch normalize(patch, 0, 0, 0) and QLTcomputeShape into a vector of 96 zeros.
#ifndef VISION_EDGEFEAT_SHAPEDESCRIPTOR_HPP
#define VISION_EDGEFEAT_SHAPEDESCRIPTOR_HPP

#include "edgefeat/EdgeFeatExport.hpp"
#include "edgefeat/ImageContent.hpp"

#include <boost/numeric/ublas/matrix.hpp>

#include <memory>
#include <vector>

namespace qlt {

const int ShapeSize = 96;
const unsigned patch_width = 21;
const unsigned patch_height = 21;

// Element (a, b) belongs to the patch pixel in column a and row b (the matrix row is the
// image column); the row-major matrix type of the vision family.
typedef boost::numeric::ublas::matrix<double> PatchIndexMatrix;

// Resizes both matrices to (2 radius + 1) squared and fills them with the angular coordinate
// (0 ... nAngle, lcpos) and the log-radius coordinate (lrpos) of every patch pixel.
EDGEFEAT_EXPORT void precompute_patch_idx(PatchIndexMatrix& patch_lcpos,
                                          PatchIndexMatrix& patch_lrpos, int radius, int nRadius,
                                          int nAngle);

// Adds the votes of img to vec (which holds ShapeSize values, 0 for a fresh descriptor) and
// finishes vec: values 0 ... 255, or -2147483648 in every bin when no edge voted. The five
// images of the patch's size (gradient magnitude, angle in radians, x and y central
// differences, edges) are new and belong to the caller.
// Stops on "(int)vec.size() == _ShapeSize", "img->x() == patch_width && img->y() ==
// patch_height" and the sizes of the two matrices.
EDGEFEAT_EXPORT void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos,
                                     const PatchIndexMatrix& patch_lrpos, DARY* img,
                                     std::vector<float>& vec, DARY*& magnitude, DARY*& angle,
                                     DARY*& gx, DARY*& gy, DARY*& edges);
EDGEFEAT_EXPORT void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos,
                                     const PatchIndexMatrix& patch_lrpos, DARY* img,
                                     std::vector<float>& vec);

// One edge pixel's vote; f1 and f2 are not used.
EDGEFEAT_EXPORT void QLTAddLogPolSample(std::vector<float>& vec, DARY* edges, DARY* angle,
                                        float orientationOffset, int row, int col, float f1,
                                        float f2, float ringCoord, float sectorCoord,
                                        int nOrientation, int nRing, int nSector);
// Spreads one weighted vote trilinearly over up to 8 neighbouring bins; sectors and
// orientations wrap around, rings outside 0 ... nRing - 1 receive nothing.
EDGEFEAT_EXPORT void QLTPlaceInLogPolIndex(std::vector<float>& vec, float value, float orientation,
                                           float ringCoord, float sectorCoord, int nOrientation,
                                           int nRing, int nSector, bool fullCircle);
// Divides vec by its Euclidean length; a vector of length 0 stays as it is.
EDGEFEAT_EXPORT void QLTNormalizeVect(std::vector<float>& vec);

// The descriptors of many patches from one pair of index matrices, each exactly as the
// four-argument QLTcomputeShape computes it: the bins and weights that the matrices give
// every patch pixel are worked out once, the working planes are kept from patch to patch,
// and the gradient orientation is computed only where an edge votes.
class EDGEFEAT_EXPORT ShapeDescriber {
public:
    ShapeDescriber(const PatchIndexMatrix& patch_lcpos, const PatchIndexMatrix& patch_lrpos);
    ~ShapeDescriber();
    ShapeDescriber(const ShapeDescriber&) = delete;
    ShapeDescriber& operator=(const ShapeDescriber&) = delete;

    // As QLTcomputeShape(patch_lcpos, patch_lrpos, img, vec), with the same checks.
    void compute(DARY* img, std::vector<float>& vec);

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

}  // namespace qlt

// Weights of the process-wide 21 x 21 patch mask, written by initPatchMask and read by
// normalize and QLTAddLogPolSample.
extern EDGEFEAT_EXPORT qlt::ImageContent patch_mask;

// exp(-d^2 / (0.9 r^2)) inside the disc of radius r = size / 2, 0 outside; size 1 ... 21.
EDGEFEAT_EXPORT void initPatchMask(int size);
// Over the mask's support: p <- (p - mean) * 50 / deviation + 128, clamped to 0 ... 255 and
// truncated; the trailing arguments are not used. A patch without contrast becomes 128.
EDGEFEAT_EXPORT void normalize(DARY* patch, int, int, float);
// The same over all pixels and without truncation.
EDGEFEAT_EXPORT void normalize1(DARY* patch, int, int, float);

#endif
