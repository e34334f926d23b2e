// Sets of element positions: either the full range or zero-based linear positions laid out in
// a shape (column-major).
#ifndef EQUATION_LANGUAGE_MATRIXSUBINDEX_HPP
#define EQUATION_LANGUAGE_MATRIXSUBINDEX_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/Dimension.hpp"
#include "eqlang/EqLangExport.hpp"

namespace equation_language {

class EQLANG_EXPORT MatrixSubIndex {
public:
    // The full range.
    MatrixSubIndex() = default;
    MatrixSubIndex(pmu::vector<unsigned long> const& positions, pmu::Dimension const& dimension);
    // A row of the positions.
    explicit MatrixSubIndex(pmu::vector<unsigned long> const& positions);
    // One position, 1 x 1.
    explicit MatrixSubIndex(unsigned long position);
    // m x n positions copied from positions.
    MatrixSubIndex(unsigned long m, unsigned long n, unsigned long const* positions);
    // subscript resolved against count elements: a copy when it has positions, else the
    // column 0, 1, ..., count - 1.
    MatrixSubIndex(MatrixSubIndex const& subscript, unsigned long count);
    MatrixSubIndex(MatrixSubIndex const& other);
    MatrixSubIndex& operator=(MatrixSubIndex const& other);
    ~MatrixSubIndex();

    // Becomes the full range.
    void clear();

    bool isFullRange() const { return fDimension == nullptr; }
    // Null for the full range.
    pmu::Dimension const* getDimension() const { return fDimension; }
    pmu::vector<unsigned long> const* getPositions() const { return fPositions; }

private:
    pmu::Dimension* fDimension = nullptr;            // owned
    pmu::vector<unsigned long>* fPositions = nullptr;  // owned; present with the dimension
};

// The value that marks an argument of colon as absent.
constexpr unsigned long COLON_ABSENT = ~0ul;

// All three absent: the full range. Third absent: first, first + 1, ..., last = second.
// Otherwise first, first + step, ... up to last, with step the second argument and last the
// third. The result is a row, empty when last < first. A step of 0 gives the empty row, and
// the sequence stops before it would pass the largest unsigned long. Any other absent argument
// leaves the range without a bound or a step: "equation_language:indexing:InvalidRange".
EQLANG_EXPORT MatrixSubIndex colon(unsigned long first, unsigned long second, unsigned long third);

}  // namespace equation_language

#endif
