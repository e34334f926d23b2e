// What the settings classes need of the host: enumerated data types defined from their display
// strings, the registry of the group, group description and label of each settings property
// (answered through the feature "KinetraEnvironmentInfo"), and the raw-byte checksum of
// settings fields.
#ifndef MECH_DATA_ENVIRONMENTINFO_HPP
#define MECH_DATA_ENVIRONMENTINFO_HPP

#include <cstdint>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "coreutil/Allocate.hpp"
#include "coreutil/MD5.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

// Defines the enumeration typeName with the texts toString(0) .. toString(count - 1) in the
// host ("mech_register_enum") and returns the object library's type of that name. A host
// failure is a PMAssertion with the host's text.
MECHBUILD_EXPORT OBDataType* registerEnumerationType(const pmu::string& typeName, uint32_t count,
                                                     const char* (*toString)(uint32_t));

// Registers the message ids of a property's group, group description and label; the first
// registration of a name wins. Returns true.
MECHBUILD_EXPORT bool registerEnvironmentInfo(const char* property, uint32_t group,
                                              uint32_t groupDescription, uint32_t label);

// The gateway of "KinetraEnvironmentInfo": for a registered property name a 1 x 1 struct of
// "Group", "GroupDescription" and "Label" texts, otherwise an empty 0 x 0 double matrix.
MECHBUILD_EXPORT void environmentInfoFeature(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs);

// A field added to a checksum: a flag as one byte, an integer as 4 and a real as 8
// little-endian bytes; a vector and a string, whose lengths vary, as their element count
// (8 bytes) and then their elements' bytes or their characters, so that a value moved between
// neighbouring fields changes the digest.
MECHBUILD_EXPORT void addEnvironmentChecksum(pmu::MD5& md5, bool value);
MECHBUILD_EXPORT void addEnvironmentChecksum(pmu::MD5& md5, int32_t value);
MECHBUILD_EXPORT void addEnvironmentChecksum(pmu::MD5& md5, double value);
MECHBUILD_EXPORT void addEnvironmentChecksum(pmu::MD5& md5, const pmu::vector<double>& value);
MECHBUILD_EXPORT void addEnvironmentChecksum(pmu::MD5& md5, const pmu::string& value);

#endif
