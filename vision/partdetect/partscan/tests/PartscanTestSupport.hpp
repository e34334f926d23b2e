// What the partscan tests use besides the scratch directories and condition texts that every
// part-detection test program shares: a small synthetic experiment of gray images with bright
// "L" corners (the part) at known places, rotations and scales among distractor shapes, their
// annotation list, and a PartExperiment filled in memory with one part whose position is the
// corner.
#ifndef PARTDETECT_PARTSCAN_TESTS_PARTSCANTESTSUPPORT_HPP
#define PARTDETECT_PARTSCAN_TESTS_PARTSCANTESTSUPPORT_HPP

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "annotation/AnnotationList.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"

namespace partscan_test {

using partdetect_test::failed_condition;
using partdetect_test::remove_scratch_dir_if_passed;
using partdetect_test::scratch_dir;

typedef std::unique_ptr<qlt::ImageContent> ImagePtr;

// A gray float image of constant value.
inline ImagePtr flat_image(int width, int height, float value) {
    ImagePtr img(new qlt::ImageContent());
    img->initFloat((unsigned)height, (unsigned)width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img->fel[y][x] = value;
    return img;
}

// Kinds of shapes drawn in template coordinates (u, v) around an anchor, u along the shape's
// x axis and v along its y axis (image x right, y down at rotation 0).
enum ShapeKind {
    SHAPE_L,        // the part: arms from the corner along +u and +v
    SHAPE_L_FLIP,   // arms along -u and -v
    SHAPE_BAR,      // one arm along +u
    SHAPE_CROSS,    // arms along all four directions
    SHAPE_T         // arms along -u, +u and +v
};

struct Shape {
    ShapeKind kind;
    double x, y;      // anchor (the corner of an L) in image pixels
    double degrees;   // rotation of the shape's axes
    double scale;
    bool annotated;   // the shape is an annotated object (an L carrying the part)
};

inline bool shape_covers(ShapeKind kind, double u, double v) {
    const double arm = 14, half = 2;
    auto horizontal = [&](double from, double to) { return u >= from && u <= to && std::abs(v) <= half; };
    auto vertical = [&](double from, double to) { return v >= from && v <= to && std::abs(u) <= half; };
    switch (kind) {
        case SHAPE_L: return horizontal(-half, arm) || vertical(-half, arm);
        case SHAPE_L_FLIP: return horizontal(-arm, half) || vertical(-arm, half);
        case SHAPE_BAR: return horizontal(-half, arm);
        case SHAPE_CROSS: return horizontal(-arm, arm) || vertical(-arm, arm);
        case SHAPE_T: return horizontal(-arm, arm) || vertical(-half, arm);
    }
    return false;
}

// Draws each shape bright (210) on a background of 40 with a fixed pseudo-random texture of
// +-12 gray values (so that no window is flat), anti-aliased by 4 x 4 supersampling.
inline ImagePtr draw_scene(int width, int height, const std::vector<Shape>& shapes) {
    ImagePtr img = flat_image(width, height, 40);
    unsigned state = 12345u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            img->fel[y][x] += (float)((state >> 16) % 25) - 12.0f;
        }
    }
    for (const Shape& s : shapes) {
        const double a = s.degrees * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        const double dx = x + (sx + 0.5) / 4 - 0.5 - s.x;
                        const double dy = y + (sy + 0.5) / 4 - 0.5 - s.y;
                        const double u = (c * dx + sn * dy) / s.scale;
                        const double v = (-sn * dx + c * dy) / s.scale;
                        if (shape_covers(s.kind, u, v)) ++hits;
                    }
                }
                if (hits > 0) img->fel[y][x] = std::max(img->fel[y][x], 40.0f + 170.0f * hits / 16);
            }
        }
    }
    return img;
}

// Writes the scene as a PNG and returns its annotation entry: one rectangle per annotated
// shape (the object, 30 pixels high at scale 1, centred on the L's arms) with annotation
// point 1 at the corner.
inline Annotation write_scene(const std::string& file, int width, int height,
                              const std::vector<Shape>& shapes) {
    ImagePtr img = draw_scene(width, height, shapes);
    EXPECT_TRUE(img->writePNG(file.c_str()));
    Annotation entry(file);
    for (const Shape& s : shapes) {
        if (!s.annotated) continue;
        const double a = s.degrees * M_PI / 180.0;
        const double cx = s.x + 6 * s.scale * (std::cos(a) - std::sin(a));
        const double cy = s.y + 6 * s.scale * (std::sin(a) + std::cos(a));
        const double r = 15 * s.scale;
        AnnoRect rect((int)std::lround(cx - r), (int)std::lround(cy - r),
                      (int)std::lround(cx + r), (int)std::lround(cy + r));
        rect.addAnnoPoint(AnnoPoint(1, (int)std::lround(s.x), (int)std::lround(s.y)));
        entry.addAnnoRect(rect);
    }
    return entry;
}

