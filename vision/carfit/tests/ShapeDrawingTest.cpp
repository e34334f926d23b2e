#include "carfit/ShapeDrawing.hpp"

#include "carfit/FitError.hpp"

#include "partdetect/testsupport/PartTestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A working directory holding a mean car (identity components, unit variances), entered for
// the test and left afterwards.
class ShapeDrawingDir : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        previous_ = buf;
        dir_ = partdetect_test::scratch_dir();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        writeModel();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous_.c_str()), 0);
        partdetect_test::remove_scratch_dir_if_passed(dir_);
    }

    static void writeModel() {
        std::vector<double> s(60, 0.0);
        // Side profile (height y, length z): front 0-1, hood 2, roof 3-4, trunk 5-6, rear 7,
        // then the underside from the rear back to the front.
        const double profile[16][2] = {{0.3, 2.0},  {0.7, 2.0},   {0.8, 1.0},  {1.3, 0.3},
                                       {1.3, -0.8}, {0.9, -1.4},  {0.85, -2.0}, {0.3, -2.0},
                                       {0.2, -1.6}, {0.1, -1.2},  {0.1, -0.6}, {0.1, 0.0},
                                       {0.1, 0.6},  {0.1, 1.2},   {0.2, 1.6},  {0.25, 1.9}};
        for (int k = 0; k < 16; ++k) {
            s[3 * k + 1] = profile[k][0];
            s[3 * k + 2] = profile[k][1];
        }
        s[0] = -0.9;   // left side
        s[48] = 0.9;   // right side
        s[49] = 0.1;   // roof inset
        s[52] = 0.35;  // rear wheel centre
        s[53] = -1.2;
        s[55] = 0.35;  // front wheel centre
        s[56] = 1.2;
        s[58] = 0.3;  // wheel radius
        std::ofstream mean("mean_pca.txt");
        for (double v : s) mean << v << "\n";
        std::ofstream pc("pc_pca.txt");
        for (int c = 0; c < 60; ++c)
            for (int r = 0; r < 60; ++r) pc << (r == c ? 1 : 0) << " ";
        std::ofstream variance("variance_pca.txt");
        for (int i = 0; i < 60; ++i) variance << 1 << "\n";
    }

    static CarConfiguration pose(std::vector<float> values, int angle_count) {
        CarConfiguration c;
        c.values = values;
        c.shape_count = 0;
        c.angle_count = angle_count;
        return c;
    }

    static cv::Mat draw(const CarConfiguration& c) {
        cv::Mat image(120, 200, CV_8UC3, cv::Scalar(0, 0, 0));
        ShapeDrawing::DrawCar_Shape_Rotation(c, image, 40, 160, 20, 100);
        return image;
    }

    static bool same(const cv::Mat& a, const cv::Mat& b) {
        const cv::Mat differs = a != b;
        return cv::countNonZero(differs.reshape(1)) == 0;
    }

private:
    std::string previous_, dir_;
};

TEST_F(ShapeDrawingDir, PaintsTheVisibleEdgesRedInsideTheImage) {
    const cv::Mat image = draw(pose({30, 10, 1}, 2));
    int red = 0, other = 0;
    int minX = image.cols, maxX = -1;
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
            if (p == cv::Vec3b(0, 0, 255)) {
                ++red;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            } else if (p != cv::Vec3b(0, 0, 0)) {
                ++other;
            }
        }
    EXPECT_GT(red, 200);
    EXPECT_EQ(other, 0);
    // The box sets the centre (100) and the starting width (120 at scale 1).
    EXPECT_NEAR((minX + maxX) / 2.0, 100.0, 3.0);
    EXPECT_LE(maxX - minX, 125);
    EXPECT_GE(maxX - minX, 100);
}

TEST_F(ShapeDrawingDir, ViewpointRules) {
    // Without a second angle only the azimuth turns the model.
    EXPECT_TRUE(same(draw(pose({30, 0, 1}, 2)), draw(pose({30, 1}, 1))));
    // An elevation above 90 turns the model by azimuth + 180 and by 180 - elevation.
    EXPECT_TRUE(same(draw(pose({30, 120, 1}, 2)), draw(pose({210, 60, 1}, 2))));
    EXPECT_FALSE(same(draw(pose({30, 10, 1}, 2)), draw(pose({120, 10, 1}, 2))));
}

TEST_F(ShapeDrawingDir, RefusesMissingModelsAndShortConfigurations) {
    EXPECT_THROW(draw(pose({30}, 2)), FitError);
    std::remove("pc_pca.txt");
    try {
        draw(pose({30, 10, 1}, 2));
        FAIL() << "no error for a missing model file";
    } catch (const FitError& e) {
        EXPECT_NE(std::string(e.what()).find("pc_pca.txt"), std::string::npos) << e.what();
    }
}

}  // namespace
