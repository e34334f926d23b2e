// Mechanism XML files as the CAD toolkit reads them. A model that reads is written out and must
// read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.hpp"
#include "cadimport/mechanism/KNModel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pmi_toolkit::KNModel;
    pmfuzz::TempFile file(data, size, "mechanism.xml");
    PmitError error = PMIT_OK;
    const boost::shared_ptr<KNModel> model = KNModel::readFromXML(&error, file.path());
    if (!model) return 0;
    const std::string copy = pmfuzz::scratchDir() + "/written.xml";
    if (model->writeToXML(copy) == PMIT_OK && !KNModel::readFromXML(&error, copy)) std::abort();
    std::remove(copy.c_str());
    return 0;
}