// L corners at 0.5 and 1.8 times the part's size, and bars, on a jittered grid of 20-pixel
// spacing over the image, leaving out the surroundings (22 pixels) of every listed shape:
// clutter of the same edges as the part at other scales, so that random negative windows look
// like fragments of it.
inline std::vector<Shape> with_clutter(std::vector<Shape> shapes, int width, int height,
                                       unsigned seed) {
    const std::vector<Shape> primary = shapes;
    unsigned state = seed;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int gy = 4; gy < height - 4; gy += 20) {
        for (int gx = 4; gx < width - 4; gx += 20) {
            const double x = gx + (int)(next() % 7) - 3, y = gy + (int)(next() % 7) - 3;
            bool clear = true;
            for (const Shape& s : primary)
                if (std::abs(x - s.x - 6) < 22 && std::abs(y - s.y - 6) < 22) clear = false;
            if (!clear) continue;
            const unsigned pick = next() % 6;
            static const Shape kinds[6] = {
                {SHAPE_L, 0, 0, 0, 0.5, false},   {SHAPE_L, 0, 0, 0, 1.8, false},
                {SHAPE_L, 0, 0, 0, 0.5, false},   {SHAPE_L, 0, 0, 0, 1.8, false},
                {SHAPE_BAR, 0, 0, 0, 0.6, false}, {SHAPE_BAR, 0, 0, 90, 1.5, false}};
            Shape clutter = kinds[pick];
            clutter.x = x;
            clutter.y = y;
            shapes.push_back(clutter);
        }
    }
    return shapes;
}

// The training scenes: annotated L corners at rotation 0 and scale 1 among distractors (other
// shapes, L corners at other rotations, which are not annotated, and clutter).
inline AnnotationList write_training_scenes(const std::string& dir) {
    const std::vector<std::vector<Shape>> scenes = {
        {{SHAPE_L, 20, 22, 0, 1, true}, {SHAPE_L_FLIP, 70, 75, 0, 1, false},
         {SHAPE_CROSS, 28, 72, 0, 1, false}, {SHAPE_L, 66, 30, 0, 1, true}},
        {{SHAPE_L, 58, 54, 0, 1, true}, {SHAPE_T, 22, 24, 0, 1, false},
         {SHAPE_L, 18, 70, 0, 1, true}},
        {{SHAPE_L, 40, 18, 0, 1, true}, {SHAPE_CROSS, 72, 66, 0, 1, false},
         {SHAPE_L_FLIP, 30, 80, 0, 1, false}},
        {{SHAPE_L, 64, 64, 0, 1, true}, {SHAPE_L, 24, 56, 90, 1, false},
         {SHAPE_L_FLIP, 80, 22, 0, 1, false}, {SHAPE_L, 20, 16, 0, 1, true}},
        {{SHAPE_L, 48, 44, 0, 1, true}, {SHAPE_L, 14, 80, 0, 1.6, false},
         {SHAPE_T, 80, 16, 90, 1, false}},
        {{SHAPE_L, 26, 60, 0, 1, true}, {SHAPE_L, 64, 20, 0, 0.6, false},
         {SHAPE_L, 70, 66, 40, 1, false}},
    };
    AnnotationList list;
    for (std::size_t i = 0; i < scenes.size(); ++i)
        list.addAnnotation(write_scene(dir + "/train" + std::to_string(i) + ".png", 96, 96,
                                       with_clutter(scenes[i], 96, 96, 77u + (unsigned)i)));
    return list;
}

// Parameters of the synthetic experiment: one part (the L corner, annotation point 1) with a
// 24 x 24 window whose part position lies 6 pixels from its left and top edges; object scales
// 1 and 2, part rotations -40, 0 and 40 degrees.
inline void setup_experiment(PartExperiment& exp, const std::string& dir) {
    ExpParam& e = exp.m_exp_param;
    e.set_log_dir(dir + "/log");
    e.set_log_subdir("exp");
    e.set_class_dir(dir + "/log/exp/class");
    e.set_scoregrid_dir(dir + "/log/exp/test_scoregrid");
    e.set_min_object_scale(0.5f);
    e.set_max_object_scale(2.5f);
    e.set_num_scale_steps(2);
    e.set_min_part_rotation(-60);
    e.set_max_part_rotation(60);
    e.set_num_rotation_steps(3);
    std::filesystem::create_directories(e.class_dir());

    PartDef* part = exp.m_part_conf.add_part();
    part->set_part_id(0);
    part->add_part_pos(1);
    part->set_ext_x_neg(6);
    part->set_ext_x_pos(18);
    part->set_ext_y_neg(6);
    part->set_ext_y_pos(18);
    part->set_is_root(true);

    AbcDetectorParam& a = exp.m_abc_param;
    a.set_desc_size(10);
    a.set_desc_step(8);
    a.set_window_desc_step_ratio(0.5);
    a.set_boosting_rounds(100);
    a.set_num_train_pos(60);
    a.set_num_train_neg(300);
    a.set_feature_type("SHAPEv5");
    a.set_param_version(1);

    PartWindowParam& w = exp.m_window_param;
    w.set_train_object_height(30);
    PartWindowParam_PartParam* wp = w.add_part();
    wp->set_part_id(0);
    wp->set_window_size_x(24);
    wp->set_window_size_y(24);
    wp->set_pos_offset_x(6);
    wp->set_pos_offset_y(6);

    exp.m_bExternalClassDir = false;
    exp.m_rootpart_idx = 0;
}

}  // namespace partscan_test

#endif
