// The nodes of the visualization data tree: the base of every node, groups, transforms and
// bodies. Producers implement these interfaces over their own objects; the graphics factory
// makes one graphics node per data node, chosen by the node's signature text.
#ifndef PM_VIS_DATAI_HPP
#define PM_VIS_DATAI_HPP

#include <string>

#include "vis/visdata/Signal.hpp"
#include "vis/visdata/VisDataExport.hpp"

namespace pm_vis {

class VISDATA_EXPORT DataI {
public:
    // "pm_vis::" and the name of the interface that defines it: the key of the node's
    // graphics creator.
    virtual std::string signature() const = 0;
    // The base gives "".
    virtual std::string getName();
    virtual ~DataI();
    // Told when the node's graphics is selected or deselected; the base does nothing.
    virtual void doOnSelect();
    virtual void doOnDeSelect();

protected:
    DataI() = default;
};

// A node with ordered children. A producer that changes its children after graphics exist
// fires childAdded after adding a child and childRemoved before removing one.
class VISDATA_EXPORT GroupDataI : public DataI {
public:
    Signal1<void, DataI*> childAdded;
    Signal1<void, DataI*> childRemoved;

    std::string signature() const override;
    virtual unsigned long numChildren() const = 0;
    // Valid for every index below numChildren(); a child may be null.
    virtual DataI* getChild(unsigned long i) = 0;
    virtual DataI const* getChild(unsigned long i) const = 0;
};

// A group placed by a 4x4 homogeneous transform; fires transformChanged after it moves.
class VISDATA_EXPORT TransformDataI : public GroupDataI {
public:
    Signal<void> transformChanged;

    std::string signature() const override;
    // Writes 16 doubles, column-major: rotation columns in 0-2, 4-6 and 8-10, translation in
    // 12-14, 1 in 15. Returns true when it filled m.
    virtual bool getTransform(double* m) const = 0;
};

// One body: its children are its primary children followed by its secondary children, its
// transform is the body's. Graphics see it as a transform node.
class VISDATA_EXPORT BodyDataI : public TransformDataI {
public:
    virtual bool getBodyTransform(double* m) const = 0;
    virtual unsigned long numPrimaryChildren() const = 0;
    virtual DataI* getPrimaryChild(unsigned long i) = 0;
    virtual DataI const* getPrimaryChild(unsigned long i) const = 0;
    virtual unsigned long numSecondaryChildren() const = 0;
    virtual DataI* getSecondaryChild(unsigned long i) = 0;
    virtual DataI const* getSecondaryChild(unsigned long i) const = 0;

    unsigned long numChildren() const override;
    DataI* getChild(unsigned long i) override;
    DataI const* getChild(unsigned long i) const override;
    bool getTransform(double* m) const override;
};

}  // namespace pm_vis

#endif
