// Times whole carfit runs (inputs, score maps, search, outputs) on synthetic score grids of a
// known pose, for a few particle counts, and prints the seconds per image.
//
//   carfit_bench [work-directory] [repetitions]
#include "SyntheticScene.hpp"

#include "carfit/CarFitProgram.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Counts {
    int layers, particles, rounds;
};

// Calls f with standard output sent to /dev/null; what f returns.
template <class F>
auto quietly(F f) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const auto result = f();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    return result;
}

// Runs carfit quietly; its result code.
int quiet_run(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"carfit"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return quietly([&] { return run_carfit(static_cast<int>(argv.size()), argv.data()); });
}

}  // namespace

int main(int argc, char** argv) {
    // Absolute, since each scene is entered in turn.
    const std::string root = std::filesystem::absolute(
        argc > 1 ? argv[1] : "/tmp/carfit_bench_" + std::to_string(::getpid())).string();
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    std::filesystem::create_directories(root);
    const Counts counts[] = {{3, 50, 10}, {5, 100, 20}, {5, 300, 30}};
    std::printf("%-28s %10s %12s %14s\n", "layers x particles x rounds", "evaluations",
                "s per image", "us per eval");
    for (const Counts& c : counts) {
        synthetic::SceneOptions o;
        o.layers = c.layers;
        o.particles = c.particles;
        o.rounds = c.rounds;
        const std::string dir = root + "/" + std::to_string(c.layers) + "x" +
                                std::to_string(c.particles) + "x" + std::to_string(c.rounds);
        const synthetic::Scene scene = quietly([&] { return synthetic::make_scene(dir, o); });
        if (::chdir(dir.c_str()) != 0) return 2;
        double best = 1e30;
        for (int r = 0; r < repetitions; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            if (quiet_run(scene.args) != 0) {
                std::fprintf(stderr, "carfit failed in %s\n", dir.c_str());
                return 1;
            }
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (s < best) best = s;
        }
        const long evaluations = static_cast<long>(c.layers) * c.particles * c.rounds;
        char label[64];
        std::snprintf(label, sizeof label, "%d x %d x %d", c.layers, c.particles, c.rounds);
        std::printf("%-28s %10ld %12.3f %14.1f\n", label, evaluations, best,
                    best * 1e6 / evaluations);
    }
    return 0;
}
