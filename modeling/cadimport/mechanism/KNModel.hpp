// The root of a mechanism model: four header texts, the top subsystem and the frame-id counter.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace pmi_toolkit {

class Subsystem;

class CADTOOLKIT_EXPORT KNModel : public KNBase {
public:
    KNModel(const std::string& createdUsing, const std::string& createdFrom,
            const std::string& createdOn, const std::string& createdBy,
            const std::string& name, boost::shared_ptr<Subsystem> topSubsystem);
    ~KNModel() override;

    boost::shared_ptr<Subsystem> getTopSubsystem() const { return topSubsystem; }
    // Pre-increments the counter: a new model hands out 0, 1, 2, ...; a model read from a
    // file continues above the largest frame id read.
    int getNextFrameId();

    // Writes the model as a mechanism XML file: PMIT_OK, or PMIT_ERR_XML when the file could
    // not be written (an existing file is then left as it was).
    PmitError writeToXML(const std::string& fileName) const;
    // Fills the document element of doc and returns it.
    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;

    // Reads a mechanism XML file; *error becomes PMIT_OK, or PMIT_ERR_XML with an empty
    // result. Never throws.
    static boost::shared_ptr<KNModel> readFromXML(PmitError* error, const std::string& fileName);
    static boost::shared_ptr<KNModel> readFromXMLElement(xercesc::DOMElement* root,
                                                         ReadHelper& helper);

    std::string createdUsing;
    std::string createdFrom;
    std::string createdOn;
    std::string createdBy;
    boost::shared_ptr<Subsystem> topSubsystem;
    int32_t nextFrameId;  // the last id handed out; -1 for a new model
};

}  // namespace pmi_toolkit
