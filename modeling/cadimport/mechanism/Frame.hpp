// A named coordinate system with an id, a position and an orientation, and a reference to one
// (the sides of a joint, the connection ports of a subsystem).
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace pmi_toolkit {

class CADTOOLKIT_EXPORT Frame : public KNBase {
public:
    // Copies three position and nine orientation values; checks nothing.
    Frame(const std::string& name, int id, const double* position, PmitLengthUnit positionUnit,
          const std::string& positionRefFrame, const double* orientation,
          PmitAngleUnit orientationUnit, PmitRotType rotationType,
          const std::string& orientationRefFrame);
    // At the origin, identity orientation ("rad", "3x3 Transform"), both reference frames
    // "WORLD".
    Frame(const std::string& name, int id, PmitLengthUnit positionUnit);
    ~Frame() override;

    // Names the frame "CS<n+1>", n + 1 taken as a signed 32-bit value.
    void setAutoName(unsigned long n);

    int getID() const { return id; }
    const double* getPosition() const { return position; }
    void setPosition(const double* values);
    PmitLengthUnit getPositionUnits() const { return positionUnits; }
    void setPositionUnits(PmitLengthUnit unit) { positionUnits = unit; }
    const std::string& getPosRefFrame() const { return positionReferenceFrame; }
    void setPosRefFrame(const std::string& frame) { positionReferenceFrame = frame; }
    const double* getOrientation() const { return orientation; }
    void setOrientation(const double* values);
    PmitAngleUnit getOrientationUnits() const { return orientationUnits; }
    void setOrientationUnits(PmitAngleUnit unit) { orientationUnits = unit; }
    PmitRotType getOrientationType() const { return orientationType; }
    void setOrientationType(PmitRotType type) { orientationType = type; }
    const std::string& getOrientationRefFrame() const { return orientationReferenceFrame; }
    void setOrientationRefFrame(const std::string& frame) { orientationReferenceFrame = frame; }

    // The full form, with a ref attribute of id + 1 unless the id is -1.
    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;
    // Reads one full frame; its caller registers it with the ReadHelper.
    static boost::shared_ptr<Frame> readFromXMLElement(xercesc::DOMElement* element,
                                                       ReadHelper& helper);

    int32_t id;  // -1: the frame has no id
    double position[3];
    PmitLengthUnit positionUnits;
    std::string positionReferenceFrame;
    double orientation[9];
    PmitAngleUnit orientationUnits;
    PmitRotType orientationType;
    std::string orientationReferenceFrame;
};

class CADTOOLKIT_EXPORT FrameRef : public KNBase {
public:
    // Empty name and node id; the frame may be empty.
    explicit FrameRef(boost::shared_ptr<Frame> frame);
    ~FrameRef() override;

    // The own name when set, else the frame's name when a frame is set, else empty.
    const std::string& getName() const override;

    boost::shared_ptr<Frame> getFrame() const { return frame; }
    void setFrame(boost::shared_ptr<Frame> value) { frame = value; }

    // The reference form: a "Frame" element with only the ref attribute (id + 1; "0" when
    // the reference holds no frame or a frame without id).
    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;

    boost::shared_ptr<Frame> frame;
};

}  // namespace pmi_toolkit
