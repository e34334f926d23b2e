/*
 * Walks a CAD assembly tree depth first, giving each placed part or rigid sub-assembly a body and
 * each flexible one a subsystem, then adds joints and saves the result as XML. Two collections
 * carry results from stage to stage: the node of each placement, which the mate stage looks up,
 * and the set of nodes already jointed, which tells the last stage what is still free. The stages
 * therefore depend on their order. One shared path grows and shrinks with the walk and supplies
 * the cumulative transform, so positions of frames and joints come out in top model coordinates.
 */
#include "cadimport/translate/Cad2KN.hpp"

#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadUnit.hpp"
#include "cadimport/mechanism/Body.hpp"
#include "cadimport/mechanism/Frame.hpp"
#include "cadimport/mechanism/Ground.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/translate/JointInference.hpp"
#include "cadimport/translate/MateGeometry.hpp"
#include "cadimport/translate/ModelNodes.hpp"

#include "NestingCheck.hpp"

namespace pmi_toolkit {
namespace {

// Publishes the translator's tolerances for one conversion and puts the defaults back on
// every way out, exceptions included.
class ToleranceScope {
public:
    // The three targets are process-wide variables, so two conversions must not overlap in time:
    // the first to end would reset the tolerances under the other.
    ToleranceScope(double length, double angle, double zero) {
        mateLengthTolerance = length;
        mateAngleTolerance = angle;
        mateZeroTolerance = zero;
    }
    ~ToleranceScope() { resetMateTolerances(); }
    // The destructor of a copy would restore the defaults while the conversion was still running.
    ToleranceScope(const ToleranceScope&) = delete;
    ToleranceScope& operator=(const ToleranceScope&) = delete;
};

// The units are read at each use: the default object is the caller's to set between runs.
const CadUnit& units() { return *s_getDefaultCadUnit(); }

// The id does not depend on which node is base and which is follower: "B" with "A" and "A" with
// "B" both give "A:-:B". Both nodes need their node ids set beforehand.
std::string pairNodeId(const KNBase& a, const KNBase& b) {
    const std::string& x = a.getNodeID();
    const std::string& y = b.getNodeID();
    return y < x ? y + ":-:" + x : x + ":-:" + y;
}

// May add a root body to the subsystem as a side effect; code that must not create one asks
// getRootBodyRef instead.
boost::shared_ptr<Body> rootBodyOf(Subsystem& subsystem) {
    const CadUnit& u = units();
    return subsystem
        .getOrCreateRootBodyRef(u.getMassUnit(), u.getInertiaUnit(), u.getVolUnit(),
                                u.getSAreaUnit())
        ->getBody();
}

// Base and follower share one point, given in top model coordinates. The joint is only built here:
// the caller adds it to a subsystem and enters both nodes in the jointed set.
boost::shared_ptr<Joint> weld(const boost::shared_ptr<KNModel>& model,
                              const boost::shared_ptr<KNBase>& base,
                              const boost::shared_ptr<KNBase>& follower, const double* point) {
    return boost::shared_ptr<Joint>(Joint::knCreateWeldJoint(
        model, base, follower, point, point, units().getLengthUnit(),
        pairNodeId(*base, *follower)));
}

// A frame at position with orientation rotation, in the default length unit.
boost::shared_ptr<Frame> placedFrame(const std::string& name, const double* position,
                                     const double* rotation) {
    boost::shared_ptr<Frame> frame(new Frame(name, -1, units().getLengthUnit()));
    frame->setPosition(position);
    frame->setOrientation(rotation);
    return frame;
}

// The state of the body stage, shared by its recursive calls. Apart from the model it holds
// references to locals and the report of convertToKNModel, so it must not outlive that call.
struct BodyStage {
    boost::shared_ptr<KNModel> model;
    ModelNodes& nodes;
    JointedNodes& jointed;
    AssemComp& path;
    std::string& failure;

