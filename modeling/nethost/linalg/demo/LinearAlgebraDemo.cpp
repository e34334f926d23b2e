/*
 * Solves one generated system with each record and compares the answers with a solution chosen
 * beforehand. The right-hand side is the matrix times that solution, so the exact answer is known
 * without a reference solver. Both records get the same system and right-hand side, and their
 * results are printed and combined into one exit value.
 */
#include "nethost/linalg/demo/LinearAlgebraDemo.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "nethost/linalg/testsupport/SparseSystems.hpp"

namespace network_engine {

int print_linear_algebra_demo(std::FILE* out, const NeLinearAlgebra* sparse,
                              const NeLinearAlgebra* full) {
    using namespace nethost_linalg_test;
    const SparseSystem system = makeSystem(Shape::ArrowFirst, 12, 0.0, 0, 26);
    std::vector<double> known(system.n);
    for (uint32_t j = 0; j < system.n; ++j) known[j] = 1.0 + j;
    const std::vector<double> b = system.times(known);
    std::fprintf(out, "sparse system: %u x %u, %zu non-zeros (arrow-shaped), solution 1 ... %u\n",
                 system.m, system.n, system.nnz(), system.n);
    const struct {
        const char* label;
        const NeLinearAlgebra* record;
    } records[] = {{"sparse (UMFPACK)", sparse}, {"full (LAPACK)", full}};
    bool good = true;
    for (const auto& r : records) {
        const SolveOutcome o = solveOnce(r.record, system, b, ne_default_allocator());
        double error = 0.0;
        // The error is printed only; the verdict rests on the status and residual.
        for (uint32_t j = 0; j < system.n; ++j) error = std::max(error, std::fabs(o.x[j] - known[j]));
        const double residual = relativeResidual(system, o.x, b);
        std::fprintf(out, "  %-17s status %d, relative residual %.1e, largest error %.1e\n",
                     (std::string(r.label) + ":").c_str(), o.status, residual, error);
        // A NaN residual fails this comparison too. A failure doesn't end the loop, so the second
        // record is still run and printed.
        good = good && o.status == 0 && residual < 1e-10;
    }
    return good ? 0 : 1;
}

}  // namespace network_engine
