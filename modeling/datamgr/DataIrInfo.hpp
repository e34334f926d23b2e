// The link from data-manager values to the one IR function they are emitted into.
#ifndef DATA_MANAGER_DATAIRINFO_HPP
#define DATA_MANAGER_DATAIRINFO_HPP

#include "coreutil/Allocate.hpp"
#include "datamgr/DataMgrExport.hpp"

namespace pmir {
class Function;
}

namespace data_manager {

// Implemented by the host library, which registers its factory when it loads; this library
// registers none of its own, so that the host's is the one kept.
class DATAMGR_EXPORT DataIrInfo : public pmu::AllocatorBase {
public:
    using Factory = DataIrInfo* (*)(pmir::Function& function);

    // Stores the factory if none is set yet (the first registration wins) and returns true;
    // the answer does not tell whether this factory is the one kept. Null is refused (false).
    static bool registerFactory(Factory factory);
    // A new info for function from the registered factory, owned by the caller and deleted
    // through the virtual destructor. Null, after an assertion, when no factory is registered.
    static DataIrInfo* create(pmir::Function& function);

    virtual ~DataIrInfo();
    // The function the info was made for.
    virtual pmir::Function& getFunction() = 0;

protected:
    DataIrInfo() = default;
};

}  // namespace data_manager

#endif
