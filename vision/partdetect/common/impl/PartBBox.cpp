/*
 * Turns annotated points into oriented part boxes and draws them. A box is a position, two axes
 * and a range along each axis, so its minima and maxima are offsets from part_pos in the part's
 * own frame, not image coordinates. get_part_bbox() builds one from get_part_position() and
 * get_part_x_axis(), then measures the part's points along the axes; get_part_polygon() goes the
 * other way, back into the image, for draw_bbox(). visualize_parts() runs this chain for each
 * configured part on the first rectangle of an annotation, and save_png() stores a picture.
 */
#include "partdetect/common/PartBBox.hpp"

#include <cmath>
#include <iostream>
#include <limits>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include "annotation/Annotation.hpp"
#include "common/Check.hpp"
#include "common/OutputFile.hpp"
#include "common/fsaux/Filesys.hpp"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"

namespace {

boost_math::double_vector vec2(double x, double y) {
    boost_math::double_vector v(2);
    v(0) = x;
    v(1) = y;
    return v;
}

// R(angle) v with R = [[cos, -sin], [sin, cos]], angle in radians.
boost_math::double_vector rotate(const boost_math::double_vector& v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return vec2(c * v(0) - s * v(1), s * v(0) + c * v(1));
}

// Stops when the rectangle has no point of this id, so callers can use the result without a null
// test. The point still belongs to annorect.
const AnnoPoint* checked_point(const AnnoRect& annorect, int id) {
    const AnnoPoint* p = annorect.get_annopoint_by_id(id);
    VISION_CHECK(p != __null);
    VISION_CHECK(p->id == (int)id);
    return p;
}

}  // namespace

PartBBox::PartBBox()
    : part_pos(boost::numeric::ublas::zero_vector<double>(2)),
      part_x_axis(boost::numeric::ublas::zero_vector<double>(2)),
      part_y_axis(boost::numeric::ublas::zero_vector<double>(2)),
      max_x(0),
      min_x(0),
      max_y(0),
      min_y(0) {}

// The y axis is the x axis turned by 90 degrees: (1, 0) gives (0, 1), which points down in an
// image. The x axis is taken as given, without normalising, so its length scales the box.
PartBBox::PartBBox(int pos_x, int pos_y, double x_axis_x, double x_axis_y, double min_x_,
                   double max_x_, double min_y_, double max_y_)
    : part_pos(vec2(pos_x, pos_y)),
      part_x_axis(vec2(x_axis_x, x_axis_y)),
      part_y_axis(vec2(-x_axis_y, x_axis_x)),
      max_x(max_x_),
      min_x(min_x_),
      max_y(max_y_),
      min_y(min_y_) {}

bool get_object_orientation(const AnnoRect& annorect) {
    // With a point count other than 11 the answer is false, without looking at the points. Equal x
    // coordinates count as true.
    if (annorect.m_vAnnoPoints.size() != 11) return false;
    return annorect.m_vAnnoPoints[0].x >= annorect.m_vAnnoPoints[1].x;
}

// A part without position points passes this test; get_part_position() is where such a part stops.
bool annorect_has_part(const AnnoRect& annorect, const PartDef& partdef) {
    for (int i = 0; i < partdef.part_pos_size(); ++i)
        if (annorect.get_annopoint_by_id(partdef.part_pos(i)) == nullptr) return false;
    return true;
}

// The position is the mean of the part's points, so (10, 20) and (30, 40) give (20, 30). A missing
// point stops the call; test with annorect_has_part() first where points may be absent.
boost_math::double_vector get_part_position(const AnnoRect& annorect, const PartDef& partdef) {
    VISION_CHECK(partdef.part_pos_size() > 0);
    boost_math::double_vector pos = vec2(0, 0);
    for (int i = 0; i < partdef.part_pos_size(); ++i) {
        const AnnoPoint* p = checked_point(annorect, partdef.part_pos(i));
        pos(0) += p->x;
        pos(1) += p->y;
    }
    pos /= partdef.part_pos_size();
    return pos;
}

// Gives the axis in image pixels without normalising it; get_part_bbox() does that. The caller
// passes a vector already sized to 2. From (10, 10) to (10, 30) the axis is (0, 20), and an offset
// of -90 degrees turns it into (20, 0).
void get_part_x_axis(const AnnoRect& annorect, const PartDef& partdef,
                     boost_math::double_vector& part_x_axis) {
    VISION_CHECK(part_x_axis.size() == 2);
    // Both end points must be configured; with one or none the part stays aligned with the image's
    // x axis and the offset is not applied.
    if (!(partdef.has_part_x_axis_from() && partdef.has_part_x_axis_to())) {
        part_x_axis(0) = 1;
        part_x_axis(1) = 0;
        return;
    }
    const AnnoPoint* from = annorect.get_annopoint_by_id(partdef.part_x_axis_from());
    const AnnoPoint* to = annorect.get_annopoint_by_id(partdef.part_x_axis_to());
    // The axis points need not be among the part's position points, so annorect_has_part() says
    // nothing about them and they need a check of their own.
    VISION_CHECK(from != __null && to != __null);
    const boost_math::double_vector axis = vec2(to->x - from->x, to->y - from->y);

    // The offset is configured in degrees while rotate() takes radians. The message below is a
    // hint about the unit; the rotation is carried out all the same.
    const double angle = partdef.part_x_axis_offset() * M_PI / 180;
    if (angle < -2 * M_PI || angle > 2 * M_PI)
        std::cerr << "get_rotation_matrix: " << angle << ", radians?" << std::endl;
    part_x_axis = rotate(axis, angle);
}

