// The machine compile: objects made and compiled, the composition checked, the connection
// rules run, the root ground chosen and welded to the permeating body, the loops cut, the
// frames propagated, every object finished against the tree, and the state-vector manager and
// the sensor and actuator lists filled.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "corvex/cx.h"
#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/Constraint.hpp"
#include "mech/blocks/Edge.hpp"
#include "mech/blocks/EnvironmentBlock.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/blocks/PermeatingBody.hpp"
#include "mech/blocks/PermeatingWeld.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/CxBuilder.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/BlockFilter.hpp"
#include "mech/machine/BlockSyntax.hpp"
#include "mech/machine/CompileFeatures.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/topology/Tree.hpp"
#include "mech/topology/XformNetlist.hpp"

namespace {

const char* const kSource = "machine";

// Made on first use and never freed: the rules live as long as the process.
pmu::list<BlockSyntax*>& groundSyntaxes() {
    // A function-local static exists as soon as it is asked for, so rules can be added even during
    // static initialization of other sources.
    static auto* list = new pmu::list<BlockSyntax*>;
    return *list;
}

pmu::list<BlockSyntax*>& syntaxes() {
    static auto* list = new pmu::list<BlockSyntax*>;
    return *list;
}

// The handles as an n-by-1 real host matrix owned by the cleaner.
cxArray* handleMatrix(CxArrayCleaner& cleaner, const pmu::vector<double>& handles) {
    return createDoubleMatrix(cleaner, handles.data(), handles.data() + handles.size(), -1, 1);
}

void addBlockOf(ErrExcept* e, const MechObj* object) {
    // Objects without a block leave the error as it is, so callers need not test for one.
    if (object && object->getBlock()) e->addBlock(object->getBlock());
}

// Takes an object out of its bin, which holds it once; the rules take the objects out mostly
// in bin order, so the search is short.
void leaveBin(pmu::list<MechObj*>& bin, const MechObj* object) {
    const auto at = std::find(bin.begin(), bin.end(), object);
    if (at != bin.end()) bin.erase(at);
}

}  // namespace

// Ground rules run before the root is chosen, the others after the permeating body and the weld
// have been added. Both lists are shared by the machines of the process, keep the pointers given,
// and are applied in the order of registration.
void Machine::addGroundSyntax(BlockSyntax* syntax) {
    if (syntax == NULL) throwAssertion(kSource, 2433, "syntax != NULL", nullptr);
    groundSyntaxes().push_back(syntax);
}

void Machine::addSyntax(BlockSyntax* syntax) {
    if (syntax == NULL) throwAssertion(kSource, 2445, "syntax != NULL", nullptr);
    syntaxes().push_back(syntax);
}

const pmu::list<BlockSyntax*>& Machine::getGroundSyntaxes() { return groundSyntaxes(); }

const pmu::list<BlockSyntax*>& Machine::getSyntaxes() { return syntaxes(); }

RuntimeDataManipulator* Machine::getManipulator() const { return kernel->getRuntimeDataContext()->getManipulator(); }

// With two or more elements the steps depend on each other: the rules settle which objects remain,
// the root choice and the inertial objects give the tree its start, the cut builds the tree, and
// the transforms and post-compile work on the result. The compiled flag is set last, so an
// exception on the way does not mark the machine as ready. A single element takes the short path
// at the end, and an empty machine does nothing.
void Machine::compile() {
    buildObjects();
    resetMachineIds();
    compileObjects();
    const uint64_t n = netlist->getNumElements();
    if (n >= 2) {
        if (bins[GROUND].empty()) throw new ErrExcept(CC_NoGroundBlockFound);
        if (bins[BODY].empty()) {
            // Grounds without bodies are mostly a ground drawn apart from the bodies it should
            // hold: the ground rules name that ground, as they do when the bodies are in the
            // same machine.
            for (BlockSyntax* s : groundSyntaxes()) applySyntax(s);
            throw new ErrExcept(CC_NoBodyBlockFound);
        }
        if (bins[JOINT].empty()) throw new ErrExcept(CC_NoJointBlockFound);
        // Reads the ids stored on the grounds, so it runs while the ground bin is still as
        // buildObjects filled it, before the rules can take objects out.
        reattachStateVectorMgr();
        checkSyntax();
        cut();
        checkConstraintsCut();
        buildTransforms(THROW_ERRORS_DURING_COMPILE);
        postCompileObjects();
        RuntimeDataManipulator* m = getManipulator();
        transform2D = m->getArrayRead(m->createWork(9, m->identity->values));
        kernel->getRuntimeDataContext()->makeRunnable();
        // Refills a manager taken over above. Without one this does nothing, and getStateVectorMgr
        // makes and fills one on demand.
        fillStateVectorMgr();
        buildIOLists();
        compiled = true;
    } else if (n == 1 && objects[0]) {
        // A machine of nothing but this block: a sensor or actuator is switched off; any other
        // block meets the rules as in a larger machine, so that a body or joint wired to
        // nothing is refused instead of dropping out of the run.
        if (auto* io = dynamic_cast<CIO*>(objects[0]))
            deactivateIO(pmu::vector<CIO*>{io});
        else
            for (BlockSyntax* s : syntaxes()) applySyntax(s);
        // pickRoot does not run on this path, so the only block becomes the root itself, which
        // getIdentifier needs for its name.
        root = objects[0];
        buildTransforms(THROW_ERRORS_DURING_COMPILE);
    }
}

