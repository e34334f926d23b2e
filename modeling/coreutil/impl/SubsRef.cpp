/*
 * Shares one dimension and index vector between copies through a plain, non-atomic reference
 * count. Copying takes a reference, release() gives one back, and the accessors read the shared
 * record or, without one, an empty default.
 */
#include "coreutil/SubsRef.hpp"

namespace pmu {

struct SubsRef::Record : AllocatorBase {
    Record(const Dimension& d, const pmu::vector<unsigned long>& i) : dimension(d), index(i) {}

    // Starts at 1 for the SubsRef that creates the record, so that constructor does no increment.
    unsigned long references = 1;
    Dimension dimension;
    pmu::vector<unsigned long> index;
};

SubsRef::SubsRef(const Dimension& dimension, const pmu::vector<unsigned long>& index)
    : record_(new Record(dimension, index)) {}

SubsRef::SubsRef(const SubsRef& other) : record_(other.record_) {
    if (record_) ++record_->references;
}

SubsRef& SubsRef::operator=(const SubsRef& other) {
    // Taking the new reference first keeps self-assignment from freeing the shared record.
    Record* shared = other.record_;
    if (shared) ++shared->references;
    release();
    record_ = shared;
    return *this;
}

SubsRef::~SubsRef() { release(); }

void SubsRef::release() {
    if (record_ && --record_->references == 0) delete record_;
    // Cleared even while other holders remain, so a second release() does nothing.
    record_ = nullptr;
}

const Dimension& SubsRef::dimension() const {
    static const Dimension none(0, 0);
    return record_ ? record_->dimension : none;
}

const pmu::vector<unsigned long>& SubsRef::index() const {
    static const pmu::vector<unsigned long> none;
    return record_ ? record_->index : none;
}

}  // namespace pmu
