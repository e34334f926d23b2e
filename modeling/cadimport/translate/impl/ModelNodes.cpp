/*
 * Stores mechanism nodes under a text key that describes where a component sits in the CAD tree,
 * so two placements of one model get separate entries. A key is made by walking from the top model
 * through the references of a path and noting each one's position among its parent's children.
 * nestingFailure uses the same path to stop a descent that would not end or would go too deep.
 */
#include "cadimport/translate/ModelNodes.hpp"

#include "NestingCheck.hpp"

#include <cstdio>

namespace pmi_toolkit {
namespace {

// Appends "/" and the position of ref among parent's children; false when it is not one.
bool appendIndex(const CadModel* parent, const CadModelRef* ref, std::string& key) {
    if (!parent || !ref)
        return false;
    // Matching is by pointer, so two references that place the same model stay distinct.
    for (unsigned long i = 0; i < parent->children.size(); ++i) {
        if (parent->children[i].get() == ref) {
            char text[32];
            std::snprintf(text, sizeof text, "/%08lu", i);
            key += text;
            return true;
        }
    }
    return false;
}

}  // namespace

ModelNodes::ModelNodes(boost::shared_ptr<CadModel> t) : top(t) {}

// The path is prefix followed by at most count references of comp. The second child's first child
// gives "/00000001/00000000".
std::string ModelNodes::placementKey(const AssemComp& prefix, const AssemComp* comp,
                                     unsigned long count) const {
    std::string key;
    const CadModel* parent = top.get();
    auto step = [&](const boost::shared_ptr<CadModelRef>& ref) {
        if (!appendIndex(parent, ref.get(), key))
            return false;
        parent = ref->cadModel.get();
        return true;
    };
    // A reference that is not a child of the model reached so far makes the whole key empty, which
    // setNode takes as nothing to store.
    for (const auto& ref : prefix.refs)
        if (!step(ref))
            return std::string();
    if (comp) {
        for (unsigned long i = 0; i < count && i < comp->refs.size(); ++i)
            if (!step(comp->refs[i]))
                return std::string();
    }
    // An empty path stands for the top model itself and needs a key different from the empty one
    // that signals failure.
    if (key.empty())
        key = top ? "/" : "";
    return key;
}

std::string ModelNodes::placementKey(const AssemComp& path) const {
    return placementKey(path, nullptr, 0);
}

void ModelNodes::setNode(const AssemComp& path, boost::shared_ptr<KNBase> node) {
    const std::string key = placementKey(path);
    if (!key.empty())
        nodes[key] = node;
}

boost::shared_ptr<KNBase> ModelNodes::getNode(const std::string& key) const {
    auto it = nodes.find(key);
    return it == nodes.end() ? boost::shared_ptr<KNBase>() : it->second;
}

boost::shared_ptr<KNBase> ModelNodes::getNode(const AssemComp& path) const {
    return getNode(placementKey(path));
}

bool ModelNodes::isOnPath(const AssemComp& path, const CadModel* model) const {
    if (model == top.get())
        return true;
    for (const auto& ref : path.refs)
        if (ref && ref->cadModel.get() == model)
            return true;
    return false;
}

std::string nestingFailure(const ModelNodes& modelNodes, const AssemComp& path,
                           const CadModelRef& child) {
    // Tested before the depth, so a model that contains itself is reported as such.
    if (modelNodes.isOnPath(path, child.cadModel.get()))
        return "The CAD model " + child.cadModel->getName() + " placed as " + child.getName() +
               " contains itself. The assembly cannot be translated.\n";
    if (path.getCadModelRefCount() >= kMaxAssemblyDepth)
        return "The CAD assembly nests sub-assemblies more than " +
               std::to_string(kMaxAssemblyDepth) +
               " levels deep. The assembly cannot be translated.\n";
    return std::string();
}

}  // namespace pmi_toolkit
