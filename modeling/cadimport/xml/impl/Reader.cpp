// The mechanism file reader. The file is parsed as a local file with every external resource
// refused and any document type rejected, so a hostile file can neither pull in other files
// or network resources nor blow up through entity expansion; then the DOM tree is walked.
#include "cadimport/cad/EnumText.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Primitive.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/xml/ReadHelper.hpp"

#include "XmlSupport.hpp"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <locale>
#include <sstream>
#include <sys/stat.h>

using namespace xercesc;

namespace pmi_toolkit {
namespace {

using xmlsupport::fromXml;
using xmlsupport::toXml;

// The first error the parser reports, with its position; the parse stops there.
class ErrorCollector : public DOMErrorHandler {
public:
    // Returning true lets the parse go on after a warning. Returning false on an error or a fatal
    // error tells the parser to stop.
    bool handleError(const DOMError& error) override {
        if (error.getSeverity() == DOMError::DOM_SEVERITY_WARNING)
            return true;
        // A later report never overwrites the first, so failed and message always describe the
        // same error. readModelDocument tests failed once the parse has ended.
        if (!failed) {
            failed = true;
            std::ostringstream text;
            text.imbue(std::locale::classic());
            const DOMLocator* where = error.getLocation();
            // A location without a line number gives the bare message, with no position in front
            // of it.
            if (where && where->getLineNumber() > 0)
                text << "line " << where->getLineNumber() << ", column "
                     << where->getColumnNumber() << ": ";
            text << fromXml(error.getMessage());
            message = text.str();
        }
        return false;
    }
    bool failed = false;
    std::string message;
};

// Every external entity, DTD or schema that the parser asks for is answered with an empty
// document and remembered, and the read then fails.
class RefuseResources : public DOMLSResourceResolver {
public:
    // Under the DOM Load and Save rules a null answer would leave the lookup to the parser, so an
    // empty input is handed back instead. The parser takes over the returned object, and the
    // wrapper owns the buffer source inside it.
    DOMLSInput* resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh* systemId,
                                const XMLCh*) override {
        refused = true;
        // The source points at this byte without copying or owning it, and the parser reads it
        // after this call has returned, so it has static lifetime. The length passed with it is 0,
        // so the byte itself is never read.
        static const XMLByte nothing[1] = {0};
        return new Wrapper4InputSource(
            new MemBufInputSource(nothing, 0, systemId ? systemId : XMLUni::fgZeroLenString));
    }
    bool refused = false;
};

// setParameter throws for a setting the library does not support. Asking first turns that into a
// silent skip, so after this call a setting is not guaranteed to be in force.
void setIfPossible(DOMConfiguration* config, const XMLCh* name, bool value) {
    if (config->canSetParameter(name, value))
        config->setParameter(name, value);
}

// The pointer form for handlers and managers. The configuration stores the bare address, so the
// object behind it must live until the parser is released.
void setIfPossible(DOMConfiguration* config, const XMLCh* name, const void* value) {
    if (config->canSetParameter(name, value))
        config->setParameter(name, value);
}

// The full node name is compared because, with namespace processing switched off, the DOM has no
// separate local name. A prefix in the file would therefore count as part of the name.
bool hasName(const DOMNode* node, const std::basic_string<XMLCh>& name) {
    return XMLString::equals(node->getNodeName(), name.c_str());
}

// Null gives false, which lets getChildText use this test as its whole loop condition.
bool isText(const DOMNode* node) {
    return node && (node->getNodeType() == DOMNode::TEXT_NODE ||
                    node->getNodeType() == DOMNode::CDATA_SECTION_NODE);
}

// Frame ids are stored in the file as id + 1; wrap-around 32-bit arithmetic makes the
// mapping exact for every value.
int32_t idOfRef(int32_t ref) { return static_cast<int32_t>(static_cast<uint32_t>(ref) - 1u); }

// Ends the read instead of the stack when Subsystem elements nest without bound.
struct NestingGuard {
    // The depth is kept in the shared helper, so it counts the Subsystem::readFromXMLElement calls
    // that are open at the same time, not the subsystems in the file. Siblings do not add up.
    explicit NestingGuard(ReadHelper& h) : helper(h) {
        if (++helper.subsystemDepth > ReadHelper::kMaxSubsystemDepth) {
            // A destructor does not run for an object whose constructor throws, so the increment
            // has to be taken back by hand here.
            --helper.subsystemDepth;
            throw std::string("Subsystems are nested too deeply.");
        }
    }
    ~NestingGuard() { --helper.subsystemDepth; }
    ReadHelper& helper;
};

}  // namespace