void Machine::buildTransforms(int errMode) {
    delete transformNetlist;
    // Cleared before the new netlist is made: if that constructor throws, the destructor must not
    // delete the old one a second time.
    transformNetlist = nullptr;
    transformNetlist = new XformNetlist(netlist, bins[BODY], bins[GROUND], errMode);
    transformNetlist->propagateTransforms(*getManipulator(), errMode);
}

// Makes one object per netlist element, in the slot of the element's index, and files it in the
// bin of its class. Slots without an element stay null. An ErrExcept from one block does not stop
// the loop, so a single throw at the end can name the other failing blocks too; the objects made
// until then stay in the table, where the destructor finds them.
void Machine::buildObjects() {
    const uint64_t n = netlist->getNumElements();
    objects.assign(n, nullptr);
    for (auto& bin : bins) bin.clear();
    ErrExcept* gathered = nullptr;
    for (uint64_t k = 0; k < n; ++k) {
        const CNode* element = netlist->getElement(k);
        if (!element) continue;
        auto* blockKernel = dynamic_cast<MechObjKernel*>(kernel->getKernel(element->getBlockHandle()));
        MECH_ASSERT(blockKernel != NULL, kSource);
        pmu::vector<double> ports;
        // The handles follow the order of the neighbour list, one per link; an element without
        // neighbours passes an empty vector.
        if (const NodeList* list = netlist->getNeighbours(k))
            for (const CNode* entry : *list) ports.push_back(entry->getPortHandle0());
        MechObj* obj = nullptr;
        try {
            obj = blockKernel->createObject(k, ports);
        } catch (ErrExcept* e) {
            if (blockKernel->getBlock()) e->addBlock(blockKernel->getBlock());
            ErrExcept::accumulate(gathered, e);
            continue;
        } catch (...) {
            // Any other exception leaves at once, so the errors gathered so far would otherwise
            // leak.
            delete gathered;
            throw;
        }
        objects[k] = obj;
        obj->setMachine(this);
        bins[obj->getMechClass()].push_back(obj);
    }
    if (gathered) throw gathered;
}

// Puts the ids back to the value that activate also writes before the real one. A ground that
// refuses the change does not keep the rest from being reset.
void Machine::resetMachineIds() {
    ErrExcept* gathered = nullptr;
    for (MechObj* ground : bins[GROUND]) {
        try {
            CxArrayCleaner cleaner;
            setParam(ground->getFullName(), pmu::string("MachineId"), cleaner.createString("[0 0]"));
        } catch (ErrExcept* e) {
            addBlockOf(e, ground);
            ErrExcept::accumulate(gathered, e);
        }
    }
    if (gathered) throw gathered;
}

// Compiles bin by bin and gathers the errors as buildObjects does. The error location points at an
// object's kernel only during its own compile and is reset on each way out, so a later error is
// not pinned on the wrong block.
void Machine::compileObjects() {
    RuntimeDataManipulator* m = getManipulator();
    ErrExcept* gathered = nullptr;
    for (auto& bin : bins)
        for (MechObj* obj : bin) {
            m->adjustErrorLocation(obj->getKernel());
            try {
                obj->compile(m);
            } catch (ErrExcept* e) {
                addBlockOf(e, obj);
                ErrExcept::accumulate(gathered, e);
            } catch (...) {
                m->adjustErrorLocation(nullptr);
                delete gathered;
                throw;
            }
            m->adjustErrorLocation(nullptr);
        }
    if (gathered) throw gathered;
}

