// The concrete group and transform nodes.
#ifndef PM_VIS_GROUPDATA_HPP
#define PM_VIS_GROUPDATA_HPP

#include <vector>

#include "vis/visdata/DataI.hpp"
#include "vis/visdata/VisDataExport.hpp"

namespace pm_vis {

// Children in order. A group made to own its children deletes them when it is destroyed,
// firing childRemoved for each first, and refuses a child it holds already (it would delete
// it twice).
class VISDATA_EXPORT GroupData : public GroupDataI {
public:
    explicit GroupData(bool ownsChildren);
    ~GroupData() override;
    GroupData(GroupData const&) = delete;
    GroupData& operator=(GroupData const&) = delete;

    // Inserts before position pos, or appends when pos is not below the child count, then
    // fires childAdded. False for a null child, and for a child an owning group holds already.
    bool insert(unsigned long pos, DataI* child);
    bool add(DataI* child);
    // Removes the children at index up to index + count (cut back to the child count): fires
    // childRemoved for each in order, deleting each non-null one after its firing when asked,
    // then erases the run. False, changing nothing, for an index at or beyond the end or a
    // zero count.
    bool remove(unsigned long index, unsigned long count, bool deleteChildren);
    // False on an empty group.
    bool removeAll(bool deleteChildren);
    // False for a child that is not in the group.
    bool remove(DataI* child, bool deleteChildren);
    // The first position holding child; the child count when there is none.
    unsigned long getChildIndex(DataI const* child) const;

    unsigned long numChildren() const override;
    DataI* getChild(unsigned long i) override;
    DataI const* getChild(unsigned long i) const override;

    bool getOwnsChildren() const { return ownsChildren; }

private:
    bool ownsChildren;
    std::vector<DataI*> children;
};

// A transform node. Its children live in a contained group, whose signals nobody follows: the
// node fires neither childAdded nor childRemoved of its own, so graphics show the children it
// had when they were bound. Fill it before handing it on.
class VISDATA_EXPORT TransformData : public TransformDataI {
public:
    // The identity transform.
    explicit TransformData(bool ownsChildren);
    // A copy of the 16 doubles at m.
    TransformData(bool ownsChildren, double const* m);
    TransformData(TransformData const&) = delete;
    TransformData& operator=(TransformData const&) = delete;

    bool getTransform(double* m) const override;
    // Copies 16 doubles in, then fires transformChanged.
    void setTransform(double const* m);

    bool insert(unsigned long pos, DataI* child);
    bool add(DataI* child);
    bool remove(unsigned long index, unsigned long count, bool deleteChildren);
    bool removeAll(bool deleteChildren);
    bool remove(DataI* child, bool deleteChildren);
    unsigned long getChildIndex(DataI const* child) const;

    unsigned long numChildren() const override;
    DataI* getChild(unsigned long i) override;
    DataI const* getChild(unsigned long i) const override;

private:
    GroupData group;
    double transform[16];
};

}  // namespace pm_vis

#endif
