/*
 * An index is either the full range, which stores nothing, or an owned pair of heap objects: a
 * shape and a list of zero-based positions. The two objects are created, copied and freed
 * together, and the copy operations test for the full range first because it has nothing to
 * dereference. The colon function turns range bounds into such an index.
 */
#include "eqlang/MatrixSubIndex.hpp"

#include "coreutil/Exception.hpp"

namespace equation_language {

MatrixSubIndex::MatrixSubIndex(pmu::vector<unsigned long> const& positions,
                               pmu::Dimension const& dimension)
    : fDimension(new pmu::Dimension(dimension)),
      fPositions(new pmu::vector<unsigned long>(positions)) {}

// The shape is one row by positions.size() columns, so an empty list gives a 1 by 0 index, which
// is distinct from the full range.
MatrixSubIndex::MatrixSubIndex(pmu::vector<unsigned long> const& positions)
    : MatrixSubIndex(positions, pmu::Dimension(1, positions.size())) {}

MatrixSubIndex::MatrixSubIndex(unsigned long position)
    : fDimension(new pmu::Dimension(1, 1)), fPositions(new pmu::vector<unsigned long>(1, position)) {}

// Copies m * n values, so positions must point to at least that many.
MatrixSubIndex::MatrixSubIndex(unsigned long m, unsigned long n, unsigned long const* positions)
    : fDimension(new pmu::Dimension(m, n)),
      fPositions(new pmu::vector<unsigned long>(positions, positions + m * n)) {}

// Resolves the full range against a known element count: count = 3 gives a 3 by 1 index holding 0,
// 1, 2. Any other subscript is copied as it is and count is ignored, so its positions are not
// checked against count.
MatrixSubIndex::MatrixSubIndex(MatrixSubIndex const& subscript, unsigned long count) {
    if (!subscript.isFullRange()) {
        fDimension = new pmu::Dimension(*subscript.fDimension);
        fPositions = new pmu::vector<unsigned long>(*subscript.fPositions);
        return;
    }
    fDimension = new pmu::Dimension(count, 1);
    fPositions = new pmu::vector<unsigned long>(count);
    for (unsigned long i = 0; i < count; ++i) (*fPositions)[i] = i;
}

MatrixSubIndex::MatrixSubIndex(MatrixSubIndex const& other) {
    // Leaves both pointers at their in-class defaults, which have to be null because the
    // destructor deletes them.
    if (other.isFullRange()) return;
    fDimension = new pmu::Dimension(*other.fDimension);
    fPositions = new pmu::vector<unsigned long>(*other.fPositions);
}

MatrixSubIndex& MatrixSubIndex::operator=(MatrixSubIndex const& other) {
    if (this == &other) return *this;
    if (other.isFullRange()) {
        // Frees the old positions, since the full range is the state without any.
        clear();
    } else if (isFullRange()) {
        // This side has no objects to assign into yet; the last branch has them and reuses them.
        fDimension = new pmu::Dimension(*other.fDimension);
        fPositions = new pmu::vector<unsigned long>(*other.fPositions);
    } else {
        *fDimension = *other.fDimension;
        *fPositions = *other.fPositions;
    }
    return *this;
}

MatrixSubIndex::~MatrixSubIndex() { clear(); }

void MatrixSubIndex::clear() {
    delete fDimension;
    delete fPositions;
    // Null pointers make this the full range again and keep a second clear, such as the
    // destructor's, harmless.
    fDimension = nullptr;
    fPositions = nullptr;
}

// Two bounds mean first to second in steps of 1; with a third, the middle argument is the step.
// For example, colon(2, 3, 9) has count (9 - 2) / 3 + 1 = 3 and gives 2, 5, 8.
MatrixSubIndex colon(unsigned long first, unsigned long second, unsigned long third) {
    if (first == COLON_ABSENT && second == COLON_ABSENT && third == COLON_ABSENT) {
        return MatrixSubIndex();
    }
    unsigned long step = 1;
    unsigned long last = second;
    if (third != COLON_ABSENT) {
        step = second;
        last = third;
    }
    // An absent bound or step would be read as the largest position: a range with no end.
    if (first == COLON_ABSENT || step == COLON_ABSENT || last == COLON_ABSENT)
        throw pmu::MessageException("equation_language:indexing:InvalidRange", pmu::string(), pmu::string(),
                                    pmu::string(), pmu::string());
    pmu::vector<unsigned long> positions;
    // Guards the division against a zero step and the unsigned subtraction against wrapping. Both
    // cases give an empty index instead of an error.
    if (step != 0 && first <= last) {
        unsigned long const count = (last - first) / step + 1;
        positions.resize(count);
        for (unsigned long k = 0; k < count; ++k) positions[k] = first + k * step;
    }
    return MatrixSubIndex(positions);
}

}  // namespace equation_language