// Lets go of the present manager, then takes over the one with the greatest id among the grounds
// that still have their own. With ids 4 and 7 both found, the manager of 7 is kept; if 7 has no
// manager of its own, that of 4 is. With none found the member stays null.
void Machine::reattachStateVectorMgr() {
    if (stateVectorMgr) {
        stateVectorMgr->release();
        StateVectorMgr::destroy(stateVectorMgr);
        stateVectorMgr = nullptr;
    }
    StateVectorMgr* taken = nullptr;
    int greatest = -1;
    for (MechObj* obj : bins[GROUND]) {
        auto* ground = static_cast<CGround*>(obj);
        const int id = ground->getStateVectorMgrId();
        if (id != -1) {
            // Only a manager made for this ground's block, never another machine's.
            StateVectorMgr* mgr = ground->findOwnStateVectorMgr();
            if (mgr && id > greatest) {
                taken = mgr;
                greatest = id;
            }
        }
        // Cleared on each ground, chosen or not, so that a later compile does not pick up an id
        // that has been dealt with.
        ground->setStateVectorMgrId(-1);
    }
    if (taken) stateVectorMgr = taken->addRef();
}

// The order matters: the ground rules may still absorb or detach objects before a root is picked,
// the inertial objects need that root, and the general rules then see the permeating body and the
// weld like other blocks.
void Machine::checkSyntax() {
    detectNonVirtualBoundaries();
    for (BlockSyntax* s : groundSyntaxes()) applySyntax(s);
    pickRoot();
    addInertialObjects();
    for (BlockSyntax* s : syntaxes()) applySyntax(s);
}

// Asks the host function about the blocks behind the objects. An empty answer lets the compile go
// on; a list of handles ends it with an error naming the blocks matched. It runs before the
// inertial objects are added, so the handles come only from the machine's own elements.
void Machine::detectNonVirtualBoundaries() {
    pmu::vector<MechObj*> all;
    pmu::vector<double> handles;
    for (const auto& bin : bins)
        for (MechObj* obj : bin) {
            all.push_back(obj);
            handles.push_back(netlist->getElement(obj->getIndex())->getBlockHandle());
        }
    CxArrayCleaner cleaner;
    cxArray* in = handleMatrix(cleaner, handles);
    cxArray* out = nullptr;
    callFunctionWithTrap(1, &out, 1, &in, "mech_detectNonVirtualBoundaries", false);
    cleaner.add(out);
    if (!out || cxGetNumberOfElements(out) == 0) return;
    if (!cxIsDouble(out) || cxIsComplex(out))
        throw new ErrExcept(CC_FunctionCallError, "mech_detectNonVirtualBoundaries", "the result is no list of handles");
    double* result = cxGetPr(out);
    const std::size_t count = cxGetNumberOfElements(out);
    auto* error = new ErrExcept(CC_MachineAcrossNonVirtualBoundaries);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t r = 0; r < count; ++r)
            if (result[r] == handles[i]) {
                // Marks the entry as used, so that one entry names one object. With objects of
                // handles 7, 9 and 9 and a result of one 9, only the second object is added.
                result[r] = -1.0;
                addBlockOf(error, all[i]);
                break;
            }
    throw error;
}

