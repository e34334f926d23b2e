// The common base of libnethost's host data types.
#ifndef NETWORK_ENGINE_HOSTDATATYPEBASE_HPP
#define NETWORK_ENGINE_HOSTDATATYPEBASE_HPP

#include "coreutil/Exception.hpp"
#include "corvex/obd.hpp"
#include "hostctx/DataTypes.hpp"
#include "hostctx/ExceptionSupport.hpp"

namespace network_engine {
namespace impl {

// A data type whose host conversion is the type itself. Message exceptions of the conversions
// become host errors; conversion errors thrown by pointer go on to the object library, which
// reports them.
class HostDataType : public OBDataType, public pmc::CorvexConversion {
public:
    ::CorvexConversion* getCorvexConversion() const override { return const_cast<HostDataType*>(this); }
    void* convertFromCorvexArray(cxArray const* array) override {
        try {
            return arrayToValue(array);
        } catch (pmu::Exception const& e) {
            pmc::ExceptionSupport::rethrow(e);
        }
    }
    cxArray* convertToCorvexArray(void const* value) override {
        try {
            return valueToArray(value);
        } catch (pmu::Exception const& e) {
            pmc::ExceptionSupport::rethrow(e);
        }
    }
    int isVariableSize() const override { return 0; }
    void* getAuxiliaryData() const override { return nullptr; }
};

}  // namespace impl
}  // namespace network_engine

#endif
