// A subscript: a dimension and the zero-based linear positions it selects, in a record that
// copies share by reference count.
#ifndef PMU_SUBSREF_HPP
#define PMU_SUBSREF_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/Dimension.hpp"

namespace pmu {

class COREUTIL_EXPORT SubsRef {
public:
    // Holds no record: answers 0 x 0 and no positions.
    SubsRef() = default;
    // A new record with reference count 1.
    SubsRef(const Dimension& dimension, const pmu::vector<unsigned long>& index);
    SubsRef(const SubsRef& other);
    SubsRef& operator=(const SubsRef& other);
    ~SubsRef();

    const Dimension& dimension() const;
    const pmu::vector<unsigned long>& index() const;

private:
    struct Record;
    void release();

    Record* record_ = nullptr;
};

}  // namespace pmu

#endif
