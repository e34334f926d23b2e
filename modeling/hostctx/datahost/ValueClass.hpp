// The host class "DataManager.Value": data-manager values held by host objects, their display,
// conversions, sharing, indexing, checks, subscripted assignment and the forty value operators.
//
// Each object owns a heap copy of a value (copies share the value's data record). Objects the
// library makes belong to the host handles that refer to them and are destroyed, with their
// value, when the last handle goes.
#ifndef DATA_MANAGER_VALUECLASS_HPP
#define DATA_MANAGER_VALUECLASS_HPP

#include "corvex/obd.hpp"
#include "datamgr/Value.hpp"
#include "hostctx/datahost/DataHostExport.hpp"

namespace data_manager {

// The class object: constructors ("Corvex array", "PmUnit") (a resolved value of the array's
// element type, dimension and elements in that unit) and ("DataTypeRec") (an unresolved value
// of that type). Other argument lists, and arrays of a class without an element type, are
// refused with "data_manager:value:InvalidConstructorArguments" and
// "data_manager:value:UnsupportedArrayClass" (the class name).
class DATAHOST_EXPORT ValueObc : public OBClass {
public:
    ValueObc();
    ~ValueObc() override;
    OBInterface* createObject(OBDatabaseClient* client) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    // Deletes the object's value.
    void destroyObject(OBInterface* object) override;
};

// Made with its infos and added to the application "DataManager" on the first call (the
// library makes it when it loads).
DATAHOST_EXPORT ValueObc* get_value_class();

// A new object of the class holding a heap copy of v, with cycle detection off; it belongs to
// the host handles made for it (OBInterface::dispose gives up one that never got a handle).
DATAHOST_EXPORT OBInterface* value_to_obinterface(Value const& v);

}  // namespace data_manager

#endif
