// State and helpers of one read of a mechanism XML file. Exposed for the element readers of the
// mechanism classes; callers outside the toolkit use KNModel::readFromXML.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/mechanism/XmlForward.hpp"

#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/owner_less.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pmi_toolkit {

class Frame;
class FrameRef;
class KNModel;

struct CADTOOLKIT_EXPORT ReadHelper {
    // Subsystem elements nested deeper than this end the read instead of the stack.
    static const int kMaxSubsystemDepth = 256;

    std::string formatVersion;
    int32_t internalVersion = 0;
    // Full frames by id (a frame's ref attribute minus one, -1 when it carries none); a later
    // frame with the same id replaces the earlier one. Frames without id are never looked up.
    std::map<int32_t, boost::shared_ptr<Frame>> frames;
    // Joint sides waiting to be bound, with the frame id that they name.
    std::map<boost::shared_ptr<FrameRef>, int32_t, boost::owner_less<boost::shared_ptr<FrameRef>>>
        pendingRefs;
    // Current depth of nested Subsystem elements.
    int subsystemDepth = 0;
    // Largest frame id read so far; the model's frame counter continues above it.
    int32_t largestFrameId = -1;

    // Registers a full frame read from the file under its id.
    void registerFrame(const boost::shared_ptr<Frame>& frame);
};

// Parses the file (never a URI, never an external entity or DTD), reads the model and
// resolves the frame references. On a failure writes a message and returns an empty pointer.
CADTOOLKIT_EXPORT boost::shared_ptr<KNModel> readModelDocument(const std::string& fileName,
                                                               std::string& message);

// The first child element with that exact name, or null.
CADTOOLKIT_EXPORT xercesc::DOMElement* getChildElement(xercesc::DOMElement* parent,
                                                       const std::string& name);
// Appends every child element with that name, in document order.
CADTOOLKIT_EXPORT void getChildElements(std::vector<xercesc::DOMElement*>& out,
                                        xercesc::DOMElement* parent, const std::string& name);
CADTOOLKIT_EXPORT void collectChildElements(std::vector<xercesc::DOMElement*>& out,
                                            xercesc::DOMElement* parent, const std::string& name,
                                            bool firstOnly);
// The text of the named child with one pair of enclosing double quotes removed; empty when
// the child is missing or holds no character data.
CADTOOLKIT_EXPORT std::string getChildText(xercesc::DOMElement* parent, const std::string& name);
// The value of an attribute (empty when absent), as it stands.
CADTOOLKIT_EXPORT std::string getAttributeText(xercesc::DOMElement* element,
                                               const std::string& name);

// Formatted-stream number reading in the classic locale: leading blanks skipped, trailing
// text ignored; false when no number can be read.
CADTOOLKIT_EXPORT bool textToDouble(double& out, const std::string& text);
// Read as a 64-bit value, low 32 bits kept; out is written only on success.
CADTOOLKIT_EXPORT bool textToInt(int32_t& out, const std::string& text);
// Exactly n comma-separated numbers; anything after the n-th is ignored.
CADTOOLKIT_EXPORT bool textToDoubles(double* out, size_t n, const std::string& text);

// Reads side > JointSide > connection > Frame and queues a frame-less reference for binding;
// throws a message when the side has no such Frame element.
CADTOOLKIT_EXPORT boost::shared_ptr<FrameRef> readJointSide(xercesc::DOMElement* side,
                                                            ReadHelper& helper);
// The body's MaterialProp as a new record, or null when the body has none.
CADTOOLKIT_EXPORT std::unique_ptr<pmit_vis_mat_prop> readMaterialProp(xercesc::DOMElement* body);
// Binds every queued joint side to the frame registered under the id that it names.
CADTOOLKIT_EXPORT void resolveFrameRefs(ReadHelper& helper);

}  // namespace pmi_toolkit