// Makes a frame findable for resolveFrameRefs. With two frames of the same id the later one wins.
// The largest id is tracked as well, because readModelDocument uses it to set the model's id
// counter.
void ReadHelper::registerFrame(const boost::shared_ptr<Frame>& frame) {
    frames[frame->getID()] = frame;
    largestFrameId = std::max(largestFrameId, static_cast<int32_t>(frame->getID()));
}

// Looks at direct children only, not at deeper descendants. Matches are appended and out is not
// cleared, so a caller that reuses a vector must empty it first.
void collectChildElements(std::vector<DOMElement*>& out, DOMElement* parent,
                          const std::string& name, bool firstOnly) {
    // Accepting a null parent lets callers chain lookups through optional containers and test only
    // the final result.
    if (!parent)
        return;
    // Converted once before the loop, since each conversion builds a new string.
    const std::basic_string<XMLCh> wanted = toXml(name);
    for (DOMElement* child = parent->getFirstElementChild(); child;
         child = child->getNextElementSibling()) {
        if (hasName(child, wanted)) {
            out.push_back(child);
            if (firstOnly)
                return;
        }
    }
}

// Gives the first match in document order, or null when the parent is null or has no such child.
DOMElement* getChildElement(DOMElement* parent, const std::string& name) {
    std::vector<DOMElement*> found;
    collectChildElements(found, parent, name, true);
    return found.empty() ? nullptr : found.front();
}

void getChildElements(std::vector<DOMElement*>& out, DOMElement* parent,
                      const std::string& name) {
    collectChildElements(out, parent, name, false);
}

// A missing element and an empty one both give an empty text, so callers that need a value find
// out when the number parse fails. The writer puts strings in quotes and numbers without them;
// both come out bare.
std::string getChildText(DOMElement* parent, const std::string& name) {
    DOMElement* element = getChildElement(parent, name);
    if (!element)
        return std::string();
    std::string text;
    // Plain text and CDATA sections are separate nodes, so their contents are joined. The first
    // node of another kind ends the value.
    for (DOMNode* node = element->getFirstChild(); isText(node); node = node->getNextSibling())
        text += fromXml(node->getNodeValue());
    // Only one outer pair is removed: a text of two quotes becomes empty and quotes further inside
    // stay. The size test keeps a lone quote from being taken as both ends of a pair.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// The DOM returns an empty string for an absent attribute, so callers cannot tell it from an empty
// one and treat both as not given.
std::string getAttributeText(DOMElement* element, const std::string& name) {
    if (!element)
        return std::string();
    return fromXml(element->getAttribute(toXml(name).c_str()));
}

// out changes only on success. readMaterialProp relies on this to keep a member's initial value
// when its text is missing or unreadable.
bool textToDouble(double& out, const std::string& text) {
    std::istringstream stream(text);
    // The classic locale fixes the decimal point as '.', matching the writer. A host locale with a
    // decimal comma would otherwise misread the numbers.
    stream.imbue(std::locale::classic());
    double value;
    if (!(stream >> value))
        return false;
    out = value;
    return true;
}

bool textToInt(int32_t& out, const std::string& text) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    long long value;
    if (!(stream >> value))
        return false;
    // Keeps the low 32 bits, so a reference written as an unsigned number is accepted too:
    // 4294967295 becomes -1. Going through unsigned types keeps the reduction modular instead of
    // overflowing. Text outside the 64-bit range has already failed above.
    out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
    return true;
}

// Needs n >= 1. The loop cuts off the first n - 1 items and the remainder is the last one: for
// "1,2,3" and n = 3 it stores 1 and 2, then parses "3". On failure the items already parsed stay
// in out, so out is not usable as a whole.
bool textToDoubles(double* out, size_t n, const std::string& text) {
    std::string rest = text;
    for (size_t i = 0; i + 1 < n; ++i) {
        const size_t comma = rest.find(',');
        // Too few commas, an empty first item as in ",2,3" and nothing after the comma as in "1,"
        // are all refused, so an item cannot silently go missing.
        if (comma == std::string::npos || comma == 0 || comma + 1 == rest.size())
            return false;
        if (!textToDouble(out[i], rest.substr(0, comma)))
            return false;
        rest = rest.substr(comma + 1);
    }
    return textToDouble(out[n - 1], rest);
}

