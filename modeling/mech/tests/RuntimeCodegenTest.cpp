// End to end: a sample machine's run-time data made runnable, its mapping function written as
// C, compiled with gcc against libmechbuild, loaded and run on the parameter vector and on
// tuned ones, against the in-process parameter updates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "mech/data/MechErrors.hpp"
#include "mech/testsupport/RuntimeCodeHarness.hpp"

namespace {

const char kBlockPath[] = "model/Body \"one\" \\ */ two";
const char kFunction[] = "rt_map_sample_params";
const double kPi = 3.14159265358979323846;

class GeneratedMapping : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new corvex_standin::cg::ScratchDir("mechmap");
        machine_ = new mechtest::SampleMachine(kBlockPath);
        machine_->build(mechtest::defaultSampleValues());
        std::string folder = dir_->path().substr(0, dir_->path().size() - 1);
        source_ = new std::string(mechtest::writeMapFunction(machine_->context(), folder, "rt_sample_map", kFunction));
        map_ = new mechtest::CompiledMap();
        built_ = map_->build(*source_, dir_->path() + "rt_sample_map.so", kFunction);
    }
    static void TearDownTestSuite() {
        delete map_;
        delete source_;
        delete machine_;
        delete dir_;
    }
    void SetUp() override { ASSERT_TRUE(built_) << map_->error() << "\n" << mechtest::readText(*source_); }

    // Runs the generated function; the message is empty on success.
    static unsigned char run(const pmu::vector<double>& input, std::vector<double>& output, std::string& msg,
                             std::uint32_t msgSize = 1024) {
        output.assign(machine_->context().getOutputVector().size(), -1.0);
        std::vector<char> buffer(msgSize + 1, 'x');
        buffer[msgSize] = '\0';
        unsigned char status = map_->function()(output.data(), input.data(), buffer.data(), msgSize);
        msg = status ? std::string(buffer.data()) : std::string();
        return status;
    }

    static corvex_standin::cg::ScratchDir* dir_;
    static mechtest::SampleMachine* machine_;
    static std::string* source_;
    static mechtest::CompiledMap* map_;
    static bool built_;
};

corvex_standin::cg::ScratchDir* GeneratedMapping::dir_ = nullptr;
mechtest::SampleMachine* GeneratedMapping::machine_ = nullptr;
std::string* GeneratedMapping::source_ = nullptr;
mechtest::CompiledMap* GeneratedMapping::map_ = nullptr;
bool GeneratedMapping::built_ = false;

void expectRelativelyEqual(const pmu::vector<double>& expected, const std::vector<double>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_LE(std::fabs(expected[k] - actual[k]), 1e-14 * std::max(1.0, std::fabs(expected[k]))) << "output " << k;
}

TEST_F(GeneratedMapping, InProcessOutputsAreTheSampleBlocksValues) {
    // Parameters in name order: Axis, Mass, Orientation, Position.
    const pmu::vector<double>& p = machine_->context().getParameterVector();
    const double expectedParameters[10] = {0, 3, 4, 2.5, 30, 45, 60, 100, -20, 5};
    ASSERT_EQ(10u, p.size());
    for (int k = 0; k < 10; ++k) EXPECT_EQ(expectedParameters[k], p[static_cast<size_t>(k)]);

    const pmu::vector<double>& out = machine_->context().getOutputVector();
    ASSERT_EQ(3u + 9u + 3u + 1u + 3u, out.size());
    EXPECT_NEAR(0.1, out[0], 1e-16);
    EXPECT_NEAR(-0.02, out[1], 1e-16);
    EXPECT_NEAR(0.005, out[2], 1e-16);
    // R = R_Z(30 deg) R_Y(45 deg) R_X(60 deg); its first column is (c0 c1, s0 c1, -s1).
    double c0 = std::cos(kPi / 6), s0 = std::sin(kPi / 6), c1 = std::cos(kPi / 4), s1 = std::sin(kPi / 4);
    EXPECT_NEAR(c0 * c1, out[3], 1e-15);
    EXPECT_NEAR(s0 * c1, out[4], 1e-15);
    EXPECT_NEAR(-s1, out[5], 1e-15);
    // The world axis is R (0, 0.6, 0.8): columns 1 and 2 of R.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(0.6 * out[3 + 3 + r] + 0.8 * out[3 + 6 + r], out[12 + r], 1e-15);
    EXPECT_EQ(2.5, out[15]);
    // The slots and the engine record point into the output vector, in binding order.
    EXPECT_EQ(out.data(), machine_->slot(0));
    EXPECT_EQ(out.data() + 3, machine_->slot(1));
    EXPECT_EQ(out.data() + 15, machine_->slot(3));
    EXPECT_EQ(out.data() + 16, machine_->leverRecord()->real);
    EXPECT_EQ(3u, machine_->leverRecord()->n);
}

TEST_F(GeneratedMapping, GeneratedCodeComputesTheInProcessOutputs) {
    std::vector<double> output;
    std::string msg;
    EXPECT_EQ(0, run(machine_->context().getParameterVector(), output, msg)) << msg;
    expectRelativelyEqual(machine_->context().getOutputVector(), output);
}

struct Tuning {
    const char* name;
    std::vector<std::pair<int, double>> changes;  // parameter index, new value
};

class TunedMapping : public GeneratedMapping, public ::testing::WithParamInterface<Tuning> {};