    int convertModelsToBodies(Subsystem& subsystem, const CadModel& cad);
    void convertBody(Subsystem& subsystem, const CadModelRef& ref, const CadModel& part);
    int convertSubAssembly(Subsystem& subsystem, const CadModelRef& ref,
                           const CadModel& assembly);
};

// On entry path must lead to cad; it is the same again on return, with success or failure. On
// failure the reason is in failure and the subsystem stays partly filled, which is harmless
// because the caller drops the whole model.
int BodyStage::convertModelsToBodies(Subsystem& subsystem, const CadModel& cad) {
    double R[9], t[3], s;
    path.getCumulativeTransform(R, t, s);
    double cg[3];
    path.transformToAssemCS(cad.getCG(), cg, false);
    subsystem.setCGFrame(placedFrame("CG", cg, R));
    subsystem.setOriginFrame(placedFrame("", t, R));

    const unsigned long count = cad.getChildModelCount();
    for (unsigned long i = 0; i < count; ++i) {
        boost::shared_ptr<CadModelRef> child = cad.getChildModelAt(i);
        // An empty slot is passed over, whereas a reference that places no model ends the
        // conversion.
        if (!child)
            continue;
        const boost::shared_ptr<CadModel> placed = child->getCadModel();
        if (!placed) {
            failure = "The CAD reference " + child->getName() +
                      " places no model. The assembly cannot be translated.\n";
            return PMIT_ERR_GENERIC;
        }
        // A sub-assembly without the flexible flag becomes one body from its own mass data, and
        // its children are not visited.
        const bool flexible = placed->getChildModelCount() > 0 && child->getFlexibleFlag();
        if (flexible) {
            // Checked before the child joins path, because the child's own model would otherwise
            // already be on it. Without the check an assembly containing itself would recurse
            // without end.
            failure = nestingFailure(nodes, path, *child);
            if (!failure.empty())
                return PMIT_ERR_GENERIC;
        }
        path.addCadModelRef(child);
        int code = PMIT_OK;
        if (flexible)
            code = convertSubAssembly(subsystem, *child, *placed);
        else
            convertBody(subsystem, *child, *placed);
        // Shortened before code is tested, so that a failure leaves path balanced too.
        path.removeLastCadModelRef();
        if (code != PMIT_OK)
            return code;
    }
    return PMIT_OK;
}

// Expects path to end at ref already, since the new subsystem is registered under that placement.
// It is attached to its parent only after its whole subtree has converted.
int BodyStage::convertSubAssembly(Subsystem& subsystem, const CadModelRef& ref,
                                  const CadModel& assembly) {
    boost::shared_ptr<Subsystem> inner(new Subsystem(ref.getDisplayName()));
    inner->setNodeID(ref.getSecondName());
    nodes.setNode(path, inner);
    const int code = convertModelsToBodies(*inner, assembly);
    if (code != PMIT_OK)
        return code;
    subsystem.addSubsystemRef(boost::shared_ptr<SubsystemRef>(
        new SubsystemRef(ref.getDisplayName(), inner, ref.rotation, ref.position, 1.0)));
    // A fixed sub-assembly is held by welding its root body to the parent's. The joint belongs to
    // the parent subsystem, and the recursion above has already set the CG frame read here.
    if (ref.getFixedFlag()) {
        boost::shared_ptr<Body> parentRoot = rootBodyOf(subsystem);
        boost::shared_ptr<Body> innerRoot = rootBodyOf(*inner);
        boost::shared_ptr<Joint> joint =
            weld(model, parentRoot, innerRoot, inner->getCGFrame()->getPosition());
        jointed.insert(parentRoot);
        jointed.insert(innerRoot);
        subsystem.addJoint(joint);
    }
    return PMIT_OK;
}

// Expects path to end at ref. Mass is taken unscaled while sizes follow the cumulative scale s:
// for s = 2 the inertia grows by 4, the volume by 8 and the surface area by 4.
void BodyStage::convertBody(Subsystem& subsystem, const CadModelRef& ref, const CadModel& part) {
    const CadUnit& u = units();
    const double f = u.getInertiaScaleFactor();
    double R[9], t[3], s;
    path.getCumulativeTransform(R, t, s);

    // Ixx, Iyy, Izz, Ixy, Ixz, Iyz as the symmetric matrix, scaled with the placement.
    const double* I = part.getInertia();
    // With the mass unchanged, inertia goes with length squared. For f = 1 and s = 2, k is 4, so
    // an Ixy of 3 in I[3] becomes 12 in both inertia[1] and inertia[3].
    const double k = f * s * s;
    const double inertia[9] = {k * I[0], k * I[3], k * I[4], k * I[3], k * I[1],
                               k * I[5], k * I[4], k * I[5], k * I[2]};
    // A material on the reference overrides the one of the part, so two placements of one part can
    // look different.
    const pmit_vis_mat_prop* material = ref.getMatProp() ? ref.getMatProp() : part.getMatProp();
    boost::shared_ptr<Body> body(new Body(
        ref.getDisplayName(), part.getMass(), u.getMassUnit(), inertia, u.getInertiaUnit(),
        part.getVolume() * s * s * s, u.getVolUnit(), part.getSurfaceArea() * s * s,
        u.getSAreaUnit(), part.getFileName(), material));

    double cg[3];
    path.transformToAssemCS(part.getCG(), cg, false);
    boost::shared_ptr<Frame> cgFrame = placedFrame("CG", cg, R);
    boost::shared_ptr<Frame> originFrame = placedFrame("", t, R);
    body->setCGFrame(cgFrame);
    body->setOriginFrame(originFrame);
    body->addLink(cgFrame);
    body->addLink(originFrame);
    // From here on the mate stage can find this body by its placement.
    nodes.setNode(path, body);

    boost::shared_ptr<BodyRef> bodyRef(
        new BodyRef(ref.getDisplayName(), body, ref.rotation, ref.position, 1.0));
    // The ids must be set before the weld below, which builds its own id from them. For the second
    // name "Arm-1" the frames get "Arm-1::CG(AUTOGEN)" and, as the origin frame has an empty name,
    // "Arm-1::(AUTOGEN)".
    const std::string& id = ref.getSecondName();
    bodyRef->setNodeID(id);
    body->setNodeID(id);
    cgFrame->setNodeID(id + "::" + cgFrame->getName() + "(AUTOGEN)");
    originFrame->setNodeID(id + "::" + originFrame->getName() + "(AUTOGEN)");
    subsystem.addBodyRef(bodyRef);

    if (ref.getFixedFlag()) {
        boost::shared_ptr<Body> root = rootBodyOf(subsystem);
        boost::shared_ptr<Joint> joint = weld(model, root, body, cgFrame->getPosition());
        // Without these entries the last stage would take the body for free and give it a six-DOF
        // joint on top of the weld.
        jointed.insert(root);
        jointed.insert(body);
        subsystem.addJoint(joint);
    }
}

boost::shared_ptr<Ground> addRootGround(const boost::shared_ptr<KNModel>& model, Subsystem& top) {
    boost::shared_ptr<Frame> frame(
        new Frame("", model->getNextFrameId(), units().getLengthUnit()));
    boost::shared_ptr<Ground> ground(new Ground("RootGround", frame));
    ground->setNodeID("RootGround");
    top.addGround(ground);
    return ground;
}

// Welds the top level's root body, when it has one, to the root ground at the centre of
// gravity of the top CAD model as stored.
bool weldRootBodyToGround(const boost::shared_ptr<KNModel>& model, Subsystem& top,
                          const boost::shared_ptr<Ground>& ground, const CadModel& cad,
                          JointedNodes& jointed) {
    // Looks for a root body without creating one; false tells the caller to try again after the
    // free-body stage.
    boost::shared_ptr<BodyRef> rootRef = top.getRootBodyRef();
    boost::shared_ptr<Body> root = rootRef ? rootRef->getBody() : boost::shared_ptr<Body>();
    if (!root)
        return false;
    jointed.insert(ground);
    jointed.insert(root);
    top.addJoint(weld(model, ground, root, cad.getCG()));
    return true;
}

// Ties each body that is not in jointed to the root body of its own subsystem, then does the same
// in the subsystems below. Joints added here are not entered in jointed, which is sound because
// the count is fixed and a body reference is visited once.
void connectFreeBodies(const boost::shared_ptr<KNModel>& model, Subsystem& subsystem,
                       const JointedNodes& jointed) {
    // A root body created here lands behind count and is not visited.
    const unsigned long count = subsystem.getBodyRefCount();
    for (unsigned long i = 0; i < count; ++i) {
        boost::shared_ptr<BodyRef> ref = subsystem.getBodyRefAt(i);
        boost::shared_ptr<Body> body = ref ? ref->getBody() : boost::shared_ptr<Body>();
        if (!body || jointed.count(body))
            continue;
        // A root body made in an earlier stage can lie within count and must not be joined to
        // itself. It is asked for anew on each pass because the pass before may have created it.
        boost::shared_ptr<BodyRef> rootRef = subsystem.getRootBodyRef();
        if (rootRef && rootRef->getBody() == body)
            continue;
        // Created on demand, so a subsystem whose bodies are all jointed gets no root body here.
        boost::shared_ptr<Body> root = rootBodyOf(subsystem);
        if (!root->getCGFrame() || !body->getCGFrame())
            continue;
        subsystem.addJoint(boost::shared_ptr<Joint>(Joint::knCreateSixDOFJoint(
            model, root, body, root->getCGFrame()->getPosition(),
            body->getCGFrame()->getPosition(), units().getLengthUnit(),
            pairNodeId(*root, *body))));
    }
    // The recursion needs no depth check, as the body stage has already limited the nesting.
    const unsigned long children = subsystem.getSubsystemRefCount();
    for (unsigned long i = 0; i < children; ++i) {
        boost::shared_ptr<SubsystemRef> ref = subsystem.getSubsystemRefAt(i);
        if (ref && ref->getSubsystem())
            connectFreeBodies(model, *ref->getSubsystem(), jointed);
    }
}

}  // namespace

// The starting tolerances equal the values that resetMateTolerances restores.
Cad2KN::Cad2KN(boost::shared_ptr<CadModel> cad, const std::string& using_,
               const std::string& from, const std::string& on, const std::string& by,
               const std::string& name)
    : cadModel(cad), createdUsing(using_), createdFrom(from), createdOn(on), createdBy(by),
      modelName(name), lengthTolerance(1e-5), angleTolerance(1e-5), zeroTolerance(1e-12) {}

Cad2KN::~Cad2KN() = default;

void Cad2KN::setTolerances(double length, double angle, double zero) {
    lengthTolerance = length;
    angleTolerance = angle;
    zeroTolerance = zero;
}

PmitError Cad2KN::convertToKNModel() {
    ToleranceScope tolerances(lengthTolerance, angleTolerance, zeroTolerance);
    report.clear();
    if (!cadModel)
        return PMIT_ERR_NO_CAD_MODEL;
    // The new model is attached only once every stage has succeeded, so that a later write
    // cannot save an unfinished model as a success.
    knModel.reset();

    boost::shared_ptr<Subsystem> top(new Subsystem(modelName));
    boost::shared_ptr<KNModel> model(
        new KNModel(createdUsing, createdFrom, createdOn, createdBy, modelName, top));
    ModelNodes nodes(cadModel);
    // The empty path stands for the top model, so a mate side that resolves to the top assembly
    // itself finds this subsystem.
    nodes.setNode(AssemComp(), top);
    top->setNodeID(modelName);
    model->setNodeID(modelName);
    JointedNodes jointed;
    AssemComp path;

    BodyStage bodies{model, nodes, jointed, path, report};
    int code = bodies.convertModelsToBodies(*top, *cadModel);
    // Needs the complete node map, so it follows the body stage. It may succeed and still leave
    // text in report, when a weld had to stand in for some mates.
    if (code == PMIT_OK)
        code = convertConstrainsToJoints(report, model, cadModel, nodes, jointed);
    if (code != PMIT_OK)
        return code;

    boost::shared_ptr<Ground> ground = addRootGround(model, *top);
    // True when a root body already exists, for instance because a top-level part is fixed. The
    // result keeps the later call from adding a second weld.
    const bool welded = weldRootBodyToGround(model, *top, ground, *cadModel, jointed);
    connectFreeBodies(model, *top, jointed);
    // When no part is fixed the root body only appears in the free-body stage; it is held by
    // the ground all the same, or the whole mechanism would float on a massless body.
    if (!welded)
        weldRootBodyToGround(model, *top, ground, *cadModel, jointed);

    knModel = model;
    return PMIT_OK;
}

// An attached model is written again without converting, so changed tolerances have no effect
// until convertToKNModel is called. The report is kept as well: a write that returned 4 returns 4
// again.
PmitError Cad2KN::writeToXML(std::string& reportOut, const std::string& fileName) {
    if (!knModel) {
        const PmitError code = convertToKNModel();
        if (code != PMIT_OK) {
            // Only a conversion that could not finish leaves a text here: the reason.
            if (!report.empty())
                reportOut = report;
            return code;
        }
    }
    // A failed write takes precedence over the report, and reportOut then stays untouched.
    const PmitError written = knModel->writeToXML(fileName);
    if (written != PMIT_OK)
        return written;
    if (report.empty())
        return PMIT_OK;
    // The file has been written by now; the code only signals that the report deserves reading.
    reportOut = report;
    return PMIT_ERR_UNHANDLED_CONSTRAIN;
}

}  // namespace pmi_toolkit