std::unique_ptr<pmit_vis_mat_prop> readMaterialProp(DOMElement* body) {
    // The element is optional: a body without it gets a null material and the read goes on.
    DOMElement* element = getChildElement(body, "MaterialProp");
    if (!element)
        return nullptr;
    try {
        std::unique_ptr<pmit_vis_mat_prop> material(new pmit_vis_mat_prop());
        // Values that do not parse are not reported and stay 0.
        textToDoubles(material->color, 3, getChildText(element, "color"));
        textToDouble(material->ambient, getChildText(element, "ambient"));
        textToDouble(material->diffuse, getChildText(element, "diffuse"));
        textToDouble(material->specular, getChildText(element, "specular"));
        textToDouble(material->shininess, getChildText(element, "shininess"));
        textToDouble(material->transparency, getChildText(element, "transparency"));
        textToDouble(material->emission, getChildText(element, "emission"));
        return material;
    } catch (...) {
        // The readers report failure by throwing std::string, which readModelDocument catches and
        // turns into its message. Any other exception raised here is converted to that form.
        throw std::string("Error reading material property.");
    }
}

// Returns a FrameRef that is still empty and queues the wanted id in pendingRefs. The frame may
// not have been read yet: a subsystem's joints are read before its grounds and its inner
// subsystems, so the link is made later by resolveFrameRefs.
boost::shared_ptr<FrameRef> readJointSide(DOMElement* side, ReadHelper& helper) {
    // The path is JointSide, connection, Frame. A gap at any level ends as a null here and is
    // caught by the one test below.
    DOMElement* frameElement =
        getChildElement(getChildElement(getChildElement(side, "JointSide"), "connection"), "Frame");
    if (!frameElement)
        throw std::string("Error reading frame reference of joint side.");
    int32_t id = -1;
    const std::string ref = getAttributeText(frameElement, "ref");
    if (!ref.empty()) {
        int32_t value = 0;
        if (!textToInt(value, ref))
            throw std::string("Error reading id value for frameref.");
        // The stored number is one above the id: ref "1" means id 0, and ref "0" means id -1,
        // which the writer uses for a side without a frame. Such a side is not queued and stays
        // empty.
        id = idOfRef(value);
    }
    boost::shared_ptr<FrameRef> frameRef(new FrameRef(boost::shared_ptr<Frame>()));
    if (id != -1)
        helper.pendingRefs[frameRef] = id;
    return frameRef;
}

// Must run after the whole tree has been walked, when every frame has been registered. An id that
// no frame carries is no error; that side simply keeps no frame.
void resolveFrameRefs(ReadHelper& helper) {
    for (const auto& pending : helper.pendingRefs) {
        auto frame = helper.frames.find(pending.second);
        if (frame != helper.frames.end())
            pending.first->setFrame(frame->second);
    }
}

// Position and orientation are required; the other texts may be missing and then arrive empty at
// the unit and type conversions. The caller registers the frame and sets its parent, since its
// owner is not known here.
boost::shared_ptr<Frame> Frame::readFromXMLElement(DOMElement* element, ReadHelper&) {
    const std::string frameName = getChildText(element, "name");
    const std::string frameNodeID = getChildText(element, "nodeID");
    double pos[3];
    if (!textToDoubles(pos, 3, getChildText(element, "position")))
        throw std::string("Error reading position value for frame: ") + frameName;
    // The writer stores the same text under positionOrigin and positionReferenceFrame; only the
    // first is read back.
    const std::string posOrigin = getChildText(element, "positionOrigin");
    const std::string posUnits = getChildText(element, "positionUnits");
    double orient[9];
    if (!textToDoubles(orient, 9, getChildText(element, "orientation")))
        throw std::string("Error reading orientation value for frame : ") + frameName;
    const std::string orientType = getChildText(element, "orientationType");
    const std::string orientUnits = getChildText(element, "orientationUnits");
    const std::string orientRef = getChildText(element, "orientationReferenceFrame");
    // Stays -1 when the element has no ref attribute. The writer leaves the attribute out for
    // exactly that id, so a frame without an id survives a write and a read.
    int32_t frameId = -1;
    const std::string ref = getAttributeText(element, "ref");
    if (!ref.empty()) {
        int32_t value = 0;
        if (!textToInt(value, ref))
            throw std::string("Error reading id value for frame: ") + frameName;
        frameId = idOfRef(value);
    }
    boost::shared_ptr<Frame> frame(new Frame(frameName, frameId, pos,
                                             util::fromStrToLengthUnit(posUnits), posOrigin,
                                             orient, util::fromStrToAngleUnit(orientUnits),
                                             util::fromStrToRotType(orientType), orientRef));
    frame->setNodeID(frameNodeID);
    return frame;
}

