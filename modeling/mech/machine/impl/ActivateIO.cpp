/*
 * Writes two block parameters, ActiveIO and Width, to each sensor or actuator block the function
 * object is called with. The on/off text is made once per object and reused for every block, while
 * the width text is made in each call.
 */
#include "mech/machine/ActivateIO.hpp"

#include <cstdio>

#include "mech/blocks/IO.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

// Kept out of the host's clean-up of temporaries, so that it outlives the calls it is used in.
cxArray* persistent(cxArray* a) {
    if (!a) throw new ErrExcept(CC_MallocError);
    cxSetArrayScope(a, 0);
    return a;
}

}  // namespace

ActivateIO::ActivateIO(bool on)
    : fState(persistent(cxCreateString(on ? "on" : "off"))),
      fNames{pmu::string("ActiveIO"), pmu::string("Width")},
      fValues{fState, nullptr} {}

// Each object destroys its own fState, so a copy needs a duplicate; a shared array would be
// destroyed twice.
ActivateIO::ActivateIO(const ActivateIO& other)
    : fState(persistent(cxDuplicateArray(other.fState))),
      fNames(other.fNames),
      fValues{fState, nullptr} {}

ActivateIO::~ActivateIO() { cxDestroyArray(fState); }

void ActivateIO::operator()(CIO* io) const {
    CxArrayCleaner cleaner;
    char width[32];
    std::snprintf(width, sizeof width, "%llu", static_cast<unsigned long long>(io->getTotalWidth()));
    pmu::vector<cxArray*> values = fValues;
    values[1] = cleaner.createString(width);
    setParams(io->getFullName(), fNames, values);
}
