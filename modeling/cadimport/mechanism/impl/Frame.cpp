/*
 * Fills coordinate frames from plain arrays, builds their automatic names and lets a reference
 * borrow its frame's name. The arrays are copied, so a frame keeps no pointer to caller memory.
 */
#include "cadimport/mechanism/Frame.hpp"

#include <algorithm>
#include <cstdio>

namespace pmi_toolkit {

// The position must hold three values and the orientation nine, whatever the rotation type says.
Frame::Frame(const std::string& n, int frameId, const double* pos, PmitLengthUnit positionUnit,
             const std::string& positionRefFrame, const double* orient,
             PmitAngleUnit orientationUnit, PmitRotType rotationType,
             const std::string& orientationRefFrame)
    : KNBase(n), id(frameId), positionUnits(positionUnit),
      positionReferenceFrame(positionRefFrame), orientationUnits(orientationUnit),
      orientationType(rotationType), orientationReferenceFrame(orientationRefFrame) {
    std::copy(pos, pos + 3, position);
    std::copy(orient, orient + 9, orientation);
}

Frame::Frame(const std::string& n, int frameId, PmitLengthUnit positionUnit)
    : KNBase(n), id(frameId), position{0, 0, 0}, positionUnits(positionUnit),
      positionReferenceFrame("WORLD"), orientation{1, 0, 0, 0, 1, 0, 0, 0, 1},
      orientationUnits(PMIT_ANGLE_RAD), orientationType(PMIT_ROT_3X3),
      orientationReferenceFrame("WORLD") {}

Frame::~Frame() = default;

void Frame::setAutoName(unsigned long n) {
    // The sum is cut to 32 bits before it is read as signed: 0 gives CS1, while 2147483647 gives
    // CS-2147483648, whose 13 characters still fit the buffer.
    const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(n + 1));
    char text[24];
    std::snprintf(text, sizeof text, "CS%i", static_cast<int>(number));
    setName(text);
}

void Frame::setPosition(const double* values) { std::copy(values, values + 3, position); }

void Frame::setOrientation(const double* values) { std::copy(values, values + 9, orientation); }

FrameRef::FrameRef(boost::shared_ptr<Frame> f) : frame(f) {}
FrameRef::~FrameRef() = default;

// Returns a reference into this object or into the frame, so it must not outlive the one that
// supplied it.
const std::string& FrameRef::getName() const {
    if (!name.empty() || !frame)
        return name;
    return frame->getName();
}

}  // namespace pmi_toolkit