// Mass, inertia, volume and surface area are required, and each failure names the body, which is
// why the name is read first.
boost::shared_ptr<Body> Body::readFromXMLElement(DOMElement* element, ReadHelper& helper) {
    const std::string bodyName = getChildText(element, "name");
    const std::string bodyNodeID = getChildText(element, "nodeID");
    double bodyMass = 0;
    if (!textToDouble(bodyMass, getChildText(element, "mass")))
        throw std::string("Error reading mass for body : ") + bodyName;
    const std::string massText = getChildText(element, "massUnits");
    double bodyInertia[9];
    if (!textToDoubles(bodyInertia, 9, getChildText(element, "inertia")))
        throw std::string("Error reading inertia for body : ") + bodyName;
    const std::string inertiaText = getChildText(element, "inertiaUnits");
    double bodyVolume = 0;
    if (!textToDouble(bodyVolume, getChildText(element, "volume")))
        throw std::string("Error reading volume for body : ") + bodyName;
    const std::string volumeText = getChildText(element, "volumeUnits");
    double bodyArea = 0;
    if (!textToDouble(bodyArea, getChildText(element, "surfaceArea")))
        throw std::string("Error reading surfaceArea for body : ") + bodyName;
    const std::string areaText = getChildText(element, "surfaceAreaUnits");
    const std::string file = getChildText(element, "geometryFileName");
    std::unique_ptr<pmit_vis_mat_prop> material;
    // internalVersion must already be in the helper, so readModelDocument reads it before the
    // walk. The writer puts 1 in the file, which enables the material here.
    if (helper.internalVersion > 0)
        material = readMaterialProp(element);

    // The body gets a bare pointer to the material, which is destroyed when this function returns.
    // The constructor must therefore not hold on to that pointer.
    boost::shared_ptr<Body> body(new Body(
        bodyName, bodyMass, util::fromStrToMassUnit(massText), bodyInertia,
        util::fromStrToInertiaUnit(inertiaText), bodyVolume, util::fromStrToVolUnit(volumeText),
        bodyArea, util::fromStrToSAreaUnit(areaText), file, material.get()));
    body->setNodeID(bodyNodeID);

    // Frames come after the body has been built because each one is given the body as its parent.
    // Links keep the document order.
    std::vector<DOMElement*> frameElements;
    getChildElements(frameElements, getChildElement(element, "frames"), "Frame");
    for (DOMElement* frameElement : frameElements) {
        boost::shared_ptr<Frame> frame = Frame::readFromXMLElement(frameElement, helper);
        helper.registerFrame(frame);
        frame->setParent(body);
        body->addLink(frame);
    }
    return body;
}

boost::shared_ptr<Ground> Ground::readFromXMLElement(DOMElement* element, ReadHelper& helper) {
    const std::string groundName = getChildText(element, "name");
    const std::string groundNodeID = getChildText(element, "nodeID");
    std::vector<DOMElement*> frameElements;
    // The container is spelled "frame" in lower case and its children "Frame". Names are compared
    // with case, so the two must not be mixed up.
    getChildElements(frameElements, getChildElement(element, "frame"), "Frame");
    if (frameElements.empty())
        throw std::string("Error reading frame for ground : ") + groundName;
    boost::shared_ptr<Ground> ground;
    for (DOMElement* frameElement : frameElements) {
        boost::shared_ptr<Frame> frame = Frame::readFromXMLElement(frameElement, helper);
        helper.registerFrame(frame);
        // The first frame is the ground's own and is needed to construct it; each later one
        // becomes a point frame. The writer puts them out in the same order, so that order carries
        // meaning.
        if (!ground) {
            ground.reset(new Ground(groundName, frame));
            ground->setNodeID(groundNodeID);
            // The file gives the point: a joint built later elsewhere gets a point of its own.
            ground->framePlaced = true;
        } else {
            ground->addPointFrame(frame);
        }
        frame->setParent(ground);
    }
    return ground;
}

