// The mechanism file writer: one DOM element per model class, serialised with the XML
// library's pretty printer into a temporary file that replaces the target only when complete.
#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/xml/ToString.hpp"

#include "XmlSupport.hpp"

#include "corvex/ut_output_file.hpp"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace xercesc;

namespace pmi_toolkit {
namespace {

const char* const kFormatVersion = "1.0.4";
const int kInternalVersion = 1;
// Deeper nesting than this (or a subsystem that contains itself) fails the write.
const int kMaxWriteDepth = 256;

// A model that the file format cannot hold; turns the write into result 3.
struct UnwritableModel : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool intToString(std::string& out, int32_t value) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    out = stream.str();
    return static_cast<bool>(stream);
}

std::string intText(int32_t value) {
    std::string text;
    if (!intToString(text, value))
        throw UnwritableModel("integer could not be written");
    return text;
}

// The reader cannot read "nan" or "inf" back, so a model holding them is not written.
void requireFinite(const double* values, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            throw UnwritableModel("number that is not finite");
}

std::string numberText(double value) {
    requireFinite(&value, 1);
    std::string text;
    if (!s_ToString(text, value))
        throw UnwritableModel("number could not be written");
    return text;
}

std::string listText(const double* values, size_t n) {
    requireFinite(values, n);
    std::string text;
    if (!s_ToString(text, values, n))
        throw UnwritableModel("number list could not be written");
    return text;
}

// A unit the file's texts have no name for would be written as an empty text, which reads back
// as no unit: such a model is not written.
std::string unitText(const std::string& text, const char* what) {
    if (text.empty())
        throw UnwritableModel(std::string(what) + " without a name");
    return quoted(text);
}

// The ref attribute of a frame with this id: id + 1 in wrap-around 32-bit arithmetic, so that
// the reader's ref - 1 gives the id back for every value.
int32_t refOf(int32_t id) {
    return static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
}

DOMElement* createElement(DOMDocument* doc, const std::string& tag) {
    return doc->createElement(xmlsupport::toXml(tag).c_str());
}

DOMElement* createTextElement(DOMDocument* doc, const std::string& tag, const std::string& text) {
    DOMElement* element = createElement(doc, tag);
    element->appendChild(doc->createTextNode(xmlsupport::toXml(text).c_str()));
    return element;
}

void appendText(DOMElement* parent, DOMDocument* doc, const std::string& tag,
                const std::string& text) {
    parent->appendChild(createTextElement(doc, tag, text));
}

// A container is filled first; an empty one holds one empty text node.
void appendContainer(DOMElement* parent, DOMDocument* doc, DOMElement* container) {
    if (!container->getFirstChild())
        container->appendChild(doc->createTextNode(xmlsupport::toXml("").c_str()));
    parent->appendChild(container);
}

DOMElement* writeMatPropElement(DOMDocument* doc, const pmit_vis_mat_prop* material) {
    if (!material)
        return nullptr;
    DOMElement* element = createElement(doc, "MaterialProp");
    appendText(element, doc, "color", listText(material->color, 3));
    appendText(element, doc, "ambient", numberText(material->ambient));
    appendText(element, doc, "diffuse", numberText(material->diffuse));
    appendText(element, doc, "specular", numberText(material->specular));
    appendText(element, doc, "shininess", numberText(material->shininess));
    appendText(element, doc, "transparency", numberText(material->transparency));
    appendText(element, doc, "emission", numberText(material->emission));
    return element;
}

// A side without a frame reference is written like a reference to a frame without id, which
// reads back as a side without a frame.
DOMElement* writeJointSideElement(DOMDocument* doc, const boost::shared_ptr<FrameRef>& side) {
    DOMElement* element = createElement(doc, "JointSide");
    appendText(element, doc, "name", quoted(""));
    DOMElement* connection = createElement(doc, "connection");
    connection->appendChild(side ? side->writeToXMLElement(doc) : FrameRef(boost::shared_ptr<Frame>())
                                                                        .writeToXMLElement(doc));
    element->appendChild(connection);
    return element;
}

bool writeNodeToTarget(DOMNode* node, XMLFormatTarget* target) {
    DOMLSSerializer* serializer = nullptr;
    DOMLSOutput* output = nullptr;
    bool written = false;
    try {
        DOMImplementation* impl = xmlsupport::lsImplementation();
        serializer = impl->createLSSerializer(XMLPlatformUtils::fgMemoryManager);
        DOMConfiguration* config = serializer->getDomConfig();
        if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
            config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        // Without this the pretty printer puts a blank line around every child of the
        // document element; the file keeps one element per line at every level.
        if (config->canSetParameter(XMLUni::fgDOMWRTXercesPrettyPrint, false))
            config->setParameter(XMLUni::fgDOMWRTXercesPrettyPrint, false);
        output = impl->createLSOutput(XMLPlatformUtils::fgMemoryManager);
        output->setByteStream(target);
        written = serializer->write(node, output);
    } catch (...) {
        written = false;
    }
    if (output)
        output->release();
    if (serializer)
        serializer->release();
    return written;
}

// Serialises the document in memory and writes it into a new file beside fileName, which
// replaces fileName only when every byte was written, so a failure keeps the old file.
bool writeDocumentToFile(DOMDocument* doc, const std::string& fileName) {
    MemBufFormatTarget target;
    try {
        if (!writeNodeToTarget(doc, &target))
            return false;
    } catch (...) {
        return false;
    }
    utio::OutputFile file(fileName);
    return file.write(target.getRawBuffer(), target.getLen()) && file.commit();
}

struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) {
        if (++depth > kMaxWriteDepth) {
            --depth;
            throw UnwritableModel("subsystems nested too deeply");
        }
    }
    ~DepthGuard() { --depth; }
    int& depth;
};
int writeDepth = 0;

}  // namespace

