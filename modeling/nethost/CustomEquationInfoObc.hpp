// The host class "CustomEquationInfo": host code declares a custom equation through it (the
// run-time block's name, then "parameter", "variable" and "time" in the order the block reads
// them) and hands the object to the equation builder's "equation", which copies the record.
#ifndef NETWORK_ENGINE_CUSTOMEQUATIONINFOOBC_HPP
#define NETWORK_ENGINE_CUSTOMEQUATIONINFOOBC_HPP

#include "corvex/obd.hpp"
#include "nethost/CustomEquationInfo.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Each host object owns its record, which its destruction deletes. Construction takes the
// block's name; without it there is no object. "variable"(name, k) declares element k of the
// variable counted from 1: a k below 1 is refused with
// "network_engine:custom_equation_info:InvalidElementNumber" and nothing is declared.
class NETHOST_EXPORT CustomEquationInfoObc : public NamedConstructionObc {
public:
    // Made and added to the application on the first call (when the library loads).
    static CustomEquationInfoObc* get();

    void destroyObject(OBInterface* object) override;

protected:
    OBInterface* construct(void const* name) override;

private:
    CustomEquationInfoObc();
};

// The record behind a host object of the class; null for any other object.
NETHOST_EXPORT CustomEquationInfo* custom_equation_info_of(OBInterface* object);

}  // namespace network_engine

#endif
