/*
 * Gives each joint location on a ground its own frame. The first joint claims the ground's own
 * frame and moves it; later joints share a frame at exactly their position or get a new one.
 */
#include "cadimport/mechanism/Ground.hpp"

#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/KNModel.hpp"

#include <algorithm>

namespace pmi_toolkit {

Ground::Ground(const std::string& n, boost::shared_ptr<Frame> f)
    : KNBase(n), frame(f), framePlaced(false) {
    if (frame && frame->getName().empty())
        frame->setAutoName(0);
}

Ground::~Ground() = default;

void Ground::addPointFrame(boost::shared_ptr<Frame> point) {
    pointFrames.push_back(point);
    // The size is read after the append, so the first extra point gets 1 and becomes CS2, leaving
    // CS1 to the own frame.
    if (point && point->getName().empty())
        point->setAutoName(pointFrames.size());
}

boost::shared_ptr<Frame> Ground::frameAt(const double* position) const {
    if (frame && !framePlaced)
        return frame;
    // The comparison is exact, without tolerance: 1.0 and 1.0000001 are two ground points.
    auto at = [position](const boost::shared_ptr<Frame>& f) {
        return f && std::equal(position, position + 3, f->getPosition());
    };
    if (at(frame))
        return frame;
    auto found = std::find_if(pointFrames.begin(), pointFrames.end(), at);
    return found == pointFrames.end() ? boost::shared_ptr<Frame>() : *found;
}

bool Ground::hasFrameAt(const double* position) const {
    return static_cast<bool>(frameAt(position));
}

boost::shared_ptr<Frame> Ground::takeFrameAt(const double* position,
                                             const boost::shared_ptr<KNModel>& model) {
    boost::shared_ptr<Frame> point = frameAt(position);
    if (!point) {
        // The model is used only here, which is why callers may leave it empty when hasFrameAt
        // holds.
        point.reset(new Frame("", model->getNextFrameId(), frame->getPosition(),
                              frame->getPositionUnits(), frame->getPosRefFrame(),
                              frame->getOrientation(), frame->getOrientationUnits(),
                              frame->getOrientationType(), frame->getOrientationRefFrame()));
        addPointFrame(point);
    }
    // From now on the own frame matches by position only, so a later joint elsewhere cannot move
    // it.
    if (point == frame)
        framePlaced = true;
    point->setPosition(position);
    return point;
}

}  // namespace pmi_toolkit