PmitError KNModel::writeToXML(const std::string& fileName) const {
    PmitError result = PMIT_ERR_XML;
    DOMDocument* doc = nullptr;
    try {
        xmlsupport::ensureXmlLibraries();
        DOMImplementation* impl = xmlsupport::lsImplementation();
        doc = impl->createDocument(nullptr, xmlsupport::toXml("TorvanicXMLFile").c_str(), nullptr);
        if (writeToXMLElement(doc) && writeDocumentToFile(doc, fileName))
            result = PMIT_OK;
    } catch (...) {
        result = PMIT_ERR_XML;
    }
    if (doc)
        doc->release();
    return result;
}

DOMElement* KNModel::writeToXMLElement(DOMDocument* doc) const {
    DOMElement* root = doc->getDocumentElement();
    if (!root)
        return nullptr;
    appendText(root, doc, "formatVersion", quoted(kFormatVersion));
    appendText(root, doc, "internalVersion", intText(kInternalVersion));
    appendText(root, doc, "createdUsing", quoted(createdUsing));
    appendText(root, doc, "createdFrom", quoted(createdFrom));
    appendText(root, doc, "createdOn", quoted(createdOn));
    appendText(root, doc, "createdBy", quoted(createdBy));
    appendText(root, doc, "name", quoted(name));
    DOMElement* kinetra = createElement(doc, "Kinetra");
    appendText(kinetra, doc, "name", quoted(name));
    appendText(kinetra, doc, "nodeID", quoted(nodeID));
    if (topSubsystem)
        topSubsystem->writeIntoXMLElement(kinetra, doc);
    else
        Subsystem("").writeIntoXMLElement(kinetra, doc);
    root->appendChild(kinetra);
    return root;
}

DOMElement* Subsystem::writeToXMLElement(DOMDocument* doc) const {
    DepthGuard guard(writeDepth);
    DOMElement* element = createElement(doc, "Subsystem");
    appendText(element, doc, "name", quoted(name));
    appendText(element, doc, "nodeID", quoted(nodeID));
    appendText(element, doc, "status", quoted(""));
    writeIntoXMLElement(element, doc);
    return element;
}

void Subsystem::writeIntoXMLElement(DOMElement* parent, DOMDocument* doc) const {
    DOMElement* bodiesElement = createElement(doc, "bodies");
    for (const auto& ref : bodies)
        if (ref && ref->getBody())
            bodiesElement->appendChild(ref->getBody()->writeToXMLElement(doc));
    appendContainer(parent, doc, bodiesElement);

    DOMElement* jointsElement = createElement(doc, "joints");
    for (const auto& joint : joints)
        if (joint)
            jointsElement->appendChild(joint->writeToXMLElement(doc));
    appendContainer(parent, doc, jointsElement);

    DOMElement* groundsElement = createElement(doc, "grounds");
    for (const auto& ground : grounds)
        if (ground)
            groundsElement->appendChild(ground->writeToXMLElement(doc));
    appendContainer(parent, doc, groundsElement);

    DOMElement* subsystemsElement = createElement(doc, "subsystems");
    for (const auto& ref : subsystems)
        if (ref && ref->getSubsystem())
            subsystemsElement->appendChild(ref->getSubsystem()->writeToXMLElement(doc));
    appendContainer(parent, doc, subsystemsElement);

    appendContainer(parent, doc, createElement(doc, "connectionPorts"));
    appendText(parent, doc, "id", "0");
}

DOMElement* Body::writeToXMLElement(DOMDocument* doc) const {
    DOMElement* element = createElement(doc, "Body");
    appendText(element, doc, "name", quoted(name));
    appendText(element, doc, "nodeID", quoted(nodeID));
    appendText(element, doc, "status", quoted(""));
    appendText(element, doc, "mass", numberText(mass));
    appendText(element, doc, "massUnits",
               unitText(util::fromMassUnitToStr(massUnits), "mass unit"));
    appendText(element, doc, "inertia", listText(inertia, 9));
    appendText(element, doc, "inertiaUnits",
               unitText(util::fromInertiaUnitToStr(inertiaUnits), "inertia unit"));
    appendText(element, doc, "volume", numberText(volume));
    appendText(element, doc, "volumeUnits",
               unitText(util::fromVolUnitToStr(volumeUnits), "volume unit"));
    appendText(element, doc, "surfaceArea", numberText(surfaceArea));
    appendText(element, doc, "surfaceAreaUnits",
               unitText(util::fromSAreaUnitToStr(surfaceAreaUnits), "area unit"));
    DOMElement* framesElement = createElement(doc, "frames");
    for (const auto& frame : links)
        if (frame) framesElement->appendChild(frame->writeToXMLElement(doc));
    appendContainer(element, doc, framesElement);
    appendText(element, doc, "geometryFileName", quoted(geometryFileName));
    if (DOMElement* material = writeMatPropElement(doc, matProp.get()))
        element->appendChild(material);
    return element;
}