// Runs one rule over the objects its first filter accepts and the links of each. The rule's answer
// decides whether the neighbour stays, is detached, is handed to the object, or is merged and
// deleted. After a deletion the whole pass is repeated, because the links inherited by the
// surviving object can make the rule apply to objects already visited.
void Machine::applySyntax(BlockSyntax* syntax) {
    if (syntax == NULL) throwAssertion(kSource, 2329, "syntax != NULL", nullptr);
    BlockFilter* first = syntax->getFilter(FIRST_FILTER);
    BlockFilter* second = syntax->getFilter(SECOND_FILTER);
    bool again = true;
    while (again) {
        again = false;
        for (auto& bin : bins) {
            // The front object speaks for its whole bin. A first filter must therefore accept or
            // refuse a class as a whole; one that refuses a later member ends in the assertion
            // below.
            if (bin.empty() || !first->applies(bin.front())) continue;
            for (auto it = bin.begin(); it != bin.end();) {
                auto next = std::next(it);
                MechObj* a = *it;
                if (!first->applies(a))
                    throwAssertion(kSource, 2354, "syntax->getFilter(FIRST_FILTER)->applies(a)", nullptr);
                NodeList* list = netlist->getNeighbours(a->getIndex());
                // An object without links is shown to the rule with a null partner, if the second
                // filter accepts null. The rule can refuse it by throwing, but it has no neighbour
                // to act on, so an action as answer is an assertion.
                if ((!list || list->empty()) && second->applies(nullptr)) {
                    if (syntax->produce(a, nullptr, 0.0, 0.0) != ACTION_NONE)
                        throwAssertion(kSource, 2363, "production == ACTION_NONE", nullptr);
                }
                // An action edits a's list (the merged block's links are appended, the removed
                // block's entries erased), so after one the walk starts again over what is
                // left; a rule answers a connection it has answered once the same way again.
                bool restart = true;
                while (restart && list) {
                    restart = false;
                    for (auto c = list->begin(); c != list->end();) {
                        const CNode* entry = *c;
                        ++c;
                        MechObj* b = objects[entry->getIndex()];
                        if (!second->applies(b)) continue;
                        const SyntaxAction r =
                            syntax->produce(a, b, entry->getPortHandle0(), entry->getPortHandle1());
                        // Answers outside the range from ABSORB to DETACH change nothing, and the
                        // walk goes on with the next link.
                        if (r < ACTION_ABSORB || r > ACTION_DETACH) continue;
                        // The neighbour is about to leave its bin, which would invalidate next if
                        // it pointed there. In a bin a, b, c with a current and b taken out, next
                        // moves on to c first.
                        if (next != bin.end() && *next == b) ++next;
                        if (r == ACTION_DETACH) {
                            detach(b->getIndex());
                            // The object is out of the netlist and the table, so this list is what
                            // keeps it reachable for the destructor.
                            detached.push_back(b);
                        } else if (r == ACTION_ABSORB) {
                            // b already belongs to a: it leaves the table even when the merge
                            // is refused.
                            try {
                                absorb(b->getIndex(), a->getIndex());
                            } catch (ErrExcept*) {
                                objects[b->getIndex()] = nullptr;
                                leaveBin(bins[b->getMechClass()], b);
                                throw;
                            }
                        } else {
                            absorb(b->getIndex(), a->getIndex());
                            // absorb has emptied the slot and the bin entry, so nothing in the
                            // machine's table points at the object any more. It must come after
                            // absorb, which still reads the class from it.
                            delete b;
                            again = true;
                        }
                        restart = true;
                        break;
                    }
                }
                it = next;
            }
        }
    }
}

// Merges b's links into its neighbour a and takes b out of the table and its bin, without deleting
// it. Any answer but -1 from the netlist is reported as an illegal cycle, and then the table and
// bin are left as they were; the caller decides who owns b.
void Machine::absorb(std::size_t b, std::size_t a) {
    MechObj* obj = objects[b];
    if (netlist->mergeIntoNeighbour(b, a) != -1) {
        const void* block = obj->getBlock();
        throw new ErrExcept(&block, block ? 1 : 0, CC_IllegalBlockCycleDetected, obj->getClassName().c_str());
    }
    objects[b] = nullptr;
    leaveBin(bins[obj->getMechClass()], obj);
}

// Removes the element and its table entry but does not delete the object, so a caller must keep
// the pointer beforehand and put it in the detached list. The slot stays as null, which leaves the
// other indexes unchanged.
void Machine::detach(std::size_t k) {
    MechObj* obj = objects[k];
    netlist->removeElement(k);
    objects[k] = nullptr;
    if (obj) leaveBin(bins[obj->getMechClass()], obj);
}

