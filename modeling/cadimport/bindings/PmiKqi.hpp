// The module entries of libcadbind, which the host calls after loading the library by name:
// the class package "pmimport" over the mechanism model of the CAD import toolkit, and the
// module's host function table, which has no rows.
#pragma once

#include "cadimport/bindings/CadBindExport.hpp"
#include "corvex/cxe.h"

extern "C" {
// Registers the package "pmimport": 1 when the host's package registration gave the package.
// Raises qobs::COSOutOfMemoryException when the package info cannot be allocated.
CADBIND_EXPORT int KQInitialize_pmi_kqi(void);
// Removes the package "pmimport" with its classes and their live instances.
CADBIND_EXPORT void KQTerminate_pmi_kqi(void);
CADBIND_EXPORT cxeGatewayFcn* QueryKQFcns_pmi_kqi(void);
CADBIND_EXPORT KqFcnTable* QueryKQFcnTable_pmi_kqi(void);
}
