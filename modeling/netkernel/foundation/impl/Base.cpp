#include "netkernel/foundation/Base.hpp"

namespace network_engine {

ClientData::~ClientData() = default;

AuxilliaryData::~AuxilliaryData() = default;

void AuxilliaryData::destroy(AuxilliaryData* data) { delete data; }

Base::Base(Context const& context)
    : fContext(&context), fClientData(nullptr), fAuxilliaryData(nullptr) {}

Base::~Base() {
    delete fClientData;
    // The chain holds the latest first: turned round, it gives the attachment order.
    AuxilliaryData* first = nullptr;
    while (AuxilliaryData* data = fAuxilliaryData) {
        fAuxilliaryData = data->fNext;
        data->fNext = first;
        first = data;
    }
    while (AuxilliaryData* data = first) {
        first = data->fNext;
        AuxilliaryData::destroy(data);
    }
}

void Base::attachClientData(ClientData* data) const {
    // Deleting the attached data and then keeping the same pointer would leave it dangling.
    if (!data || data == fClientData) return;
    delete fClientData;
    fClientData = data;
}

void Base::attachGenericAuxilliaryData(AuxilliaryData* data) {
    if (!data) return;
    data->fNext = fAuxilliaryData;
    fAuxilliaryData = data;
}

void Base::destroy(Base* object) { delete object; }

}  // namespace network_engine