// The one ground with an environment becomes the root. Several are an error naming their
// environment blocks, and with none the host function picks from the grounds' handles and the
// choice gets a default environment.
void Machine::pickRoot() {
    CGround* candidate = nullptr;
    ErrExcept* multiple = nullptr;
    pmu::map<double, CGround*> byHandle;
    pmu::vector<double> handles;
    for (MechObj* obj : bins[GROUND]) {
        auto* ground = static_cast<CGround*>(obj);
        if (CEnvironmentBlock* env = ground->getEnvironment()) {
            if (!candidate) {
                candidate = ground;
            } else {
                if (!multiple) {
                    // Made at the second environment found, with the first one's block added then;
                    // with three environments the error collects all three before it is thrown.
                    multiple = new ErrExcept(CC_MultipleEnv);
                    addBlockOf(multiple, candidate->getEnvironment());
                }
                addBlockOf(multiple, env);
            }
        }
        byHandle[ground->getHandle()] = ground;
        handles.push_back(ground->getHandle());
    }
    if (multiple) throw multiple;
    CGround* chosen = candidate;
    if (!chosen) {
        CxArrayCleaner cleaner;
        cxArray* in = handleMatrix(cleaner, handles);
        cxArray* out = nullptr;
        callFunctionWithTrap(1, &out, 1, &in, "mech_pick_root", false);
        cleaner.add(out);
        // The host's answer must be one of the grounds offered.
        auto found = byHandle.end();
        if (out && cxIsDouble(out) && !cxIsComplex(out) && cxGetNumberOfElements(out) > 0)
            found = byHandle.find(cxGetPr(out)[0]);
        if (found == byHandle.end())
            throw new ErrExcept(CC_FunctionCallError, "mech_pick_root", "the result is not the handle of a ground of the machine");
        chosen = found->second;
        RuntimeDataManipulator* m = getManipulator();
        CEnvironmentBlock* env = CEnvironmentBlock::createDefault(m, kernel);
        try {
            env->compile(m);
        } catch (...) {
            // The new environment has not been given to a ground yet, so a failed compile has to
            // free it here.
            delete env;
            throw;
        }
        chosen->setEnvironment(env);
        if (svIsFeatureEnabled(kEnvironmentWarningFeature)) zfWarning(CC_WarnNoEnvironmentBlock);
    }
    rootGround = chosen;
    root = chosen;
    // Marked before addInertialObjects runs, which uses isRoot to leave this ground out when it
    // redirects the others.
    chosen->setRoot();
    environmentBlock = chosen->getEnvironment();
    // The environment settings move from the block to the machine, where isVisualized, isTrimming
    // and setEngineDimension read them; those of an earlier compile are deleted.
    setMachineEnvironment(environmentBlock->takeMachineEnvironment());
}

// Puts the permeating body and a weld between the root ground and the rest of the machine. A link
// root - A first becomes root - body - A and then root - weld - body - A. The root's other links
// and the neighbours of the other grounds are moved to the body afterwards, so the grounds act as
// one. A root without a link has nowhere to insert them and is refused.
void Machine::addInertialObjects() {
    const std::size_t rootIndex = rootGround->getIndex();
    const NodeList* rootList = netlist->getNeighbours(rootIndex);
    if (!rootList || rootList->empty()) {
        const void* block = rootGround->getBlock();
        throw new ErrExcept(&block, block ? 1 : 0, CC_NoConnectionToWorld, rootGround->getFullName().c_str());
    }
    const uint64_t neighbour = rootList->front()->getIndex();
    RuntimeDataManipulator* m = getManipulator();
    auto* body = new CPBody(bins[GROUND], *m);
    // Appending gives the index that insertElement needs below: with six objects the body gets 6
    // and the weld 7. The two must go into the netlist in that same order, so that table and
    // netlist indexes agree.
    appendObject(body);
    body->setMachine(this);
    bins[BODY].push_back(body);
    auto* weld = new CWeld(*m);
    appendObject(weld);
    weld->setMachine(this);
    bins[JOINT].push_back(weld);
    // The body goes in before the weld, because the second call splits the link between root and
    // body that this one creates.
    netlist->insertElement(rootIndex, neighbour, body->getIndex());
    netlist->insertElement(rootIndex, body->getIndex(), weld->getIndex());
    // The root ground's other joints hang from the permeating body as those of the other
    // grounds do: the weld is left the root's one link, the one edge the tree grows from.
    netlist->moveLinks(rootIndex, body->getIndex(), weld->getIndex());
    for (MechObj* obj : bins[GROUND])
        if (!static_cast<CGround*>(obj)->isRoot()) netlist->redirectNeighbours(obj->getIndex(), body->getIndex());
    // Checked after the links have moved, when the degree counts what the body finally carries; a
    // degree already above 3 is kept.
    if (netlist->getDegree(body->getIndex()) < 3) netlist->setDegree(body->getIndex(), 3);
    // compileObjects ran before these two existed, so they are compiled here.
    body->compile(m);
    weld->compile(m);
}

