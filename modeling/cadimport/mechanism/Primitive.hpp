// One elementary freedom or fixing of a joint (weld, prismatic, revolute, spherical) with a
// unit axis and the name of the frame in which the axis is expressed.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <string>

namespace pmi_toolkit {

class CADTOOLKIT_EXPORT Primitive : public KNBase {
public:
    // Empty name, axis (0, 0, 0), reference frame "WORLD".
    explicit Primitive(PmitPrimType type);
    // Named after the type's text (empty for an unknown type); axis through setAxis.
    Primitive(PmitPrimType type, const double* axis, const std::string& refFrame);
    // Named typeText, type from the text (0 when it is none of the four); axis through setAxis.
    Primitive(std::string typeText, const double* axis, const std::string& refFrame);
    ~Primitive() override;

    // Copies three values, then normalizeAxis().
    void setAxis(const double* values);
    // Divides by the length when it exceeds 1e-6; a shorter (or NaN) axis stays as stored.
    void normalizeAxis();

    PmitPrimType getType() const { return type; }
    const double* getAxis() const { return axis; }
    const std::string& getRefFrame() const { return refFrame; }
    void setRefFrame(const std::string& frame) { refFrame = frame; }

    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;
    static boost::shared_ptr<Primitive> readFromXMLElement(xercesc::DOMElement* element,
                                                           ReadHelper& helper);

    double axis[3];
    std::string refFrame;
    PmitPrimType type;
};

}  // namespace pmi_toolkit
