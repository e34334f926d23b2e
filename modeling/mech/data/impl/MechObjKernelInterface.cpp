/*
 * Defines the destructors out of line and builds a BlocklessKernel from its path and two unchecked
 * data pointers.
 */
#include "mech/data/MechObjKernelInterface.hpp"

MechObjKernelInterface::~MechObjKernelInterface() = default;

BlocklessKernel::BlocklessKernel(const char* path, CompoundStaticData* staticData, CompoundRuntimeData* runtimeData)
    : fPath(path), fStaticData(staticData), fRuntimeData(runtimeData) {}

BlocklessKernel::~BlocklessKernel() = default;
