// The extents walker of the camera: the volume of everything below a node, pin containers
// counted as one object each without their content, transforms applied.
#ifndef PM_VIS_PMGETCOORDINATEEXTENTSVISITOR_HPP
#define PM_VIS_PMGETCOORDINATEEXTENTSVISITOR_HPP

#include "corvex/gx.hpp"

namespace gx {

class PMGetCoordinateExtentsVisitor : public DownVisitor {
public:
    PMGetCoordinateExtentsVisitor();
    ~PMGetCoordinateExtentsVisitor() override;
    PMGetCoordinateExtentsVisitor(const PMGetCoordinateExtentsVisitor&) = delete;
    PMGetCoordinateExtentsVisitor& operator=(const PMGetCoordinateExtentsVisitor&) = delete;

    using DownVisitor::apply;
    void apply(PickableObject& node, std::size_t index) override;
    void apply(GXTransform& node, std::size_t index) override;

    const gui_objects::BoundingVolume& getVolume() const { return *fVolume; }
    bool isValid() const { return fValid; }

private:
    gui_objects::BoundingVolume* fVolume;
    bool fValid = false;
};

}  // namespace gx

#endif
