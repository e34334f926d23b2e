// A fixed node of the mechanism model. It owns one frame, its first ground point; a joint built
// at another location gets a ground point of its own, so that no joint moves another's point
// (as a block diagram has one Ground block per ground point).
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/mechanism/KNBase.hpp"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace pmi_toolkit {

class Frame;
class KNModel;

class CADTOOLKIT_EXPORT Ground : public KNBase {
public:
    // An unnamed frame is named CS1. The frame must not be empty.
    Ground(const std::string& name, boost::shared_ptr<Frame> frame);
    ~Ground() override;

    boost::shared_ptr<Frame> getFrame() const { return frame; }
    // The ground points after the own frame, in the order they were made.
    const std::vector<boost::shared_ptr<Frame>>& getPointFrames() const { return pointFrames; }
    // Appends a ground point; an unnamed frame is named after its place (CS2, CS3, ...).
    void addPointFrame(boost::shared_ptr<Frame> point);

    // Whether a joint at position finds its ground point without a new frame: the own frame
    // while no joint has placed it, or a ground point already at exactly that position.
    bool hasFrameAt(const double* position) const;
    // The ground point of a joint at position, placed there: see hasFrameAt; otherwise a new
    // point like the own frame (units, orientation, reference frames) with the model's next
    // frame id. The model may be empty only when hasFrameAt(position) holds.
    boost::shared_ptr<Frame> takeFrameAt(const double* position,
                                         const boost::shared_ptr<KNModel>& model);

    xercesc::DOMElement* writeToXMLElement(xercesc::DOMDocument* doc) const;
    static boost::shared_ptr<Ground> readFromXMLElement(xercesc::DOMElement* element,
                                                        ReadHelper& helper);

    boost::shared_ptr<Frame> frame;
    std::vector<boost::shared_ptr<Frame>> pointFrames;
    // Set once a joint has placed the own frame (or it was read from a file, where its
    // position is the one the file gives).
    bool framePlaced;

private:
    boost::shared_ptr<Frame> frameAt(const double* position) const;
};

}  // namespace pmi_toolkit