// Only the axis is required. The kind has no element of its own: the writer makes sure that the
// name spells it.
boost::shared_ptr<Primitive> Primitive::readFromXMLElement(DOMElement* element, ReadHelper&) {
    const std::string primitiveName = getChildText(element, "name");
    const std::string refFrameName = getChildText(element, "referenceFrame");
    double values[3];
    if (!textToDoubles(values, 3, getChildText(element, "axis")))
        throw std::string("Error reading axis for primitive : ") + primitiveName;
    boost::shared_ptr<Primitive> primitive(new Primitive(primitiveName, values, refFrameName));
    primitive->setNodeID(getChildText(element, "nodeID"));
    return primitive;
}

// The joint kind is not read here. It is the element's tag name, which
// Subsystem::readFromXMLElement has already decoded and sets on the returned joint. Both sides
// must have a Frame element, even if its ref means no frame.
boost::shared_ptr<Joint> Joint::readFromXMLElement(DOMElement* element, ReadHelper& helper) {
    const std::string jointName = getChildText(element, "name");
    const std::string jointStatus = getChildText(element, "status");
    const std::string jointNodeID = getChildText(element, "nodeID");
    boost::shared_ptr<FrameRef> baseSide = readJointSide(getChildElement(element, "base"), helper);
    boost::shared_ptr<FrameRef> followerSide =
        readJointSide(getChildElement(element, "follower"), helper);
    boost::shared_ptr<Joint> joint(new Joint(jointName, baseSide, followerSide, ""));
    joint->setStatus(jointStatus);
    joint->setNodeID(jointNodeID);
    std::vector<DOMElement*> primitiveElements;
    getChildElements(primitiveElements, getChildElement(element, "primitives"), "Primitive");
    for (DOMElement* primitiveElement : primitiveElements) {
        boost::shared_ptr<Primitive> primitive =
            Primitive::readFromXMLElement(primitiveElement, helper);
        primitive->setParent(joint);
        joint->addPrimitive(primitive);
    }
    return joint;
}

// Serves the Subsystem elements as well as the Kinetra element of the newer layout, since both
// hold the same containers. A missing container counts as empty. Parents are set here, after each
// child has been fully read.
boost::shared_ptr<Subsystem> Subsystem::readFromXMLElement(DOMElement* element,
                                                           ReadHelper& helper) {
    // Comes first so that the limit is checked before any work is done, and so that the level is
    // given back on return and on an exception alike.
    NestingGuard guard(helper);
    boost::shared_ptr<Subsystem> subsystem(new Subsystem(getChildText(element, "name")));
    subsystem->setNodeID(getChildText(element, "nodeID"));

    std::vector<DOMElement*> children;
    getChildElements(children, getChildElement(element, "bodies"), "Body");
    for (DOMElement* child : children) {
        boost::shared_ptr<Body> body = Body::readFromXMLElement(child, helper);
        boost::shared_ptr<BodyRef> ref(new BodyRef(body->getName(), body));
        body->setParent(subsystem);
        subsystem->addBodyRef(ref);
    }

    // Every joint kind with a text is read, in document order, so that no kind written by
    // the writer is dropped.
    if (DOMElement* jointsElement = getChildElement(element, "joints")) {
        for (DOMElement* child = jointsElement->getFirstElementChild(); child;
             child = child->getNextElementSibling()) {
            // The tag decides the kind, so the children cannot be gathered by one fixed name. A
            // tag that stands for no joint kind is skipped without an error.
            const PmitJointType kind = util::fromStrToJointType(fromXml(child->getNodeName()));
            if (kind == PMIT_JOINT_NONE)
                continue;
            boost::shared_ptr<Joint> joint = Joint::readFromXMLElement(child, helper);
            joint->setType(kind);
            joint->setParent(subsystem);
            subsystem->addJoint(joint);
        }
    }

    // getChildElements appends, so without this the Body elements gathered above would be read a
    // second time as grounds. The same holds for the clear before the subsystems.
    children.clear();
    getChildElements(children, getChildElement(element, "grounds"), "Ground");
    for (DOMElement* child : children) {
        boost::shared_ptr<Ground> ground = Ground::readFromXMLElement(child, helper);
        ground->setParent(subsystem);
        subsystem->addGround(ground);
    }

    children.clear();
    getChildElements(children, getChildElement(element, "subsystems"), "Subsystem");
    for (DOMElement* child : children) {
        // Recursion into the same function with the same helper, so frames at every depth land in
        // one id table and a joint can refer to a frame in another subsystem.
        boost::shared_ptr<Subsystem> inner = Subsystem::readFromXMLElement(child, helper);
        boost::shared_ptr<SubsystemRef> ref(new SubsystemRef(inner->getName(), inner));
        inner->setParent(subsystem);
        subsystem->addSubsystemRef(ref);
    }
    return subsystem;
}