// Builds the spanning tree from the root ground and opens the loops it reports. Dangling joints
// leave the machine with a warning, cut joints are replaced by constraints, and constraints are
// cut in place. The display marks on the joints are updated last.
void Machine::cut() {
    pmu::list<const CEdge*> edges;
    for (MechClass cls : {JOINT, CONSTRAINT})
        for (MechObj* obj : bins[cls]) {
            auto* edge = dynamic_cast<CEdge*>(obj);
            MECH_ASSERT(edge != NULL, kSource);
            edges.push_back(edge);
        }
    delete tree;
    tree = new CTree;
    pmu::list<const CEdge*> dangling;
    // Fills the cut list, the dangling edges and the tree in one go. It needs the root link and
    // the merged grounds that addInertialObjects has prepared.
    computeSpanningTree(*netlist, objects.data(), edges, rootGround, cutList, dangling, *tree);

    for (const CEdge* d : dangling) {
        MechObj* edge = objects[d->getIndex()];
        zfWarning(CC_DanglingJoint, edge->getFullName().c_str());
        for (bool sensors : {true, false}) {
            if (!(sensors ? edge->hasSensors() : edge->hasActuators())) continue;
            // The sensors and actuators of a joint that drops out are remembered here, so that
            // activate can switch them off after its general switch-on.
            for (MechObj* io : *(sensors ? edge->getSensors() : edge->getActuators()))
                if (auto* cio = dynamic_cast<CIO*>(io)) inactiveIO.push_back(cio);
        }
        detach(edge->getIndex());
        detached.push_back(edge);
    }

    // Copied after the dangling joints have left and before the cut ones do, so that the "off"
    // mark below also reaches joints that are about to be cut.
    const pmu::list<MechObj*> joints = bins[JOINT];
    pmu::list<MechObj*> cutJoints;
    // The cut joints leave the joint bin together, in one pass over it, also when a
    // replacement fails to compile.
    pmu::set<const MechObj*> cutOut;
    auto leaveJointBin = [&] { bins[JOINT].remove_if([&](MechObj* o) { return cutOut.count(o) != 0; }); };
    RuntimeDataManipulator* m = getManipulator();
    try {
        for (const CutRecord& record : cutList) {
            auto* e = dynamic_cast<CEdge*>(objects[record.edge->getIndex()]);
            MECH_ASSERT(e != NULL, kSource);
            switch (e->getMechClass()) {
                case JOINT: {
                    if (getModelEnvironment().ShowCutJoints) cutJoints.push_back(e);
                    cutOut.insert(e);
                    // From now on the replacement owns the joint.
                    CEdge* replacement = e->cut(record.first, record.second);
                    // The replacement takes over the joint's index, so netlist links to it now
                    // lead to the constraint and the destructor deletes it through the table. It
                    // is stored before its compile, so that it is not lost if that throws.
                    objects[e->getIndex()] = replacement;
                    bins[CONSTRAINT].push_back(replacement);
                    replacement->compile(m);
                    break;
                }
                case CONSTRAINT:
                    // A constraint stays the same object, so the table and its bin need no change;
                    // checkConstraintsCut later asks whether this has happened.
                    e->cut(record.first, record.second);
                    break;
                default:
                    throwAssertion(kSource, 642, nullptr, "Trying to cut incorrect block type");
            }
        }
    } catch (...) {
        leaveJointBin();
        throw;
    }
    leaveJointBin();
    // The order clears old marks before setting new ones. With joints J1, J2 and J3 and J2 cut,
    // all three are turned off and then J2 is turned on, provided ShowCutJoints is set.
    setCutAffordance("off", joints);
    setCutAffordance("on", cutJoints);
}

