// The linear-algebra records through which the network solver libraries factor and solve the
// linear systems of Newton iterations and consistent initialisation, and the table that picks
// one of them by the host enumeration "LinearAlgebra".
//
// Three records, each a process-wide static filled by its getter:
// - nek_get_umfpack_linear_algebra: sparse LU over UMFPACK; setup runs the symbolic analysis,
//   factor the numeric factorisation (kept until release factor), solve uses it.
// - nek_get_lapack_linear_algebra: dense LU with partial pivoting over LAPACK (dgetrf/dgetrs)
//   for square patterns; a pattern with different row and column counts is refused (-1).
// - nek_get_lapack_rect_linear_algebra: dense least squares / minimum norm over LAPACK (dgels)
//   for m x n patterns; factor and release factor are null and solve factors and solves in one
//   step. Its solve writes the n entries of the solution into x and nothing beyond them.
// Every status is 0 for success and -1 for any failure (a failed analysis, a singular or failed
// factorisation, a failed solve, a refused allocation). Factoring again without a release first
// replaces the factorisation held. Handles come from the caller's allocator.
#ifndef NETHOST_LINALG_LINEARALGEBRA_HPP
#define NETHOST_LINALG_LINEARALGEBRA_HPP

#include <cstdint>

#include "coreutil/String.hpp"
#include "nethost/linalg/NetHostLinalgExport.hpp"
#include "netsolver/netutil/NeLinearAlgebra.h"

extern "C" {
NETHOST_EXPORT NeLinearAlgebra* nek_get_umfpack_linear_algebra(void);
NETHOST_EXPORT NeLinearAlgebra* nek_get_lapack_linear_algebra(void);
NETHOST_EXPORT NeLinearAlgebra* nek_get_lapack_rect_linear_algebra(void);
}

namespace network_engine {

// The choice of linear algebra a DAE is made with.
struct NETHOST_EXPORT LinearAlgebra {
    enum Type : int32_t { SPARSE = 0, FULL = 1 };
    static unsigned long const NUM_TYPES = 2;

    // The value names in value order, "sparse" and "full"; made on the first call and kept.
    static pmu::vector<pmu::string> const& names();
};

// The records by LinearAlgebra value: the UMFPACK record for SPARSE, the dense LU record for
// FULL. Made on first use and never freed.
class NETHOST_EXPORT LinearAlgebraTable {
public:
    static LinearAlgebraTable const& get();

    // No range test: only SPARSE and FULL exist.
    NeLinearAlgebra* operator[](LinearAlgebra::Type type) const { return fRecords[type]; }

private:
    LinearAlgebraTable();

    NeLinearAlgebra* fRecords[LinearAlgebra::NUM_TYPES];
};

}  // namespace network_engine

#endif