// Handles two layouts chosen by formatVersion. An empty result means a required element or the
// model name is missing; no message is set for it, and KNModel::readFromXML reports it as
// PMIT_ERR_XML.
boost::shared_ptr<KNModel> KNModel::readFromXMLElement(DOMElement* root, ReadHelper& helper) {
    const std::string usingText = getChildText(root, "createdUsing");
    const std::string fromText = getChildText(root, "createdFrom");
    const std::string onText = getChildText(root, "createdOn");
    const std::string byText = getChildText(root, "createdBy");
    const std::string version = getChildText(root, "formatVersion");
    boost::shared_ptr<KNModel> model;
    // The versions are compared as text. "1.0.4", which the writer puts out, takes this branch,
    // while "1.0.3" takes the other.
    if (version >= std::string("1.0.4")) {
        DOMElement* kinetra = getChildElement(root, "Kinetra");
        if (!kinetra)
            return model;
        boost::shared_ptr<Subsystem> top = Subsystem::readFromXMLElement(kinetra, helper);
        const std::string modelName = getChildText(root, "name");
        if (modelName.empty())
            return model;
        model.reset(new KNModel(usingText, fromText, onText, byText, modelName, top));
        // The parent can be set only now, because the model takes its top subsystem as a
        // constructor argument and so has to be built after it.
        top->setParent(model);
        // The Kinetra element carries the model's node id; restoring it keeps a
        // read-then-write file identical to the one read.
        model->setNodeID(top->getNodeID());
    } else {
        // In this layout the top subsystem sits in a "Subsystem" inside a lower-case "subsystem",
        // the name is stored as modelName, and the node id is a child of the root. A missing
        // container is passed on as null and caught by the test below.
        DOMElement* container = getChildElement(root, "subsystem");
        DOMElement* topElement = getChildElement(container, "Subsystem");
        if (!topElement)
            return model;
        boost::shared_ptr<Subsystem> top = Subsystem::readFromXMLElement(topElement, helper);
        const std::string modelName = getChildText(root, "modelName");
        if (modelName.empty())
            return model;
        model.reset(new KNModel(usingText, fromText, onText, byText, modelName, top));
        top->setParent(model);
        model->setNodeID(getChildText(root, "nodeID"));
    }
    return model;
}

