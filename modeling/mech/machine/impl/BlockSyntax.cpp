/*
 * Defines the rules that judge pairs of connected blocks and creates them while the library loads.
 * Each constructor turns two class lists into filters through setFilter; produce then gets a pair
 * that passed both, and hands the second block to the first, throws an error naming the blocks, or
 * just answers which graph change the machine has to make. The order of registration matters: bars
 * are folded away before sensors and actuators are attached, and the broad rejections come after
 * that. A rule stores only its filters and fixed message data, nothing about a machine.
 */
#include "mech/machine/BlockSyntax.hpp"

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/BodyActuator.hpp"
#include "mech/blocks/BodySensor.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/blocks/ConstraintIO.hpp"
#include "mech/blocks/EnvironmentBlock.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/blocks/JointActuator.hpp"
#include "mech/blocks/JointSensor.hpp"
#include "mech/blocks/impl/BlockErrors.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/BlockFilter.hpp"
#include "mech/machine/Machine.hpp"

namespace {

const char* const kSource = "blocksyntax";

// The view of an object a rule needs; another kind is a broken filter.
template <class T>
T* as(MechObj* object) {
    T* view = dynamic_cast<T*>(object);
    MECH_ASSERT(view != NULL, kSource);
    return view;
}

const int kEdges[] = {JOINT, CONSTRAINT, NUM_MECH_CLASSES};
const int kBars[] = {BRANCHINGBAR, NUM_MECH_CLASSES};
const int kBarHosts[] = {BODY, JOINT, CONSTRAINT, NUM_MECH_CLASSES};
const int kInputsAndOutputs[] = {BODYSENSOR,    BODYACTUATOR,     JOINTSENSOR,        JOINTACTUATOR,
                                 JOINTICACTUATOR, CONSTRAINTSENSOR, CONSTRAINTACTUATOR, NUM_MECH_CLASSES};
const int kBodies[] = {BODY, GROUND, NUM_MECH_CLASSES};

// A rule over the two filters of lists (complementing the second when asked).
class Rule : public BlockSyntax {
protected:
    Rule(const int* first, const int* second, bool complementSecond = false) {
        setFilter(FIRST_FILTER, first, false);
        setFilter(SECOND_FILTER, second, complementSecond);
    }
};

// Rule 1: the ground keeps its machine environment block. A second block on one ground is the
// same fault as environment blocks on two grounds.
class EnvironmentGroundSyntax : public Rule {
public:
    EnvironmentGroundSyntax() : Rule(BlockSyntax::classList(GROUND), BlockSyntax::classList(ENVIRONMENT)) {}
    SyntaxAction produce(MechObj* first, MechObj* second, double, double) override {
        auto* ground = as<CGround>(first);
        if (CEnvironmentBlock* held = ground->getEnvironment()) {
            const void* blocks[2] = {held->getBlock(), second->getBlock()};
            throw new ErrExcept(blocks, 2, CC_MultipleEnv);
        }
        // The ground has to hold the block before ACTION_ABSORB is returned, because the machine
        // then drops the block from its table and bin and leaves it to its new owner.
        ground->setEnvironment(as<CEnvironmentBlock>(second));
        return ACTION_ABSORB;
    }
};

// Rules 2, 14, 15, 16: the two kinds must not meet. A first block without any connection is
// reported alone, with the message given for it.
class IllegalConnectionSyntax : public Rule {
public:
    IllegalConnectionSyntax(const int* first, const int* second, bool complementSecond, MechMessageId alone)
        : Rule(first, second, complementSecond), fAlone(alone) {}
    SyntaxAction produce(MechObj* first, MechObj* second, double, double) override {
        // A null second block gets here only where the second filter lets NONE pass, as in rules 2
        // and 14. The test must come first, since the code below reads both blocks.
        if (!second) throw mechblocks::makeObjectsError({first}, fAlone, first->getFullName().c_str());
        ErrExcept* e = mechblocks::makeObjectsError({first, second}, CC_IllegalConnection);
        e->setArguments(first->getClassDisplayName().c_str(), second->getClassDisplayName().c_str(), nullptr,
                        nullptr);
        throw e;
    }

private:
    MechMessageId fAlone;
};

// Rules 3 and 4: a branching bar's side that must not lead to the second kind.
class IllegalLeftRightSyntax : public Rule {
public:
    IllegalLeftRightSyntax(const int* second, int side, const char* sideName)
        : Rule(kBars, second), fSide(side), fSideName(pmStrdup(sideName)) {}
    ~IllegalLeftRightSyntax() override { utFree(fSideName); }
    SyntaxAction produce(MechObj* first, MechObj* second, double firstPort, double) override {
        static const char kSides[2] = {'L', 'R'};
        // The bar's other side may lead to these classes. With fSide 1, an 'L' port returns here
        // and an 'R' port goes on to the error.
        if (portSide(first, firstPort) != kSides[fSide]) return ACTION_NONE;
        ErrExcept* e = mechblocks::makeObjectsError({first, second}, CC_IllegalSideConnection);
        e->setArguments(second->getClassDisplayName().c_str(), fSideName, first->getClassDisplayName().c_str(),
                        nullptr);
        throw e;
    }

private:
    int fSide;  // 0 'L', 1 'R'
    char* fSideName;
};

// Rule 5: two bars wired right to left become one (the pair is merged when seen from the bar
// whose right port it is); the same side twice, or a bar met as its own neighbour, is a loop.
class BranchingBranchingSyntax : public Rule {
public:
    BranchingBranchingSyntax() : Rule(kBars, kBars) {}
    SyntaxAction produce(MechObj* first, MechObj* second, double firstPort, double secondPort) override {
        if (first != second) {
            const char s1 = portSide(first, firstPort);
            const char s2 = portSide(second, secondPort);
            // Take bar A with its right port wired to the left port of bar B. Seen from A the
            // sides are 'R' and 'L', so B is merged into A and destroyed; seen from B they are 'L'
            // and 'R', and nothing happens. Equal sides fall through to the loop error.
            if (s1 != s2) return s1 == 'R' ? ACTION_ABSORB_DELETE : ACTION_NONE;
        }
        throw mechblocks::makeObjectsError({first}, CC_BranchingBarCycleDetected);
    }
};

// Rule 6: the block a bar branches takes the bar's other connections.
class BranchableBarSyntax : public Rule {
public:
    BranchableBarSyntax() : Rule(kBarHosts, BlockSyntax::classList(BRANCHINGBAR)) {}
    // Merging the two graph elements is what moves the bar's connections to its host, so nothing
    // is handed over here. Rules 7 to 13 depend on it, as they match sensors and actuators
    // connected directly to a body, joint or constraint.
    SyntaxAction produce(MechObj*, MechObj*, double, double) override { return ACTION_ABSORB_DELETE; }
};

// Rule 7: the joint finds the primitive by name and refuses spherical and weld primitives by
// their type (not by the first letter of the name).
class JointActuatorSyntax : public Rule {
public:
    JointActuatorSyntax() : Rule(BlockSyntax::classList(JOINT), BlockSyntax::classList(JOINTACTUATOR)) {}
    SyntaxAction produce(MechObj* first, MechObj* second, double, double) override {
        as<CJoint>(first)->addActuator(as<CJointActuator>(second));
        return ACTION_ABSORB;
    }
};

// Rules 8 to 11: the first block takes the sensor or actuator over.
template <int First, int Second, class Owner, class IO, void (Owner::*Add)(IO*)>
class AttachSyntax : public Rule {
public:
    AttachSyntax() : Rule(BlockSyntax::classList(First), BlockSyntax::classList(Second)) {}
    SyntaxAction produce(MechObj* first, MechObj* second, double, double) override {
        (as<Owner>(first)->*Add)(as<IO>(second));
        return ACTION_ABSORB;
    }
};

// Rules 12 and 13: at the body's frame on the port.
template <int Second, class IO, void (CBody::*Add)(IO*, double)>
class BodyIOSyntax : public Rule {
public:
    BodyIOSyntax() : Rule(BlockSyntax::classList(BODY), BlockSyntax::classList(Second)) {}
    // Only the body's own port handle is passed on, as it selects the frame; the port of the
    // sensor or actuator is not needed.
    SyntaxAction produce(MechObj* first, MechObj* second, double firstPort, double) override {
        (as<CBody>(first)->*Add)(as<IO>(second), firstPort);
        return ACTION_ABSORB;
    }
};

// Rules 17 and 18: a shared environment block leaves the machine.
class SharedEnvironmentSyntax : public Rule {
public:
    explicit SharedEnvironmentSyntax(const int* first) : Rule(first, BlockSyntax::classList(SHAREDENVIRONMENT)) {}
    // The first block does not take the environment block over, so this is not an absorb: the
    // machine goes on owning the object.
    SyntaxAction produce(MechObj*, MechObj*, double, double) override { return ACTION_DETACH; }
};

// Rules 19 and 20: a body or joint left with no connection is a machine of its own.
class IllegalSingletonSyntax : public Rule {
public:
    explicit IllegalSingletonSyntax(int first) : Rule(BlockSyntax::classList(first), BlockSyntax::classList(NONE)) {}
    SyntaxAction produce(MechObj* first, MechObj*, double, double) override {
        throw mechblocks::makeObjectsError({first}, CC_SingleBlockSubmachineNotGrounded, first->getFullName().c_str());
    }
};

// Rule 21: the edge learns the body on each of its ports.
class EdgeBodySyntax : public Rule {
public:
    EdgeBodySyntax() : Rule(kEdges, kBodies) {}
    SyntaxAction produce(MechObj* first, MechObj* second, double firstPort, double secondPort) override {
        // A ground counts as a body here, since kBodies holds both classes. Both blocks stay in
        // the graph, hence ACTION_NONE although the edge has changed.
        as<CEdge>(first)->connectBody(second, firstPort, secondPort);
        return ACTION_NONE;
    }
};

bool registerSyntaxes() {
    // Errors are thrown as pointers, and one that escaped from the initialiser of a
    // namespace-scope constant would end the program, so both kinds are caught and deleted. Rules
    // added before a failure stay registered.
    try {
        Machine::addGroundSyntax(new EnvironmentGroundSyntax);
        // The complemented list refuses everything next to a ground except a joint or constraint,
        // and NONE as well, so an unconnected ground is reported too. The environment rule must
        // come first, because it absorbs a block that this rule would reject.
        Machine::addGroundSyntax(new IllegalConnectionSyntax(BlockSyntax::classList(GROUND), kEdges, true,
                                                             CC_NoConnectionToWorld));
        Machine::addSyntax(new IllegalLeftRightSyntax(kBarHosts, 1, "sensor/actuator"));
        Machine::addSyntax(new IllegalLeftRightSyntax(kInputsAndOutputs, 0, "body/joint/constraint/driver"));
        // Chains of bars shrink to one bar before the next rule folds that bar into its host.
        Machine::addSyntax(new BranchingBranchingSyntax);
        Machine::addSyntax(new BranchableBarSyntax);
        Machine::addSyntax(new JointActuatorSyntax);
        Machine::addSyntax(new AttachSyntax<JOINT, JOINTSENSOR, CJoint, CJointSensor, &CJoint::addSensor>);
        Machine::addSyntax(new AttachSyntax<JOINT, JOINTICACTUATOR, CJoint, CIcActuator, &CJoint::addIcActuator>);
        Machine::addSyntax(new AttachSyntax<CONSTRAINT, CONSTRAINTACTUATOR, CConstraint, CConstraintActuator,
                                            &CConstraint::addActuator>);
        Machine::addSyntax(
            new AttachSyntax<CONSTRAINT, CONSTRAINTSENSOR, CConstraint, CConstraintSensor, &CConstraint::addSensor>);
        Machine::addSyntax(new BodyIOSyntax<BODYACTUATOR, CBodyActuator, &CBody::addActuator>);
        Machine::addSyntax(new BodyIOSyntax<BODYSENSOR, CBodySensor, &CBody::addSensor>);
        // Must follow the attaching rules: a joint sensor on a joint is absorbed by then. A sensor
        // or actuator still in the graph has a wrong neighbour or none, and the full class list
        // matches both cases.
        Machine::addSyntax(new IllegalConnectionSyntax(kInputsAndOutputs, BlockSyntax::allClassesList(), false,
                                                       CC_SingleBlockSubmachineNotGrounded));
        Machine::addSyntax(new IllegalConnectionSyntax(kEdges, kEdges, false, CC_SingleBlockSubmachineNotGrounded));
        Machine::addSyntax(new IllegalConnectionSyntax(kBodies, kBodies, false, CC_SingleBlockSubmachineNotGrounded));
        Machine::addSyntax(new SharedEnvironmentSyntax(kBodies));
        Machine::addSyntax(new SharedEnvironmentSyntax(kEdges));
        // Comes after the shared environment blocks are detached, so a body or joint whose sole
        // neighbour was such a block counts as unconnected.
        Machine::addSyntax(new IllegalSingletonSyntax(BODY));
        Machine::addSyntax(new IllegalSingletonSyntax(JOINT));
        Machine::addSyntax(new EdgeBodySyntax);
    } catch (PMAssertion* a) {
        delete a;
        return false;
    } catch (PRAderuzide* e) {
        delete e;
        return false;
    }
    return true;
}

// Initialising this constant is what runs the registration at load; without it the machine's lists
// would lack these rules.
const bool registered = registerSyntaxes();

}  // namespace

