// A rigid body of the mechanism model and its placed use inside a subsystem.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/cad/Transform.hpp"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pmi_toolkit {

class Frame;

class CADTOOLKIT_EXPORT Body : public KNBase {
public:
    // inertia: nine values kept in the order given; material may be null.
    Body(const std::string& name, double mass, PmitMassUnit massUnit, const double* inertia,
         PmitInertiaUnit inertiaUnit, double volume, PmitVolUnit volumeUnit,
         double surfaceArea, PmitSAreaUnit surfaceAreaUnit, const std::string& geometryFileName,
         const pmit_vis_mat_prop* material);
    ~Body() override;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    // Replaces the owned copy; null leaves the body without material.
    void setMatProp(const pmit_vis_mat_prop* material);
    const pmit_vis_mat_prop* getMatProp() const { return matProp.get(); }

    // Appends the frame (shared); an unnamed frame gets the body's next automatic name
    // CS1, CS2, ... counted over this body's unnamed frames only.
    void addLink(boost::shared_ptr<Frame> frame);
    boost::shared_ptr<Frame> getLinkAt(size_t index) const;
    size_t getLinkCount() const { return links.size(); }

    double getMass() const { return mass; }
    PmitMassUnit getMassUnits() const { return massUnits; }
    const double* getInertia() const { return inertia; }
    PmitInertiaUnit getInertiaUnits() const { return inertiaUnits; }
    double getVolume() const { return volume; }
    PmitVolUnit getVolumeUnits() const { return volumeUnits; }
    double getSArea() const { return surfaceArea; }
    PmitSAreaUnit getSAreaUnits() const { return surfaceAreaUnits; }
    const std::string& getFileName() const { return geometryFileName; }
    boost::shared_ptr<Frame> getCGFrame() const { return cgFrame; }
    void setCGFrame(boost::shared_ptr<Frame> frame) { cgFrame = frame; }
    boost::shared_ptr<Frame> getOriginFrame() const { return originFrame; }
    void setOriginFrame(boost::shared_ptr<Frame> frame) { originFrame = frame; }

    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;
    static boost::shared_ptr<Body> readFromXMLElement(xercesc::DOMElement* element,
                                                      ReadHelper& helper);

    double mass;
    PmitMassUnit massUnits;
    double inertia[9];
    PmitInertiaUnit inertiaUnits;
    double volume;
    PmitVolUnit volumeUnits;
    double surfaceArea;
    PmitSAreaUnit surfaceAreaUnits;
    std::string geometryFileName;
    std::vector<boost::shared_ptr<Frame>> links;
    boost::shared_ptr<Frame> cgFrame;      // need not be among the links
    boost::shared_ptr<Frame> originFrame;  // need not be among the links
    // Automatic names handed out so far, minus one (all bits set on a new body).
    unsigned long autoNameCounter;
    std::unique_ptr<pmit_vis_mat_prop> matProp;
};

// A named, placed use of a shared body; the Transform base is the placement.
class CADTOOLKIT_EXPORT BodyRef : public KNBase, public Transform {
public:
    BodyRef(const std::string& name, boost::shared_ptr<Body> body);
    BodyRef(const std::string& name, boost::shared_ptr<Body> body, const double* rotation,
            const double* position, double scale);
    ~BodyRef() override;

    boost::shared_ptr<Body> getBody() const { return body; }

    boost::shared_ptr<Body> body;
};

}  // namespace pmi_toolkit
