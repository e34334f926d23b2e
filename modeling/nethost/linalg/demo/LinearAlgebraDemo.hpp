// One step of the host library's demonstration: a small arrow-shaped sparse system solved
// through the sparse and the dense linear-algebra record, one line of results per record.
#ifndef NETHOST_LINALG_DEMO_LINEARALGEBRADEMO_HPP
#define NETHOST_LINALG_DEMO_LINEARALGEBRADEMO_HPP

#include <cstdio>

#include "netsolver/netutil/NeLinearAlgebra.h"

namespace network_engine {

// Prints the system's size and, per record, its status, relative residual and largest error
// against the known solution. 0 when both records solve it with a relative residual below
// 1e-10, else 1. The records are passed in, so that the caller can take them from the library
// it has loaded.
int print_linear_algebra_demo(std::FILE* out, const NeLinearAlgebra* sparse,
                              const NeLinearAlgebra* full);

}  // namespace network_engine

#endif
