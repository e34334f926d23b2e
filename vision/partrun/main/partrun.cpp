#include <malloc.h>

#include "partrun/PartrunProgram.hpp"

int main(int argc, char** argv) {
    // Each scale's feature matrix is tens of megabytes, freed and allocated again for the next
    // scale and image: kept in the heap rather than mapped afresh, it is reused without the
    // page faults of new memory.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return run_partrun(argc, argv);
}