DOMElement* Frame::writeToXMLElement(DOMDocument* doc) const {
    DOMElement* element = createElement(doc, "Frame");
    if (id != -1)
        element->setAttribute(xmlsupport::toXml("ref").c_str(),
                              xmlsupport::toXml(intText(refOf(id))).c_str());
    appendText(element, doc, "name", quoted(name));
    appendText(element, doc, "nodeID", quoted(nodeID));
    appendText(element, doc, "position", listText(position, 3));
    appendText(element, doc, "positionOrigin", quoted(positionReferenceFrame));
    appendText(element, doc, "positionReferenceFrame", quoted(positionReferenceFrame));
    appendText(element, doc, "positionUnits",
               unitText(util::fromLengthUnitToStr(positionUnits), "length unit"));
    appendText(element, doc, "orientation", listText(orientation, 9));
    appendText(element, doc, "orientationType", quoted(util::fromRotTypeToStr(orientationType)));
    appendText(element, doc, "orientationUnits",
               unitText(util::fromAngleUnitToStr(orientationUnits), "angle unit"));
    appendText(element, doc, "orientationReferenceFrame", quoted(orientationReferenceFrame));
    return element;
}

DOMElement* FrameRef::writeToXMLElement(DOMDocument* doc) const {
    DOMElement* element = createElement(doc, "Frame");
    const int32_t ref = frame ? refOf(frame->getID()) : 0;
    element->setAttribute(xmlsupport::toXml("ref").c_str(), xmlsupport::toXml(intText(ref)).c_str());
    element->appendChild(doc->createTextNode(xmlsupport::toXml("").c_str()));
    return element;
}

DOMElement* Ground::writeToXMLElement(DOMDocument* doc) const {
    // The reader cannot build a ground without its frame, so such a model is not written.
    if (!frame)
        throw UnwritableModel("ground without frame: " + name);
    DOMElement* element = createElement(doc, "Ground");
    appendText(element, doc, "name", quoted(name));
    appendText(element, doc, "nodeID", quoted(nodeID));
    appendText(element, doc, "status", quoted(""));
    // Further ground points follow the own frame; readers that take only the first Frame
    // still read the ground itself.
    DOMElement* frameElement = createElement(doc, "frame");
    frameElement->appendChild(frame->writeToXMLElement(doc));
    for (const auto& point : pointFrames)
        if (point)
            frameElement->appendChild(point->writeToXMLElement(doc));
    element->appendChild(frameElement);
    return element;
}

DOMElement* Joint::writeToXMLElement(DOMDocument* doc) const {
    // A type without a text (none, or a value set unchecked) is written as the plain joint
    // its primitives describe, so that it neither fails the write nor is skipped on reading.
    std::string tag = getTypeName();
    if (tag.empty())
        tag = util::fromJointTypeToStr(PMIT_JOINT_SIMPLE);
    DOMElement* element = createElement(doc, tag);
    appendText(element, doc, "name", quoted(name));
    appendText(element, doc, "nodeID", quoted(nodeID));
    appendText(element, doc, "status", quoted(status));
    DOMElement* baseElement = createElement(doc, "base");
    baseElement->appendChild(writeJointSideElement(doc, base));
    element->appendChild(baseElement);
    DOMElement* followerElement = createElement(doc, "follower");
    followerElement->appendChild(writeJointSideElement(doc, follower));
    element->appendChild(followerElement);
    DOMElement* primitivesElement = createElement(doc, "primitives");
    for (const auto& primitive : primitives)
        if (primitive)
            primitivesElement->appendChild(primitive->writeToXMLElement(doc));
    appendContainer(element, doc, primitivesElement);
    return element;
}

DOMElement* Primitive::writeToXMLElement(DOMDocument* doc) const {
    // The file keeps a primitive's kind only in its name; a known kind that the name does not
    // spell is written under the kind's text so that it survives the read.
    std::string fileName = name;
    const std::string typeText = util::fromPrimTypeToStr(type);
    if (!typeText.empty() && util::fromStrToPrimType(name) != type)
        fileName = typeText;
    DOMElement* element = createElement(doc, "Primitive");
    appendText(element, doc, "name", quoted(fileName));
    appendText(element, doc, "nodeID", quoted(nodeID));
    appendText(element, doc, "referenceFrame", quoted(refFrame));
    appendText(element, doc, "axis", listText(axis, 3));
    return element;
}

}  // namespace pmi_toolkit
