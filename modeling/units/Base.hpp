// Base of the unit library's kernel objects: each knows the context it was made in.
#ifndef UNIT_MANAGER_BASE_HPP
#define UNIT_MANAGER_BASE_HPP

#include "coreutil/Allocate.hpp"
#include "units/UnitsExport.hpp"

namespace unit_manager {

class Context;

class UNITS_EXPORT Base : public pmu::AllocatorBase {
public:
    virtual ~Base();
    Base(Base const&) = delete;
    Base& operator=(Base const&) = delete;

    // The context must outlive every object made in it.
    Context const& getContext() const { return *fContext; }

protected:
    explicit Base(Context const& context) : fContext(&context) {}

private:
    Context const* fContext;
};

}  // namespace unit_manager

#endif
