#include "netkernel/foundation/Base.hpp"

namespace network_engine {

ClientData::~ClientData() = default;

AuxilliaryData::~AuxilliaryData() = default;

void AuxilliaryData::destroy(AuxilliaryData* data) { delete data; }

Base::Base(Context const& context) : fContext(&context), fClientData(nullptr) {}

Base::~Base() {
    delete fClientData;
    for (AuxilliaryData* data : fAuxilliaryData) AuxilliaryData::destroy(data);
}

void Base::attachClientData(ClientData* data) const {
    // Deleting the attached data and then keeping the same pointer would leave it dangling.
    if (!data || data == fClientData) return;
    delete fClientData;
    fClientData = data;
}

void Base::attachGenericAuxilliaryData(AuxilliaryData* data) { fAuxilliaryData.push_back(data); }

void Base::destroy(Base* object) { delete object; }

}  // namespace network_engine
