#include "datamgr/DataIrInfo.hpp"

#include "coreutil/FactorySlot.hpp"

namespace data_manager {

namespace {

pmu::FactorySlot<DataIrInfo::Factory> gFactory;

}  // namespace

bool DataIrInfo::registerFactory(Factory factory) {
    gFactory.keepFirst(factory);  // a later factory is ignored, not refused
    return factory != nullptr;
}

DataIrInfo* DataIrInfo::create(pmir::Function& function) {
    return gFactory.create("a data IR info factory is registered", __FILE__, __LINE__, function);
}

DataIrInfo::~DataIrInfo() = default;

}  // namespace data_manager
