// The CAD side of the toolkit: parts and sub-assemblies (CadModel), their placed uses inside a
// parent model (CadModelRef), and named CAD joint records. Every object is held by
// boost::shared_ptr; a model may be placed by many references. Nothing checks for cycles.
#pragma once

#include "cadimport/CadToolkitExport.hpp"
#include "cadimport/cad/PmitTypes.h"
#include "cadimport/cad/Transform.hpp"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace pmi_toolkit {

class CadModelRef;
class Constrain;

class CADTOOLKIT_EXPORT CadBase {
public:
    CadBase() = default;
    explicit CadBase(const std::string& name, const std::string& secondName = std::string());
    virtual ~CadBase();

    const std::string& getName() const { return name; }
    const std::string& getSecondName() const { return secondName; }

    std::string name;
    std::string secondName;
};

// A named CAD joint record; it carries nothing beyond its name.
class CADTOOLKIT_EXPORT CadJoint : public CadBase {
public:
    explicit CadJoint(const std::string& name);
    ~CadJoint() override;
};

// A part or sub-assembly with mass properties, geometry file and optional material, all in
// the units of the default CadUnit at the time of translation.
class CADTOOLKIT_EXPORT CadModel : public CadBase {
public:
    // inertia: Ixx, Iyy, Izz, Ixy, Ixz, Iyz; cg: three values; matProp may be null.
    CadModel(const std::string& name, double mass, const double* inertia, const double* cg,
             double volume, double surfaceArea, const std::string& fileName,
             const pmit_vis_mat_prop* matProp);
    ~CadModel() override;
    CadModel(const CadModel&) = delete;
    CadModel& operator=(const CadModel&) = delete;

    // Appends the reference and sets its instanceIndex to the number of earlier children
    // with the same name.
    void addCadModelRef(boost::shared_ptr<CadModelRef> ref);
    void addConstrain(boost::shared_ptr<Constrain> constrain);
    void addCadJoint(boost::shared_ptr<CadJoint> joint);

    // Empty pointer when the index is not below the count.
    boost::shared_ptr<CadModelRef> getChildModelAt(unsigned long index) const;
    boost::shared_ptr<Constrain> getConstrainAt(unsigned long index) const;
    boost::shared_ptr<CadJoint> getCadJointAt(unsigned long index) const;
    unsigned long getChildModelCount() const { return children.size(); }
    unsigned long getConstrainCount() const { return constrains.size(); }
    unsigned long getCadJointCount() const { return cadJoints.size(); }

    // Replaces the owned copy; null leaves the model without material.
    void setMatProp(const pmit_vis_mat_prop* matProp);
    const pmit_vis_mat_prop* getMatProp() const { return matProp.get(); }

    double getMass() const { return mass; }
    const double* getInertia() const { return inertia; }
    const double* getCG() const { return cg; }
    double getVolume() const { return volume; }
    double getSurfaceArea() const { return surfaceArea; }
    const std::string& getFileName() const { return fileName; }
    void setFileName(const std::string& name) { fileName = name; }

    std::vector<boost::shared_ptr<CadModelRef>> children;
    std::vector<boost::shared_ptr<Constrain>> constrains;
    std::vector<boost::shared_ptr<CadJoint>> cadJoints;
    double mass;
    double inertia[6];
    double cg[3];
    double volume;
    double surfaceArea;
    std::string fileName;
    std::unique_ptr<pmit_vis_mat_prop> matProp;
};

// A placed use of a shared CadModel inside a parent model; the Transform base is the placement.
class CADTOOLKIT_EXPORT CadModelRef : public CadBase, public Transform {
public:
    CadModelRef(const std::string& name, const std::string& secondName,
                boost::shared_ptr<CadModel> cadModel, const double* rotation,
                const double* position, double scale, bool flexible, bool fixed,
                const pmit_vis_mat_prop* matProp);
    ~CadModelRef() override;
    CadModelRef(const CadModelRef&) = delete;
    CadModelRef& operator=(const CadModelRef&) = delete;

    // name when instanceIndex is 0, else name + "-" + instanceIndex in decimal.
    std::string getDisplayName() const;

    void setMatProp(const pmit_vis_mat_prop* matProp);
    const pmit_vis_mat_prop* getMatProp() const { return matProp.get(); }

    boost::shared_ptr<CadModel> getCadModel() const { return cadModel; }
    bool getFlexibleFlag() const { return flexible; }
    void setFlexibleFlag(bool value) { flexible = value; }
    bool getFixedFlag() const { return fixed; }
    void setFixedFlag(bool value) { fixed = value; }
    unsigned long getInstanceIndex() const { return instanceIndex; }
    void setInstanceIndex(unsigned long value) { instanceIndex = value; }

    boost::shared_ptr<CadModel> cadModel;
    // A flexible reference whose model has children becomes a subsystem of its own parts.
    bool flexible;
    // The placed part is welded to its level's root.
    bool fixed;
    // All bits set until a model adds the reference.
    unsigned long instanceIndex;
    std::unique_ptr<pmit_vis_mat_prop> matProp;
};

}  // namespace pmi_toolkit
