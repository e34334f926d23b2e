/*
 * Builds bodies from caller-supplied mass data and collects their link frames, naming the unnamed
 * ones as they arrive. A BodyRef then pairs a shared body with a name and, through its longer
 * constructor, a placement.
 */
#include "cadimport/mechanism/Body.hpp"

#include "cadimport/mechanism/Frame.hpp"

#include <algorithm>

namespace pmi_toolkit {

Body::Body(const std::string& n, double m, PmitMassUnit massUnit, const double* in,
           PmitInertiaUnit inertiaUnit, double vol, PmitVolUnit volumeUnit, double area,
           PmitSAreaUnit areaUnit, const std::string& file, const pmit_vis_mat_prop* material)
    : KNBase(n), mass(m), massUnits(massUnit), inertiaUnits(inertiaUnit), volume(vol),
      volumeUnits(volumeUnit), surfaceArea(area), surfaceAreaUnits(areaUnit),
      geometryFileName(file), autoNameCounter(~0UL) {
    // The input must hold nine values; the material, by contrast, may be null.
    std::copy(in, in + 9, inertia);
    if (material)
        setMatProp(material);
}

Body::~Body() = default;

void Body::setMatProp(const pmit_vis_mat_prop* material) {
    matProp.reset(material ? new pmit_vis_mat_prop(*material) : nullptr);
}

void Body::addLink(boost::shared_ptr<Frame> frame) {
    links.push_back(frame);
    // Only unnamed frames advance the counter. It starts at ~0UL, so the first increment wraps to
    // 0: adding "Axle" and then an unnamed frame names the latter CS1, not CS2.
    if (frame && frame->getName().empty())
        frame->setAutoName(++autoNameCounter);
}

boost::shared_ptr<Frame> Body::getLinkAt(size_t index) const {
    return index < links.size() ? links[index] : boost::shared_ptr<Frame>();
}

BodyRef::BodyRef(const std::string& n, boost::shared_ptr<Body> b) : KNBase(n), body(b) {}

BodyRef::BodyRef(const std::string& n, boost::shared_ptr<Body> b, const double* rotation,
                 const double* position, double scale)
    : KNBase(n), Transform(rotation, position, scale), body(b) {}

BodyRef::~BodyRef() = default;

}  // namespace pmi_toolkit
