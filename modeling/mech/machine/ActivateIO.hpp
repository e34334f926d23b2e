// The function object with which a machine switches its sensor and actuator blocks on or off in
// the block diagram: applied to an IO object it sets the block's "ActiveIO" ("on" or "off")
// and "Width" (the sum of the object's three widths) in one host call. Each copy owns its own
// state text, so it may be passed by value to the standard algorithms.
#ifndef MECH_MACHINE_ACTIVATEIO_HPP
#define MECH_MACHINE_ACTIVATEIO_HPP

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

class CIO;

class MECHBUILD_EXPORT ActivateIO {
public:
    explicit ActivateIO(bool on);
    ActivateIO(const ActivateIO& other);
    ActivateIO& operator=(const ActivateIO&) = delete;
    ~ActivateIO();

    // Host errors of the call propagate.
    void operator()(CIO* io) const;

    const cxArray* getStateValue() const { return fState; }

private:
    cxArray* fState;  // persistent host text, owned
    pmu::vector<pmu::string> fNames;
    pmu::vector<cxArray*> fValues;  // the state, then a slot for the width of each call
};

#endif
