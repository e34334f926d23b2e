// Part geometry: the oriented box of one part of an annotated object, built from the object's
// annotation points and the part's definition, and the drawing of such boxes.
//
// Coordinates are image pixels, x to the right and y down the rows. The point with part
// coordinates (u, v) lies at part_pos + u * part_x_axis + v * part_y_axis; the box is
// u in [min_x, max_x], v in [min_y, max_y]. The message types come from
// "partdetect/common/proto/PartConfig.pb.h" and "partdetect/common/proto/PartWindowParam.pb.h".
#ifndef PARTDETECT_COMMON_PARTBBOX_HPP
#define PARTDETECT_COMMON_PARTBBOX_HPP

#include "common/homomath/BoostMath.hpp"
#include "partdetect/common/PartCommonExport.hpp"

class AnnoRect;
class Annotation;
class PartDef;
class PartConfig;
class PartWindowParam;
class QImage;
class QString;
class QPainter;
class QPolygonF;

class PARTCOMMON_EXPORT PartBBox {
public:
    // Vectors of size 2 and extents 0 until assigned.
    PartBBox();
    // The x axis is taken as given (not normalised); the y axis is it turned by +90 degrees.
    // Each minimum comes before its maximum here, unlike the member order.
    PartBBox(int pos_x, int pos_y, double x_axis_x, double x_axis_y, double min_x, double max_x,
             double min_y, double max_y);

    boost_math::double_vector part_pos;     // (x, y), image pixels
    boost_math::double_vector part_x_axis;  // unit length for every box built from annotations
    boost_math::double_vector part_y_axis;  // (-part_x_axis[1], part_x_axis[0])
    double max_x;
    double min_x;
    double max_y;
    double min_y;
};

// True for a mirrored object: exactly 11 annotation points and the first stored point's x not
// less than the second's.
PARTCOMMON_EXPORT bool get_object_orientation(const AnnoRect& annorect);

// True when the rectangle has a point for every id of partdef.part_pos (also for none).
PARTCOMMON_EXPORT bool annorect_has_part(const AnnoRect& annorect, const PartDef& partdef);

// Mean of the part's points. Stops on "partdef.part_pos_size() > 0" (a part without points has
// no position), on "p != __null" and "p->id == (int)id".
PARTCOMMON_EXPORT boost_math::double_vector get_part_position(const AnnoRect& annorect,
                                                              const PartDef& partdef);

// The direction from point part_x_axis_from to part_x_axis_to turned by part_x_axis_offset
// degrees, when both ids are present; (1, 0) otherwise. Not normalised. An offset beyond
// +-2 pi radians is warned about on standard error and used as it is.
// Stops on "part_x_axis.size() == 2" and "from != __null && to != __null".
PARTCOMMON_EXPORT void get_part_x_axis(const AnnoRect& annorect, const PartDef& partdef,
                                       boost_math::double_vector& part_x_axis);

// The tight box of the part's points in the part frame, grown by the part's extension values
// times scale. Stops on "annorect_has_part(annorect, partdef)", "!flip", the checks of
// get_part_position and "axis_norm > 0" (two x-axis points at one place give no direction).
PARTCOMMON_EXPORT void get_part_bbox(const AnnoRect& annorect, const PartDef& partdef,
                                     PartBBox& bbox, double scale);

// The four corners (min_x, min_y), (max_x, min_y), (max_x, max_y), (min_x, max_y).
PARTCOMMON_EXPORT void get_part_polygon(const PartBBox& bbox, QPolygonF& poly);

// Position marker and axes (yellow x axis, red y axis); for coloridx >= 0 also the outline in
// yellow (0), red (1) or green (any other index) with the given pen width.
PARTCOMMON_EXPORT void draw_bbox(QPainter& painter, const PartBBox& bbox, int coloridx,
                                 int pen_width);

// Writes the picture as a PNG file, encoded in memory and written whole (vision::write_file):
// an earlier file of the name stays unless the new one is complete. False when it is not.
PARTCOMMON_EXPORT bool save_png(const QImage& picture, const QString& file);

// The annotation's image (32-bit RGB) with the box of every part of its first rectangle drawn:
// detected parts outlined in red, the others as markers only. Stops on
// "annotation.size() > 0" and "_img.load(annotation.imageName().c_str())".
PARTCOMMON_EXPORT QImage visualize_parts(const PartConfig& part_conf,
                                         const PartWindowParam& window_param,
                                         const Annotation& annotation);

#endif
