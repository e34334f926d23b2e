// A fixed node of the mechanism model that owns one frame.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/xml/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <string>

namespace pmi_toolkit {

class Frame;

class CADTOOLKIT_EXPORT Ground : public KNBase {
public:
    // An unnamed frame is named CS1. The frame must not be empty.
    Ground(const std::string& name, boost::shared_ptr<Frame> frame);
    ~Ground() override;

    boost::shared_ptr<Frame> getFrame() const { return frame; }

    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;
    static boost::shared_ptr<Ground> readFromXMLElement(xercesc::DOMElement* element,
                                                        ReadHelper& helper);

    boost::shared_ptr<Frame> frame;
};

}  // namespace pmi_toolkit
