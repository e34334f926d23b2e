// Base of the data manager's objects: each knows the context it was made in.
#ifndef DATA_MANAGER_BASE_HPP
#define DATA_MANAGER_BASE_HPP

#include "coreutil/Allocate.hpp"
#include "datamgr/DataMgrExport.hpp"

namespace data_manager {

class Context;

class DATAMGR_EXPORT Base : public pmu::AllocatorBase {
public:
    virtual ~Base();

    // The context must outlive every object made in it.
    Context const& getContext() const { return *fContext; }

protected:
    explicit Base(Context const& context) : fContext(&context) {}
    Base(Base const& other) = default;
    Base& operator=(Base const& other) = default;

private:
    Context const* fContext;
};

}  // namespace data_manager

#endif