// Configures the parser, parses, checks the outcome, walks the tree and then links the joint
// sides. On an exception message gets the reason and the result is empty.
boost::shared_ptr<KNModel> readModelDocument(const std::string& fileName, std::string& message) {
    xmlsupport::ensureXmlLibraries();
    DOMImplementation* impl = xmlsupport::lsImplementation();
    DOMLSParser* parser = static_cast<DOMImplementationLS*>(impl)->createLSParser(
        DOMImplementationLS::MODE_SYNCHRONOUS, nullptr, XMLPlatformUtils::fgMemoryManager);

    // The parser keeps the addresses of these three objects, so they must outlive its last use.
    // They are destroyed at the end of the function, after the release below.
    ErrorCollector errors;
    RefuseResources resolver;
    SecurityManager security;
    // A second barrier behind the doctype setting, which setIfPossible skips silently if the
    // library does not offer it.
    security.setEntityExpansionLimit(100);
    DOMConfiguration* config = parser->getDomConfig();
    setIfPossible(config, XMLUni::fgDOMDisallowDoctype, true);
    setIfPossible(config, XMLUni::fgDOMValidate, false);
    setIfPossible(config, XMLUni::fgDOMValidateIfSchema, false);
    setIfPossible(config, XMLUni::fgXercesSchema, false);
    setIfPossible(config, XMLUni::fgXercesLoadSchema, false);
    setIfPossible(config, XMLUni::fgXercesLoadExternalDTD, false);
    setIfPossible(config, XMLUni::fgXercesDisableDefaultEntityResolution, true);
    // Keeps comments out of the tree. getChildText stops at the first node that is not text, so a
    // comment inside a value would otherwise cut the value short.
    setIfPossible(config, XMLUni::fgDOMComments, false);
    // The format uses no namespaces; namespace processing also makes deep nesting quadratic.
    setIfPossible(config, XMLUni::fgDOMNamespaces, false);
    setIfPossible(config, XMLUni::fgDOMErrorHandler, static_cast<const void*>(&errors));
    // The inner cast matters: the library turns the void pointer back into a
    // DOMLSResourceResolver, so the address stored must be that of this base and not just that of
    // the derived object.
    setIfPossible(config, XMLUni::fgDOMResourceResolver,
                  static_cast<const void*>(static_cast<DOMLSResourceResolver*>(&resolver)));
    setIfPossible(config, XMLUni::fgXercesSecurityManager, static_cast<const void*>(&security));

    boost::shared_ptr<KNModel> result;
    try {
        // Only a regular file: a directory, a pipe or a device such as /dev/zero is refused
        // before the parser could block on it or fail half-way.
        struct stat info;
        // stat follows symbolic links, so a link to a regular file is accepted.
        if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            throw std::string("Couldn't read file ") + fileName + ": not a readable file";
        DOMDocument* doc = nullptr;
        // Exceptions from the parse end here, so that the checks below can give the better reason:
        // the collected error with its position, or the refused resource.
        try {
            LocalFileInputSource source(toXml(fileName).c_str());
            // The false means that the wrapper does not own the source. The source is on the
            // stack, so deleting it through the wrapper would be an error.
            Wrapper4InputSource input(&source, false);
            doc = parser->parse(&input);
        } catch (...) {
            doc = nullptr;
        }
        if (errors.failed)
            throw std::string("Couldn't read file ") + fileName + ": " + errors.message;
        if (resolver.refused)
            throw std::string("Couldn't read file ") + fileName +
                  ": it refers to an external resource";
        if (!doc || !doc->getDocumentElement())
            throw std::string("Couldn't read file");
        DOMElement* root = doc->getDocumentElement();

        ReadHelper helper;
        helper.formatVersion = getChildText(root, "formatVersion");
        // A root without a formatVersion is not walked at all. The result stays empty and the
        // message too, which the caller still reports as an error.
        if (!helper.formatVersion.empty()) {
            const std::string internal = getChildText(root, "internalVersion");
            if (!internal.empty()) {
                int32_t value = 0;
                if (!textToInt(value, internal))
                    throw std::string("Error reading internal version of file.");
                helper.internalVersion = value;
            }
            result = KNModel::readFromXMLElement(root, helper);
            resolveFrameRefs(helper);
            // New frames must not reuse an id that a frame read from the file carries.
            if (result)
                result->nextFrameId = std::max(result->nextFrameId, helper.largestFrameId);
        }
    } catch (const XMLException& e) {
        const std::string text = fromXml(e.getMessage());
        message = text.empty() ? "Unspecified XML exception" : text;
        result.reset();
    } catch (const DOMException& e) {
        const std::string text = fromXml(e.getMessage());
        message = text.empty() ? "Unspecified DOM exception" : text;
        result.reset();
    } catch (const std::string& text) {
        message = text;
        result.reset();
    } catch (...) {
        message = "Unspecified XML exception";
        result.reset();
    }
    // Also frees the document the parser owns, so nothing in the model may keep a DOM pointer. The
    // readers copy the texts and numbers they need.
    parser->release();
    return result;
}

// No exception leaves this function; callers see an empty pointer and a code. error may be null
// when the code is not wanted. The message text stays local.
boost::shared_ptr<KNModel> KNModel::readFromXML(PmitError* error, const std::string& fileName) {
    PmitError code = PMIT_OK;
    boost::shared_ptr<KNModel> result;
    try {
        std::string message;
        result = readModelDocument(fileName, message);
    } catch (...) {
        code = PMIT_ERR_XML;
        result.reset();
    }
    // Covers the reads that ended without an exception escaping but gave no model, so PMIT_OK
    // always comes with a model.
    if (!result)
        code = PMIT_ERR_XML;
    if (error)
        *error = code;
    return code == PMIT_OK ? result : boost::shared_ptr<KNModel>();
}

}  // namespace pmi_toolkit