BlockSyntax::BlockSyntax() : fFilter{nullptr, nullptr} {}

BlockSyntax::~BlockSyntax() {
    for (BlockFilter* f : fFilter) delete f;
}

// Memory from utCalloc has to go back through utFree, so this and operator delete below must
// change together.
void* BlockSyntax::operator new(std::size_t size) {
    void* block = utCalloc(1, size);
    if (!block) throwMallocError();
    return block;
}

void BlockSyntax::operator delete(void* block) { utFree(block); }

BlockFilter* BlockSyntax::getFilter(int filter) const {
    if (!(filter >= 0 && filter < NUM_FILTERS))
        throwAssertion(kSource, 128, "filter >= 0 && filter < NUM_FILTERS", nullptr);
    if (fFilter[filter] == NULL) throwAssertion(kSource, 129, "fFilter[filter] != NULL", nullptr);
    return fFilter[filter];
}

void BlockSyntax::setFilter(int filter, const int* classes, bool complement) {
    if (!(filter >= 0 && filter < NUM_FILTERS))
        throwAssertion(kSource, 118, "filter >= 0 && filter < NUM_FILTERS", nullptr);
    if (fFilter[filter] != NULL) throwAssertion(kSource, 119, "fFilter[filter] == NULL", nullptr);
    // The slot is filled last, so a list that makes the BlockFilter constructor throw leaves it
    // null.
    auto* f = new BlockFilter(classes);
    if (complement) f->complement();
    fFilter[filter] = f;
}

