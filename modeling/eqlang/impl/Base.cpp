/*
 * Gives every Base object ownership of the data attached to it: one replaceable client datum and a
 * list of auxiliary data created on first use, all freed by the destructor.
 */
#include "eqlang/Base.hpp"

namespace equation_language {

GenericAuxiliaryData::~GenericAuxiliaryData() = default;

void GenericAuxiliaryData::destroy(GenericAuxiliaryData* data) { delete data; }

Base::~Base() {
    if (fAuxiliaryData != nullptr) {
        for (GenericAuxiliaryData* data : *fAuxiliaryData) GenericAuxiliaryData::destroy(data);
        delete fAuxiliaryData;
    }
    delete fClientData;
}

void Base::attachGenericClientData(GenericAuxiliaryData* data) const {
    // Attaching the datum already held must do nothing; deleting it first would leave fClientData
    // dangling.
    if (data == fClientData) return;
    delete fClientData;
    fClientData = data;
}

void Base::attachGenericAuxiliaryData(GenericAuxiliaryData* data) {
    if (data == nullptr) return;
    if (fAuxiliaryData == nullptr) fAuxiliaryData = new pmu::vector<GenericAuxiliaryData*>();
    fAuxiliaryData->push_back(data);
}

}  // namespace equation_language
