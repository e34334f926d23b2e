#include "datamgr/DataIrInfo.hpp"

#include "coreutil/pmu.h"

namespace data_manager {

namespace {

// Constant-initialised, so registrations from any static initialiser find it ready.
DataIrInfo::Factory gFactory = nullptr;

}  // namespace

bool DataIrInfo::registerFactory(Factory factory) {
    if (!factory) return false;
    if (!gFactory) gFactory = factory;
    return true;
}

DataIrInfo* DataIrInfo::create(pmir::Function& function) {
    if (!gFactory) {
        pmu_assertion("a data IR info factory is registered", __FILE__, __LINE__);
        return nullptr;
    }
    return gFactory(function);
}

DataIrInfo::~DataIrInfo() = default;

}  // namespace data_manager
