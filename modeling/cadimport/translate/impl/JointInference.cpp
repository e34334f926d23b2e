/*
 * Gathers the mates of an assembly tree into groups that connect the same two placements, then
 * turns each group into a joint and hands it to the subsystem that owns it. Collection descends
 * through flexible subassemblies with one shared path, which grows and shrinks along the way, and
 * one shared group table. Conversion starts only after the whole tree is collected, so a group has
 * all its mates before inferJoint runs.
 */
#include "cadimport/translate/JointInference.hpp"

#include "cadimport/cad/Constrain.hpp"
#include "cadimport/mechanism/Joint.hpp"
#include "cadimport/mechanism/KNModel.hpp"
#include "cadimport/mechanism/Subsystem.hpp"
#include "cadimport/translate/JointPlacement.hpp"

#include "NestingCheck.hpp"

namespace pmi_toolkit {

// The key is the deepest placement on the component path that has a node, so mates on two parts
// inside one translated body share a key. It is empty when no prefix has a node.
std::string constrainSideKey(const AssemComp& path, const AssemComp* comp,
                             const ModelNodes& modelNodes) {
    if (!comp || comp->getCadModelRefCount() == 0)
        return modelNodes.placementKey(path);
    boost::shared_ptr<KNBase> node;
    boost::shared_ptr<CadModelRef> ref;
    std::string key;
    findBodyOfComponent(path, comp, modelNodes, node, ref, &key);
    return key;
}

int collectConstrainGroups(boost::shared_ptr<KNModel> model, boost::shared_ptr<CadModel> assembly,
                           const ModelNodes& modelNodes, AssemComp& path, ConstrainGroups& groups,
                           std::string& failure) {
    if (!assembly)
        return PMIT_OK;
    for (unsigned long i = 0; i < assembly->getChildModelCount(); ++i) {
        boost::shared_ptr<CadModelRef> child = assembly->getChildModelAt(i);
        // Mates inside a subassembly that is not flexible are not collected, and a child without
        // children of its own is skipped.
        if (!child || !child->cadModel || child->cadModel->getChildModelCount() == 0 ||
            !child->getFlexibleFlag())
            continue;
        failure = nestingFailure(modelNodes, path, *child);
        if (!failure.empty())
            return PMIT_ERR_GENERIC;
        path.addCadModelRef(child);
        const int code =
            collectConstrainGroups(model, child->cadModel, modelNodes, path, groups, failure);
        // The ref is removed before the code is checked, so the caller gets its path back
        // unchanged on failure too.
        path.removeLastCadModelRef();
        if (code != PMIT_OK)
            return code;
    }
    for (unsigned long i = 0; i < assembly->getConstrainCount(); ++i) {
        boost::shared_ptr<Constrain> mate = assembly->getConstrainAt(i);
        if (!mate)
            continue;
        const std::string side1 = constrainSideKey(path, mate->comp1.get(), modelNodes);
        const std::string side2 = constrainSideKey(path, mate->comp2.get(), modelNodes);
        // Sorting the two keys puts mates that list their sides in opposite order into the same
        // group.
        const std::string key = side2 < side1 ? side2 + " " + side1 : side1 + " " + side2;
        // Children are visited first, so if a key turns up on two levels, the group keeps the
        // deeper assembly and path.
        boost::shared_ptr<ConstrainToJoint>& group = groups[key];
        if (!group)
            group.reset(new ConstrainToJoint(assembly, path));
        group->addConstrain(mate);
    }
    return PMIT_OK;
}

int convertConstrainsToJoints(std::string& report, boost::shared_ptr<KNModel> model,
                              boost::shared_ptr<CadModel> cadModel, const ModelNodes& modelNodes,
                              JointedNodes& jointedNodes) {
    report.clear();
    AssemComp path;
    ConstrainGroups groups;
    std::string failure;
    const int collected =
        collectConstrainGroups(model, cadModel, modelNodes, path, groups, failure);
    if (collected != PMIT_OK) {
        report = failure;
        return collected;
    }
    for (const auto& entry : groups) {
        ConstrainToJoint& group = *entry.second;
        int32_t code = PMIT_OK;
        boost::shared_ptr<Joint> joint = group.inferJoint(code, model, modelNodes, jointedNodes);
        // An unhandled mate is reported and the run goes on, often with a weld; any other error
        // ends the conversion at once.
        if (code == PMIT_ERR_UNHANDLED_CONSTRAIN)
            report += group.report;
        else if (code != PMIT_OK)
            return code;
        if (!joint)
            continue;
        // The joint belongs to the assembly that holds the mates, so it is added to the subsystem
        // at the group's path, not to either part.
        boost::shared_ptr<Subsystem> subsystem =
            boost::dynamic_pointer_cast<Subsystem>(modelNodes.getNode(group.assemblyPath));
        if (subsystem)
            subsystem->addJoint(joint);
    }
    return PMIT_OK;
}

}  // namespace pmi_toolkit
