#include "datamgr/Base.hpp"

#include "datamgr/RuntimeEnvironment.hpp"

namespace data_manager {

// The out-of-line destructors keep each class's type information in this library.
Base::~Base() = default;
RuntimeEnvironment::~RuntimeEnvironment() = default;

}  // namespace data_manager