// Sends one host call for the whole list. Handles of -1 are left out, and an empty rest makes no
// call at all. A mark other than "on" counts as "off".
void Machine::setCutAffordance(const char* mark, const pmu::list<MechObj*>& list) {
    static cxArray* const on = createPersistentString("on");
    static cxArray* const off = createPersistentString("off");
    pmu::vector<double> handles;
    for (const MechObj* obj : list)
        if (obj->getHandle() != -1.0) handles.push_back(obj->getHandle());
    if (handles.empty()) return;
    CxArrayCleaner cleaner;
    cxArray* ins[2] = {std::strcmp(mark, "on") == 0 ? on : off, handleMatrix(cleaner, handles)};
    // Lives to the end of the function, so the handles stay under the guard during the call.
    InCallbackGuard guard(handles);
    callFunctionWithTrap(0, nullptr, 2, ins, "mech_cutAffordance", false);
}

// Needs the cut to have run: a constraint that still closes no loop was not on the cut list and
// stops the compile. The replacements for cut joints stand in the same bin and must pass the same
// test.
void Machine::checkConstraintsCut() {
    for (MechObj* obj : bins[CONSTRAINT]) {
        auto* constraint = dynamic_cast<CConstraint*>(obj);
        MECH_ASSERT(constraint != NULL, kSource);
        if (constraint->hasBeenCut()) continue;
        const void* block = obj->getBlock();
        throw new ErrExcept(&block, block ? 1 : 0, CC_SyntaxErrorWithConstraints);
    }
}

// Finishes the objects against the tree, sensors and actuators first, then bodies, joints and
// constraints. Unlike compileObjects it stops at the first error, after resetting the error
// location and adding the object's block.
void Machine::postCompileObjects() {
    RuntimeDataManipulator* m = getManipulator();
    for (MechClass cls : {JOINTSENSOR, JOINTACTUATOR, JOINTICACTUATOR, BODYSENSOR, BODY, JOINT, CONSTRAINT})
        for (MechObj* obj : bins[cls]) {
            // Objects whose element has left the netlist have no place in the tree and are passed
            // over.
            if (!netlist->getElement(obj->getIndex())) continue;
            m->adjustErrorLocation(obj->getKernel());
            try {
                obj->postCompile(m, tree, getObjectTable());
            } catch (ErrExcept* e) {
                m->adjustErrorLocation(nullptr);
                addBlockOf(e, obj);
                throw;
            } catch (...) {
                m->adjustErrorLocation(nullptr);
                throw;
            }
            m->adjustErrorLocation(nullptr);
        }
}

// Rebuilds the manager's contents from the root ground. States are added in the order of
// collectObjects, so once a tree exists they follow its branches and end with the constraints. The
// manager is reinitialized first, so a refill does not add to old entries, and the states are
// allocated only after the last block has been added.
void Machine::fillStateVectorMgr() {
    if (!stateVectorMgr) return;
    stateVectorMgr->reinitialize(rootGround, nullptr);
    pmu::list<MechObj*> ordered;
    collectObjects(ordered);
    for (MechObj* obj : ordered) {
        pmu::list<BlockStateMgr*>* managers = obj->createStateMgrs();
        if (!managers) continue;
        stateVectorMgr->addBlockStateMgrs(managers);
        // Frees the list itself; the block managers it points to are not deleted here.
        delete managers;
    }
    stateVectorMgr->allocateStates();
    stateVectorMgr->buildBlockInfo();
}

// Collects the blocks that activateIO switches, in tree order and then from the constraints.
// Entries that are not CIO objects are dropped.
void Machine::buildIOLists() {
    sensorList.clear();
    actuatorList.clear();
    auto add = [](pmu::list<CIO*>& to, pmu::list<MechObj*>* from, bool counted) {
        if (!from) return;
        for (MechObj* o : *from)
            if (auto* io = dynamic_cast<CIO*>(o))
                if (!counted || io->getIOCount() != 0) to.push_back(io);
    };
    if (tree)
        for (const CBranch* branch : tree->getBranches())
            for (uint64_t node : branch->getNodes()) {
                MechObj* obj = node < objects.size() ? objects[node] : nullptr;
                if (!obj) continue;
                if (obj->hasSensors()) add(sensorList, obj->getSensors(), true);
                if (obj->hasActuators()) add(actuatorList, obj->getActuators(), true);
            }
    for (MechObj* obj : bins[CONSTRAINT]) {
        add(sensorList, obj->getSensors(), false);
        add(actuatorList, obj->getActuators(), false);
    }
}