void get_part_bbox(const AnnoRect& annorect, const PartDef& partdef, PartBBox& bbox,
                   double scale) {
    VISION_CHECK(annorect_has_part(annorect, partdef));
    const bool flip = get_object_orientation(annorect);
    // Rectangles for which get_object_orientation() is true are not accepted here and stop the
    // call.
    VISION_CHECK(!flip);

    bbox.part_pos = get_part_position(annorect, partdef);
    boost_math::double_vector axis(2);
    get_part_x_axis(annorect, partdef, axis);
    const double axis_norm = boost::numeric::ublas::norm_2(axis);
    // Coinciding axis points give a zero vector, which would turn the division below into NaN
    // axes.
    VISION_CHECK(axis_norm > 0);
    bbox.part_x_axis = axis / axis_norm;
    bbox.part_y_axis = rotate(bbox.part_x_axis, 90 * M_PI / 180);

    // Starting from an inverted infinite range lets the first point set all four bounds. The check
    // in get_part_position() guarantees that there is at least one point.
    const double inf = std::numeric_limits<double>::infinity();
    bbox.min_x = bbox.min_y = inf;
    bbox.max_x = bbox.max_y = -inf;
    for (int i = 0; i < partdef.part_pos_size(); ++i) {
        const AnnoPoint* p = checked_point(annorect, partdef.part_pos(i));
        const boost_math::double_vector d = vec2(p->x, p->y) - bbox.part_pos;
        const double u = boost::numeric::ublas::inner_prod(d, bbox.part_x_axis);
        const double v = boost::numeric::ublas::inner_prod(d, bbox.part_y_axis);
        bbox.min_x = std::min(bbox.min_x, u);
        bbox.max_x = std::max(bbox.max_x, u);
        bbox.min_y = std::min(bbox.min_y, v);
        bbox.max_y = std::max(bbox.max_y, v);
    }
    // The margins are configured at scale 1 and grow with the object. A part with a single point
    // has u = v = 0, so its box consists of the margins alone: ext_x_neg 5 at scale 2 gives min_x
    // = -10.
    bbox.min_x -= partdef.ext_x_neg() * scale;
    bbox.max_x += partdef.ext_x_pos() * scale;
    bbox.min_y -= partdef.ext_y_neg() * scale;
    bbox.max_y += partdef.ext_y_pos() * scale;
}

void get_part_polygon(const PartBBox& bbox, QPolygonF& poly) {
    auto corner = [&bbox](double u, double v) {
        return QPointF(bbox.part_pos(0) + u * bbox.part_x_axis(0) + v * bbox.part_y_axis(0),
                       bbox.part_pos(1) + u * bbox.part_x_axis(1) + v * bbox.part_y_axis(1));
    };
    poly.clear();
    // The corners go round the box; in another order the polygon would cross itself.
    poly << corner(bbox.min_x, bbox.min_y) << corner(bbox.max_x, bbox.min_y)
         << corner(bbox.max_x, bbox.max_y) << corner(bbox.min_x, bbox.max_y);
}

// Marks the position with a circle and the axes with a yellow x line and a red y line, ten pixels
// long for unit axes. A negative coloridx stops there and draws no outline. The painter's pen is
// left changed.
void draw_bbox(QPainter& painter, const PartBBox& bbox, int coloridx, int pen_width) {
    const double x = bbox.part_pos(0);
    const double y = bbox.part_pos(1);
    painter.setPen(Qt::yellow);
    painter.drawEllipse((int)(x - 3), (int)(y - 3), 6, 6);
    painter.drawLine((int)x, (int)y, (int)(x + 10 * bbox.part_x_axis(0)),
                     (int)(y + 10 * bbox.part_x_axis(1)));
    painter.setPen(Qt::red);
    painter.drawLine((int)x, (int)y, (int)(x + 10 * bbox.part_y_axis(0)),
                     (int)(y + 10 * bbox.part_y_axis(1)));
    painter.setPen(Qt::yellow);

    if (coloridx < 0) return;
    const QColor colour = coloridx == 0 ? QColor(Qt::yellow)
                          : coloridx == 1 ? QColor(Qt::red)
                                          : QColor(Qt::green);
    painter.setPen(QPen(QBrush(colour), pen_width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    QPolygonF poly;
    get_part_polygon(bbox, poly);
    painter.drawPolygon(poly, Qt::OddEvenFill);
}

QImage visualize_parts(const PartConfig& part_conf, const PartWindowParam& window_param,
                       const Annotation& annotation) {
    VISION_CHECK(annotation.size() > 0);
    const AnnoRect& rect = annotation[0];
    // Ratio of this object's height to the mean training height, which brings the configured
    // margins to the size of the object in the picture.
    const double scale = std::abs(rect.m_y2 - rect.m_y1) / window_param.train_object_height();
    std::cout << "visualize_parts, scale: " << scale << std::endl;
    std::cout << "loading image" << std::endl;

    QImage _img;
    VISION_CHECK(_img.load(annotation.imageName().c_str()));
    // QPainter cannot paint on indexed images, so a palette picture has to be converted first.
    QImage img = _img.convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is returned.
        QPainter painter(&img);
        for (int pidx = 0; pidx < part_conf.part_size(); ++pidx) {
            PartBBox bbox;
            get_part_bbox(rect, part_conf.part(pidx), bbox, scale);
            if (part_conf.part(pidx).is_detect())
                draw_bbox(painter, bbox, 1, 2);
            else
                draw_bbox(painter, bbox, -1, 1);
        }
    }
    std::cout << "done" << std::endl;
    return img;
}

// Encodes into memory first, so a picture that cannot be encoded returns false before the file is
// touched. An empty result of write_file() counts as success.
bool save_png(const QImage& picture, const QString& file) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) return false;
    return vision::write_file(filesys::path_bytes(file),
                              std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        .empty();
}
