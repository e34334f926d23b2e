/*
 * Implements the model tree: a model owns its mass data and material copy and holds shared lists
 * of child references, constraints and joints. A child reference combines a name, a placement and
 * the model it places. Adding a reference to a parent assigns its instance index, from which its
 * display name is built, so the order of additions decides the names.
 */
#include "cadimport/cad/CadModel.hpp"

#include "cadimport/cad/Constrain.hpp"

#include <algorithm>

namespace pmi_toolkit {
namespace {

// Deep copy, so the caller may change or free its struct afterwards; null stands for no material.
std::unique_ptr<pmit_vis_mat_prop> copyMatProp(const pmit_vis_mat_prop* source) {
    if (!source)
        return nullptr;
    return std::unique_ptr<pmit_vis_mat_prop>(new pmit_vis_mat_prop(*source));
}

// An index past the end yields an empty pointer instead of an exception.
template <class T>
boost::shared_ptr<T> elementAt(const std::vector<boost::shared_ptr<T>>& list,
                               unsigned long index) {
    return index < list.size() ? list[index] : boost::shared_ptr<T>();
}

}  // namespace

CadBase::CadBase(const std::string& n, const std::string& second) : name(n), secondName(second) {}
CadBase::~CadBase() = default;

CadJoint::CadJoint(const std::string& n) : CadBase(n) {}
CadJoint::~CadJoint() = default;

CadModel::CadModel(const std::string& n, double m, const double* in, const double* centre,
                   double vol, double area, const std::string& file,
                   const pmit_vis_mat_prop* material)
    : CadBase(n), mass(m), volume(vol), surfaceArea(area), fileName(file),
      matProp(copyMatProp(material)) {
    // The caller must supply at least six inertia values and three for the centre.
    std::copy(in, in + 6, inertia);
    std::copy(centre, centre + 3, cg);
}

CadModel::~CadModel() = default;

// The index is the number of earlier children with exactly the same name, counted before the new
// one is appended. Adding a, b, a gives 0, 0, 1. The reference must not be null, and since the
// index is stored in it, adding the same reference again overwrites the earlier value.
void CadModel::addCadModelRef(boost::shared_ptr<CadModelRef> ref) {
    unsigned long sameName = 0;
    for (const auto& child : children)
        if (child && child->name == ref->name)
            ++sameName;
    children.push_back(ref);
    ref->instanceIndex = sameName;
}

void CadModel::addConstrain(boost::shared_ptr<Constrain> constrain) {
    constrains.push_back(constrain);
}

void CadModel::addCadJoint(boost::shared_ptr<CadJoint> joint) { cadJoints.push_back(joint); }

boost::shared_ptr<CadModelRef> CadModel::getChildModelAt(unsigned long index) const {
    return elementAt(children, index);
}
boost::shared_ptr<Constrain> CadModel::getConstrainAt(unsigned long index) const {
    return elementAt(constrains, index);
}
boost::shared_ptr<CadJoint> CadModel::getCadJointAt(unsigned long index) const {
    return elementAt(cadJoints, index);
}

// The new copy is made before the old one is released, so passing the pointer to the current
// material works too.
void CadModel::setMatProp(const pmit_vis_mat_prop* material) { matProp = copyMatProp(material); }

// An index of ~0UL marks a reference that no parent has numbered yet.
CadModelRef::CadModelRef(const std::string& n, const std::string& second,
                         boost::shared_ptr<CadModel> model, const double* rot, const double* pos,
                         double s, bool isFlexible, bool isFixed,
                         const pmit_vis_mat_prop* material)
    : CadBase(n, second), Transform(rot, pos, s), cadModel(model), flexible(isFlexible),
      fixed(isFixed), instanceIndex(~0UL), matProp(copyMatProp(material)) {}

CadModelRef::~CadModelRef() = default;

// The first of its name keeps the plain name; the second "a" has index 1 and becomes "a-1".
std::string CadModelRef::getDisplayName() const {
    if (instanceIndex == 0)
        return name;
    return name + "-" + std::to_string(instanceIndex);
}

void CadModelRef::setMatProp(const pmit_vis_mat_prop* material) {
    matProp = copyMatProp(material);
}

}  // namespace pmi_toolkit
