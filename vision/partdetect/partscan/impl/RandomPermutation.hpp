// The random subsets of the training and the bootstrap harvest: both draw from the C library's
// rand() in the same way, so that a fixed srand() start reproduces every choice.
#ifndef PARTDETECT_PARTSCAN_IMPL_RANDOMPERMUTATION_HPP
#define PARTDETECT_PARTSCAN_IMPL_RANDOMPERMUTATION_HPP

#include <cstdlib>
#include <utility>
#include <vector>

namespace part_detect {

// 0 ... n-1 shuffled with rand(): entry i swapped with entry rand() mod (i + 1), i = 1 ... n-1.
inline std::vector<int> random_permutation(int n) {
    std::vector<int> randperm(n);
    for (int i = 0; i < n; ++i) randperm[i] = i;
    for (int i = 1; i < n; ++i) std::swap(randperm[i], randperm[std::rand() % (i + 1)]);
    return randperm;
}

}  // namespace part_detect

#endif
