/*
 * Gives the block kernel interface its out-of-line virtual destructor.
 */
#include "mech/kernel/MechObjKernelInterface.hpp"

MechObjKernelInterface::~MechObjKernelInterface() = default;
