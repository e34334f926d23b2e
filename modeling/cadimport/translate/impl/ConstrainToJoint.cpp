/*
 * Turns a group of CAD mates between the same two sides into at most one mechanism joint. Mates
 * are queued with addConstrain, then inferJoint works in two stages. A scan first looks for a mate
 * that the degree-of-freedom analysis cannot take, which leads to a massless connector or a weld.
 * Otherwise the free rotations and translations are narrowed mate after mate, and what stays free
 * becomes prismatic, revolute or spherical primitives. Both routes use the top model's
 * coordinates, reached through assemblyPath. When a weld replaces what the mates asked for, the
 * reason goes into report for the caller to collect.
 */
#include "cadimport/translate/ConstrainToJoint.hpp"

#include "cadimport/cad/CadUnit.hpp"
#include "cadimport/cad/VectorMath.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/translate/JointPlacement.hpp"

#include <algorithm>
#include <cmath>

namespace pmi_toolkit {
namespace {

const char* const kWeldAdded = "A weld joint has been added between the constrained parts.";

// An empty component path counts the same as a null one: both mean the mate refers to the assembly
// itself, so resolveSides falls back to group.assembly.
bool isAbsent(const AssemComp* comp) { return !comp || comp->getCadModelRefCount() == 0; }

std::string secondNameOf(const boost::shared_ptr<CadModelRef>& ref) {
    return ref ? ref->getSecondName() : std::string();
}

// The smaller label goes first, so the text does not depend on which side is named first: ("b",
// "a") and ("a", "b") both give "a:-:b".
std::string pairText(const std::string& label1, const std::string& label2) {
    return label2 < label1 ? label2 + ":-:" + label1 : label1 + ":-:" + label2;
}

// Both sides of one mate as the inference sees them.
struct MateSides {
    std::string modelName[2];
    // Stays null when no node is found for a side, so cannotJoin must run before either pointer is
    // dereferenced.
    boost::shared_ptr<KNBase> node[2];
    double point[2][3];
};

MateSides resolveSides(const ConstrainToJoint& group, const ModelNodes& nodes,
                       const Constrain& mate) {
    MateSides sides;
    const AssemComp* comps[2] = {mate.comp1.get(), mate.comp2.get()};
    for (int s = 0; s < 2; ++s) {
        boost::shared_ptr<CadModel> model = group.assembly;
        if (!isAbsent(comps[s])) {
            // The name comes from the deepest model on the path, even when the node found for this
            // side belongs to a shorter prefix of that path.
            boost::shared_ptr<CadModelRef> last = comps[s]->getCadModelRefAtEnd();
            model = last ? last->cadModel : boost::shared_ptr<CadModel>();
        }
        sides.modelName[s] = model ? model->getName() : std::string();
        resolveConstrainSide(group, nodes, comps[s], sides.node[s], sides.point[s]);
    }
    return sides;
}

// A mate's locations and directions in the top model's coordinates.
struct MateFrame {
    double loc[2][3];
    double axis[2][3];
};

// The mate reports its data in the coordinates of its own assembly, and assemblyPath then carries
// them up to the top model. The last argument separates points (false) from directions (true).
// Input and output are the same array, so the transform has to tolerate that.
MateFrame topCoordinates(const ConstrainToJoint& group, const Constrain& mate) {
    MateFrame f;
    mate.getBody1LocationInAssemCS(f.loc[0]);
    mate.getBody2LocationInAssemCS(f.loc[1]);
    mate.getBody1AxisInAssemCS(f.axis[0]);
    mate.getBody2AxisInAssemCS(f.axis[1]);
    for (int s = 0; s < 2; ++s) {
        group.assemblyPath.transformToAssemCS(f.loc[s], f.loc[s], false);
        group.assemblyPath.transformToAssemCS(f.axis[s], f.axis[s], true);
    }
    return f;
}

PmitLengthUnit jointUnit() { return s_getDefaultCadUnit()->getLengthUnit(); }

void insertNodes(JointedNodes& jointed, const MateSides& sides) {
    jointed.insert(sides.node[0]);
    jointed.insert(sides.node[1]);
}

// Gives a usable joint and an error code at the same time: convertConstrainsToJoints takes
// PMIT_ERR_UNHANDLED_CONSTRAIN as a reason to copy the report, not to stop. Both nodes must be
// non-null, which callers ensure through cannotJoin.
boost::shared_ptr<Joint> weldFallback(ConstrainToJoint& group, int32_t& code,
                                      const boost::shared_ptr<KNModel>& model,
                                      const MateSides& sides, const std::string& nodeId,
                                      const std::string& status,
                                      const std::string& constrainName,
                                      const std::string& details, JointedNodes& jointed) {
    code = PMIT_ERR_UNHANDLED_CONSTRAIN;
    group.appendReportEntry({sides.modelName[0], sides.modelName[1]}, constrainName, details);
    boost::shared_ptr<Joint> joint(Joint::knCreateWeldJoint(model, sides.node[0], sides.node[1],
                                                            sides.point[0], sides.point[1],
                                                            jointUnit(), nodeId));
    insertNodes(jointed, sides);
    joint->setStatus(status);
    return joint;
}

// A side without a mechanism node cannot carry any joint, not even a weld. Two sides on one
// node (parts merged into one rigid body) need none: the body already holds them together.
bool cannotJoin(ConstrainToJoint& group, int32_t& code, const MateSides& sides,
                const std::string& constrainName) {
    // Two sides on one node return true with code untouched, so no joint is made and nothing is
    // reported.
    if (sides.node[0] && sides.node[1])
        return sides.node[0] == sides.node[1];
    code = PMIT_ERR_UNHANDLED_CONSTRAIN;
    group.appendReportEntry(
        {sides.modelName[0], sides.modelName[1]}, constrainName,
        "A constrained part is not part of the translated mechanism. No joint has been added "
        "between the constrained parts.");
    return true;
}

}  // namespace

// The member has to keep its own copy of the path, because collectConstrainGroups goes on adding
// and removing refs on the object it passes in.
ConstrainToJoint::ConstrainToJoint(boost::shared_ptr<CadModel> a, const AssemComp& path)
    : assembly(a), assemblyPath(path) {}

ConstrainToJoint::~ConstrainToJoint() = default;

// Order matters: inferJoint takes names and nodes from the first mate and seeds the rotation and
// translation state with it.
void ConstrainToJoint::addConstrain(boost::shared_ptr<Constrain> constrain) {
    dofCodes.emplace_back(constrain);
}

// Entries accumulate in report, so several calls on one group leave several blocks, each closed by
// a dashed line.
void ConstrainToJoint::appendReportEntry(const std::vector<std::string>& partNames,
                                         const std::string& constrainName,
                                         const std::string& details) {
    std::string entry = "Constrained Parts: ";
    for (size_t i = 0; i < partNames.size(); ++i) {
        if (i)
            entry += ", ";
        entry += partNames[i];
    }
    entry += "\nConstrain Name: " + constrainName + "\nError Details: " + details + "\n";
    entry += std::string(81, '-') + "\n";
    report += entry;
}

// Builds one label per side from the second names along its path, then joins them in sorted order.
// An absent side leaves an empty label, which sorts first, so a single part "a" gives ":-:a".
std::string ConstrainToJoint::makeJointNodeId(const ModelNodes& modelNodes,
                                              const AssemComp* comp1,
                                              const AssemComp* comp2) const {
    const AssemComp* comps[2] = {comp1, comp2};
    std::string labels[2];
    for (int s = 0; s < 2; ++s) {
        const AssemComp* comp = comps[s];
        if (isAbsent(comp))
            continue;
        labels[s] = secondNameOf(comp->getCadModelRefAt(0));
        // The first name is taken without a check; deeper ones are added only while the prefix
        // ending at them has a node. The index i is zero-based but placementKey takes a count,
        // hence i + 1. With refs a, b, c and nodes for a/b but not for a/b/c, the label is "a:b".
        for (unsigned long i = 1; i < comp->getCadModelRefCount(); ++i) {
            if (!modelNodes.getNode(modelNodes.placementKey(assemblyPath, comp, i + 1)))
                break;
            labels[s] += ":" + secondNameOf(comp->getCadModelRefAt(i));
        }
    }
    return pairText(labels[0], labels[1]);
}

// Returns null with PMIT_OK when there is nothing to join, null with PMIT_ERR_UNHANDLED_CONSTRAIN
// when a side has no node, and a weld with that same code when the mates cannot be modelled. A
// caller must therefore check the joint and the code separately.
boost::shared_ptr<Joint> ConstrainToJoint::inferJoint(int32_t& code,
                                                      boost::shared_ptr<KNModel> model,
                                                      const ModelNodes& modelNodes,
                                                      JointedNodes& jointedNodes) {
    code = PMIT_OK;
    boost::shared_ptr<Joint> joint;
    // The first record is dereferenced below, so it must hold a mate; null records further back
    // are merely skipped.
    if (dofCodes.empty() || !dofCodes.front().constrain)
        return joint;
    std::string details = "Unknown";
    const Constrain& first = *dofCodes.front().constrain;
    std::string nodeId = makeJointNodeId(modelNodes, first.comp1.get(), first.comp2.get());

    // Scan: a mate whose rotation code is above 3 is not analysed by DOF.
    int pointPointCount = 0;
    const ConstrainDofCodes* stopper = nullptr;
    int32_t stopCode = 0;
    for (const ConstrainDofCodes& record : dofCodes) {
        if (!record.constrain)
            continue;
        const Constrain& mate = *record.constrain;
        int32_t r = record.rotationCode;
        // An out-of-range type overrides the mate's own rotation code, so the group ends in a weld
        // whatever that code was. If the geometry check below fails too, its message replaces this
        // one.
        if (mate.constrainType < 0 || mate.constrainType > 7) {
            details = "Unsupported constrain type. A weld joint has been added between the "
                      "constrained parts.";
            r = MATE_CODE_OUT_OF_RANGE;
        }
        if (mate.geomType1 < 0 || mate.geomType1 > 5 || mate.geomType2 < 0 ||
            mate.geomType2 > 5) {
            details = "Unsupported geometry type for one or more constrained parts. A weld "
                      "joint has been added between the constrained parts.";
            r = MATE_CODE_OUT_OF_RANGE;
        }
        // One point-point mate can still go through the DOF analysis; a second one sends the whole
        // group to a weld. A mate already marked out of range keeps its earlier message.
        if (mate.constrainType == PMIT_CONSTRAIN_COINCIDENT && mate.geomType1 == PMIT_GEOM_POINT &&
            mate.geomType2 == PMIT_GEOM_POINT) {
            ++pointPointCount;
            if (pointPointCount > 1 && r != MATE_CODE_OUT_OF_RANGE) {
                r = MATE_CODE_UNHANDLED;
                details = "More than one point-point constrain is not supported. A weld joint "
                          "has been added between the constrained parts.";
            }
        }
        // The first mate stopped here decides for the whole group, and the ones after it are not
        // looked at. If its own code caused the stop, for example 7, details still reads "Unknown"
        // in the report.
        if (r > 3) {
            stopper = &record;
            stopCode = r;
            break;
        }
    }

    if (stopper) {
        // Massless connector, or a weld in place of what the mate asked for.
        const Constrain& mate = *stopper->constrain;
        const MateSides sides = resolveSides(*this, modelNodes, mate);
        // Must come before any joint is built, since the connector and weld branches both hand the
        // two nodes to the joint as they are.
        if (cannotJoin(*this, code, sides, mate.getName()))
            return joint;
        int32_t r = stopCode;
        const bool connector = r == 4 || r == 5 || r == 6;
        // A connector has to be the sole record of its group. With code 5 and two records, r
        // becomes MATE_CODE_UNHANDLED, the test below fails, and control falls through to the
        // weld. The size includes null records.
        if (connector && dofCodes.size() > 1) {
            details = "Massless connector is not supported if there are more than one "
                      "constrain between parts. A weld joint has been added between the "
                      "constrained parts.";
            r = MATE_CODE_UNHANDLED;
        }
        if (r == 4 || r == 5 || r == 6) {
            const MateFrame f = topCoordinates(*this, mate);
            joint.reset(new Joint(model, sides.node[0], sides.node[1], f.loc[0], f.loc[1],
                                  jointUnit(), nodeId));
            insertNodes(jointedNodes, sides);
            if (r == 4) {
                joint->addMassLessConnectorPrims(PMIT_JOINT_MASSLESS_RR, f.axis[0], "WORLD",
                                                 f.axis[1], "WORLD");
            } else if (r == 5) {
                // The single axis comes from the side with the higher geometry type, and a tie
                // goes to body 2: types 2 and 0 pick axis[0], types 1 and 1 pick axis[1].
                const double* axis = mate.geomType2 < mate.geomType1 ? f.axis[0] : f.axis[1];
                joint->addMassLessConnectorPrims(PMIT_JOINT_MASSLESS_RS, axis, "WORLD",
                                                 Joint::knNullAxis, "WORLD");
            } else {
                joint->addMassLessConnectorPrims(PMIT_JOINT_MASSLESS_SS, Joint::knNullAxis,
                                                 "WORLD", Joint::knNullAxis, "WORLD");
            }
            return joint;
        }
        const std::string status = "Could not solve for constraint between " +
                                   sides.modelName[0] + " and " + sides.modelName[1] +
                                   " because of CAD constrain " + mate.getName();
        return weldFallback(*this, code, model, sides, nodeId, status, mate.getName(), details,
                            jointedNodes);
    }

    // Degree-of-freedom inference over all mates of the group.
    const MateSides sides = resolveSides(*this, modelNodes, first);
    // Past this point both nodes are non-null and different, which the getNodeID calls below rely
    // on.
    if (cannotJoin(*this, code, sides, first.getName()))
        return joint;
    {
        std::string label1 = isAbsent(first.comp1.get()) ? sides.node[0]->getNodeID() : "";
        std::string label2 = isAbsent(first.comp2.get()) ? sides.node[1]->getNodeID() : "";
        if (!label1.empty() || !label2.empty())
            nodeId = pairText(label1, label2);
    }

    // Identity axes and cleared flags are just a defined starting state; the first mate replaces
    // both sets before later mates narrow them.
    DofSet rotation, translation;
    clearDofFlags(rotation.flags);
    setIdentityAxes(rotation.axes);
    clearDofFlags(translation.flags);
    setIdentityAxes(translation.axes);
    AxisPoints axisPoints;
    std::fill(axisPoints.located, axisPoints.located + 3, 0);
    setIdentityAxes(axisPoints.points);

    bool firstMate = true;
    for (const ConstrainDofCodes& record : dofCodes) {
        if (!record.constrain)
            continue;
        const Constrain& mate = *record.constrain;
        const int32_t T = record.translationCode, R = record.rotationCode;
        const MateFrame f = topCoordinates(*this, mate);
        // The side with the higher geometry type is primary, and a tie goes to body 2. P and Q
        // below name the primary and the other side for both axes and locations.
        const int primary = mate.geomType1 > mate.geomType2 ? 0 : 1;
        const double* axisP = f.axis[primary];
        const double* axisQ = f.axis[1 - primary];
        const double* locP = f.loc[primary];
        const double* locQ = f.loc[1 - primary];
        if (firstMate) {
            firstMate = false;
            // Unless R is 1 or -1, the rotation frame takes body 1's axis first. With types 1 and
            // 3 the primary is body 2, keepPrimary is false, and axisQ, which is body 1's axis,
            // leads. The translation frame below always starts from the primary axis.
            const bool keepPrimary = R == 1 || R == -1 || mate.geomType1 > mate.geomType2;
            copyDofState(rotation, buildAxisFrame(R, keepPrimary ? axisP : axisQ,
                                                  keepPrimary ? axisQ : axisP, true));
            copyDofState(translation, buildAxisFrame(T, axisP, axisQ, false));
            // Needs both sets from this same mate, so it has to follow the two copies above.
            copyMaskAndTransposeAxes(
                axisPoints, fitFreeAxes(axisPoints.points, translation, rotation, locP));
            continue;
        }
        if (R == 1 || R == -1) {
            // Two trials, with the sides exchanged; the one that leaves more rotations wins.
            const DofSet before = rotation;
            DofSet trialA = rotation;
            // Each pass feeds its result back in as the current rotation set, so the second and
            // third passes work on what the one before them left.
            for (int i = 0; i < 3; ++i) {
                trialA = applyConstrainToDofs(DOF_ROTATION, rotation, translation, axisPoints,
                                              axisP, axisQ, R, T, locP);
                rotation = trialA;
            }
            const int freeA = countFreeDofs(trialA.flags);
            // The first trial has overwritten rotation, so the saved set must be put back;
            // otherwise trial B would start from trial A's result.
            rotation = before;
            DofSet trialB = rotation;
            for (int i = 0; i < 3; ++i) {
                // Exchanging the sides also reverses the sign of the translation code and moves
                // the reference point to the other location.
                trialB = applyConstrainToDofs(DOF_ROTATION, rotation, translation, axisPoints,
                                              axisQ, axisP, R, -T, locQ);
                rotation = trialB;
            }
            const int freeB = countFreeDofs(trialB.flags);
            // A tie keeps trial A, the order with the primary side first.
            rotation = freeA >= freeB ? trialA : trialB;
        } else {
            rotation = applyConstrainToDofs(DOF_ROTATION, rotation, translation, axisPoints,
                                            axisP, axisQ, R, T, locP);
        }
        // Runs after the rotation step on purpose: it reads the rotation set that this mate has
        // just narrowed.
        translation = applyConstrainToDofs(DOF_TRANSLATION, rotation, translation, axisPoints,
                                           axisP, axisQ, R, T, locP);
        fitFreeAxesTransposed(rotation, translation, axisPoints, locP);
    }

    // Entries left at -1 mean there is no such axis, so the index arrays may be read only up to
    // the matching free count.
    int freeT[3] = {-1, -1, -1}, lockedT[3] = {-1, -1, -1};
    int freeR[3] = {-1, -1, -1}, lockedR[3] = {-1, -1, -1};
    partitionDofFlags(translation.flags, freeT, lockedT);
    partitionDofFlags(rotation.flags, freeR, lockedR);
    const std::string message = checkSerialCombination(rotation, translation);

    // The conflict comes from the mates taken together, so the report names all of them instead of
    // a single one.
    if (!message.empty()) {
        const std::string status =
            "The Kinetra CAD translator cannot solve for the CAD constraint between " +
            sides.modelName[0] + " and " + sides.modelName[1] + ".\n " + message;
        return weldFallback(*this, code, model, sides, nodeId, status, "<All constrains>",
                            message + kWeldAdded, jointedNodes);
    }

    double base[3], follower[3];
    // The two points may differ when a translation is free, because the parts can then sit apart
    // along it.
    computeJointLocation(*this, rotation, translation, base, follower);
    joint.reset(new Joint(model, sides.node[0], sides.node[1], base, follower, jointUnit(),
                          nodeId));
    insertNodes(jointedNodes, sides);
    const int nT = countFreeDofs(translation.flags), nR = countFreeDofs(rotation.flags);
    if (nT == 0 && nR == 0) {
        joint->addPrimitive(PMIT_PRIM_WELD, Joint::knNullAxis, "WORLD");
        joint->setType(PMIT_JOINT_WELD);
        return joint;
    }
    double axis[3];
    // Translations are added before rotations. One free translation and one free rotation on the
    // same line give a prismatic and then a revolute primitive, which together act as a
    // cylindrical joint.
    for (int i = 0; i < nT; ++i) {
        getAxisRow(translation.axes, freeT[i], axis);
        joint->addPrimitive(PMIT_PRIM_PRISMATIC, axis, "WORLD");
    }
    // Three free rotations become one spherical primitive without an axis. Two were refused by
    // checkSerialCombination, so the loop below adds at most one revolute.
    if (nR == 3) {
        joint->addPrimitive(PMIT_PRIM_SPHERICAL, Joint::knNullAxis, "WORLD");
    } else {
        for (int i = 0; i < nR; ++i) {
            getAxisRow(rotation.axes, freeR[i], axis);
            joint->addPrimitive(PMIT_PRIM_REVOLUTE, axis, "WORLD");
        }
    }
    return joint;
}

// Returns an empty string when the free axes can be built as a joint, otherwise the reason they
// cannot. No free rotation passes with any number of translations, and one or three free rotations
// pass with zero or three translations; the other cases are tested or refused below.
std::string checkSerialCombination(const DofSet& rotation, const DofSet& translation) {
    const int r = countFreeDofs(rotation.flags), t = countFreeDofs(translation.flags);
    int freeT[3] = {-1, -1, -1}, freeR[3] = {-1, -1, -1}, locked[3] = {-1, -1, -1};
    partitionDofFlags(translation.flags, freeT, locked);
    partitionDofFlags(rotation.flags, freeR, locked);
    if (r == 1) {
        double rDir[3], t0[3], t1[3], n[3], c[3];
        getAxisRow(rotation.axes, freeR[0], rDir);
        if (t == 1) {
            getAxisRow(translation.axes, freeT[0], t0);
            // The cross product vanishes for parallel axes, in the same or the opposite direction.
            // Rotation (0,0,1) with translation (0,0,1) gives length 0 and passes; with (1,0,0) it
            // gives length 1 and is refused.
            cross3(rDir, t0, c);
            if (norm3(c) > mateAngleTolerance)
                return "Non-collinear prismatic and revolute axes in a cylindrical joint are "
                       "not supported.";
        } else if (t == 2) {
            getAxisRow(translation.axes, freeT[0], t0);
            getAxisRow(translation.axes, freeT[1], t1);
            // n is the normal of the sliding plane, and the rotation axis has to be parallel to
            // it. Slides along x and y give n = (0,0,1): a rotation about z passes, while one
            // about x leaves a cross product of length 1 and is refused.
            cross3(t0, t1, n);
            cross3(rDir, n, c);
            if (norm3(c) > mateAngleTolerance)
                return "The two prismatic axes are not lying in the plane perpendicular to the "
                       "revolute axis in a planar joint. This axis configuration is not "
                       "supported.";
        }
        return std::string();
    }
    if (r == 2)
        return "Two sequential revolute joints are not supported.";
    if (r == 3) {
        if (t == 1)
            return "Serial combination(s) of a prismatic and a spherical joint are not "
                   "supported.";
        if (t == 2)
            return "Serial combination(s) of prismatic and spherical joints are not supported.";
    }
    return std::string();
}

}  // namespace pmi_toolkit