TEST_P(TunedMapping, OutputsEqualTheParameterUpdate) {
    pmu::vector<double> tuned = machine_->context().getParameterVector();
    for (auto& c : GetParam().changes) tuned[static_cast<size_t>(c.first)] = c.second;
    EXPECT_FALSE(machine_->context().updateParameters(tuned));
    std::vector<double> output;
    std::string msg;
    EXPECT_EQ(0, run(tuned, output, msg)) << msg;
    expectRelativelyEqual(machine_->context().getOutputVector(), output);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, TunedMapping,
    ::testing::Values(Tuning{"mass", {{3, 7.25}}}, Tuning{"axis", {{0, 1}, {1, -2}, {2, 0.5}}},
                      Tuning{"angles", {{4, -170}, {5, 89.9}, {6, 0.001}}},
                      Tuning{"position", {{7, 1e6}, {8, -3.3}, {9, 0}}},
                      Tuning{"all", {{0, -1e-3}, {3, 1e-9}, {4, 360}, {7, 12.5}}}),
    [](const ::testing::TestParamInfo<Tuning>& info) { return std::string(info.param.name); });

struct Failure {
    const char* name;
    int index;
    double value;
    const char* message;  // the text after the block path and ": "
};

class FailingMapping : public GeneratedMapping, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailingMapping, ReturnsOneWithTheMessageAndChangesNothingInProcess) {
    const Failure f = GetParam();
    pmu::vector<double> before = machine_->context().getParameterVector();
    pmu::vector<double> outputsBefore = machine_->context().getOutputVector();
    pmu::vector<double> tuned = before;
    if (f.index == 0) tuned[0] = tuned[1] = tuned[2] = f.value;  // the whole axis
    else tuned[static_cast<size_t>(f.index)] = f.value;

    std::vector<double> output;
    std::string msg;
    EXPECT_EQ(1, run(tuned, output, msg));
    EXPECT_EQ(std::string(kBlockPath) + ": " + f.message, msg);

    // The update refuses the values and keeps what it had.
    bool raised = false;
    try {
        machine_->context().updateParameters(tuned);
    } catch (ErrExcept* e) {
        raised = true;
        delete e;
    }
    EXPECT_TRUE(raised);
    EXPECT_TRUE(machine_->context().updateParameters(before));
    const pmu::vector<double>& outputsAfter = machine_->context().getOutputVector();
    for (size_t k = 0; k < outputsBefore.size(); ++k) EXPECT_EQ(outputsBefore[k], outputsAfter[k]);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FailingMapping,
    ::testing::Values(Failure{"zeroAxis", 0, 0.0,
                              "Joint primitive Axis has an invalid axis.  Axis must evaluate to a 1-by-3 matrix.  "
                              "Check and reconfigure primitive axis vector."},
                      Failure{"negativeMass", 3, -1.0, "The mass must be positive."},
                      Failure{"zeroMass", 3, 0.0, "The mass must be positive."},
                      Failure{"nanMass", 3, std::numeric_limits<double>::quiet_NaN(), "The mass must be positive."}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(GeneratedMapping, AShortMessageBufferIsCutAndTerminated) {
    pmu::vector<double> tuned = machine_->context().getParameterVector();
    tuned[3] = -1.0;
    std::vector<double> output;
    std::string msg;
    EXPECT_EQ(1, run(tuned, output, msg, 8));
    EXPECT_EQ(std::string(kBlockPath).substr(0, 7), msg);
}

TEST_F(GeneratedMapping, BodyOfTheMappingFunction) {
    std::string text = mechtest::readText(*source_);
    // The work array is cleared by its length and the constants are set.
    const size_t workSize = machine_->context().getWorkVector().size();
    EXPECT_NE(std::string::npos, text.find("    static real_T work[" + std::to_string(workSize) + "];\n"));
    EXPECT_NE(std::string::npos, text.find("    memset(work, 0, (" + std::to_string(workSize) + " * sizeof(double)));\n"
                                           "    work[0] = 1.0;\n    work[7] = 1.0;\n    work[8] = 1.0;\n"
                                           "    work[12] = 1.0;\n    work[16] = 1.0;\n"));
    // The position (input 7) in mm scaled to m into the first work data after the constants.
    EXPECT_NE(std::string::npos,
              text.find("    pmVectorFunction((work + 17), (input + 7), (work + 1), 0.0, 0.00100000000000000002, 0.0, "
                        "3, 1, 1, 0);\n"))
        << text;
    // The mass test fails for NaN as the in-process test does.
    EXPECT_NE(std::string::npos, text.find("    if (!(input[3] > 0.0))\n"));
    EXPECT_NE(std::string::npos, text.find("EXIT_POINT:\n    (void)msg;\n"));
}

// The prelude declares the kernels as libmechbuild's header does: a C file that sees both
// compiles, and a call through the prelude's declaration runs the library's function.
TEST(GeneratedCodePrelude, AgreesWithTheKernelHeader) {
    corvex_standin::cg::ScratchDir dir("mechprelude");
    const std::string source = dir.path() + "both.c";
    {
        std::ofstream out(source.c_str());
        out << "#include \"mech/data/MathKernels.h\"\n"
               "double det_of_identity(void) {\n"
               "    static const real_T m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};\n"
               "    return pmDet3by3(m);\n"
               "}\n";
    }
    std::string error;
    const auto inputs = mechtest::generatedCodeInputs(error);
    ASSERT_TRUE(inputs) << error;
    auto result =
        corvex_standin::cg::compileSharedLibrary({source}, dir.path() + "both.so", *inputs);
    ASSERT_TRUE(result.ok()) << result.output;
    corvex_standin::cg::SharedLibrary lib(dir.path() + "both.so");
    ASSERT_TRUE(lib.isOpen()) << lib.error();
    auto f = reinterpret_cast<double (*)()>(lib.symbol("det_of_identity"));
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1.0, f());
}

}  // namespace