const int* BlockSyntax::classList(int type) {
    // A function-local static is built on first use, so the table is ready when registerSyntaxes
    // asks for it during load, whatever the order of initialisation. For JOINT the result points
    // at the pair {JOINT, NUM_MECH_CLASSES}.
    static int (*lists)[2] = [] {
        auto* made = new int[NUM_MECH_CLASSES][2];
        for (int t = 0; t < NUM_MECH_CLASSES; ++t) {
            made[t][0] = t;
            made[t][1] = NUM_MECH_CLASSES;
        }
        return made;
    }();
    if (!(type >= 0 && type < NUM_MECH_CLASSES))
        throwAssertion(kSource, 150, "type >= 0 && type < NUM_MECH_CLASSES", nullptr);
    return lists[type];
}

const int* BlockSyntax::allClassesList() {
    static const int* list = [] {
        auto* made = new int[NUM_MECH_CLASSES + 1];
        // The loop includes NUM_MECH_CLASSES itself, so the last of the seventeen entries is also
        // the end mark.
        for (int t = 0; t <= NUM_MECH_CLASSES; ++t) made[t] = t;
        return made;
    }();
    return list;
}

char portSide(const MechObj* block, double portHandle) {
    CxArrayCleaner cleaner;
    cxArray* handles = getParam("PortHandles", block->getHandle());
    cleaner.add(handles);
    const cxArray* left = handles && cxIsStruct(handles) && cxGetNumberOfElements(handles) > 0
                              ? cxGetField(handles, 0, "LConn")
                              : nullptr;
    // Only the first "LConn" handle is compared. A further left port, a block without left ports
    // and an unexpected parameter value all give 'R', so 'R' does not prove that the port is on
    // the right.
    if (left && cxIsDouble(left) && cxGetNumberOfElements(left) > 0 && cxGetPr(left)[0] == portHandle) return 'L';
    return 'R';
}
