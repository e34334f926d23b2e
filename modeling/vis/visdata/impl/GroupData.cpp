/*
 * Keeps an ordered list of child pointers and announces each insertion and removal by signal.
 * Insertions are announced after the list has changed, removals before it changes, so a listener
 * finds the child in place both times. A transform node adds a 4 x 4 matrix with its own change
 * signal and forwards child operations to a contained group, whose signals are separate from the
 * node's own.
 */
#include "vis/visdata/GroupData.hpp"

#include <algorithm>

namespace pm_vis {

GroupData::GroupData(bool ownsChildren) : ownsChildren(ownsChildren) {}

// Goes through removeAll, so listeners still hear of each child before it is deleted.
GroupData::~GroupData() {
    if (ownsChildren) removeAll(true);
}

bool GroupData::insert(unsigned long pos, DataI* child) {
    if (!child) return false;
    // An owning group holds a child at most once, since a second entry would lead to a second
    // delete. getChildIndex gives numChildren() for an absent child.
    if (ownsChildren && getChildIndex(child) < numChildren()) return false;
    if (pos < children.size())
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(pos), child);
    else
        children.push_back(child);
    childAdded.fire(child);
    return true;
}

bool GroupData::add(DataI* child) { return insert(numChildren(), child); }

bool GroupData::remove(unsigned long index, unsigned long count, bool deleteChildren) {
    unsigned long const n = children.size();
    if (index >= n || count == 0) return false;
    // Comparing with n - index avoids overflow in index + count. With 3 children, index 1 and
    // count 10, the end becomes 3.
    unsigned long const end = count > n - index ? n : index + count;
    for (unsigned long i = index; i < end; ++i) {
        DataI* child = children[i];
        childRemoved.fire(child);
        if (deleteChildren && child) delete child;
    }
    // Erasing after the loop keeps the indexes steady while the signals fire.
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index),
                   children.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

bool GroupData::removeAll(bool deleteChildren) { return remove(0, numChildren(), deleteChildren); }

bool GroupData::remove(DataI* child, bool deleteChildren) {
    // An absent child yields an index equal to the size, which the range check rejects, so it is
    // not deleted either.
    return remove(getChildIndex(child), 1, deleteChildren);
}

unsigned long GroupData::getChildIndex(DataI const* child) const {
    return static_cast<unsigned long>(std::find(children.begin(), children.end(), child) -
                                      children.begin());
}

unsigned long GroupData::numChildren() const { return children.size(); }

DataI* GroupData::getChild(unsigned long i) { return i < children.size() ? children[i] : nullptr; }

DataI const* GroupData::getChild(unsigned long i) const {
    return i < children.size() ? children[i] : nullptr;
}

// ---- TransformData

namespace {
double const kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

TransformData::TransformData(bool ownsChildren) : TransformData(ownsChildren, kIdentity) {}

TransformData::TransformData(bool ownsChildren, double const* m) : group(ownsChildren) {
    std::copy(m, m + 16, transform);
}

bool TransformData::getTransform(double* m) const {
    std::copy(transform, transform + 16, m);
    return true;
}

void TransformData::setTransform(double const* m) {
    // std::copy must not be given its own source as destination; the signal fires in either case.
    if (m != transform) std::copy(m, m + 16, transform);
    transformChanged.fire();
}

bool TransformData::insert(unsigned long pos, DataI* child) { return group.insert(pos, child); }
bool TransformData::add(DataI* child) { return group.add(child); }
bool TransformData::remove(unsigned long index, unsigned long count, bool deleteChildren) {
    return group.remove(index, count, deleteChildren);
}
bool TransformData::removeAll(bool deleteChildren) { return group.removeAll(deleteChildren); }
bool TransformData::remove(DataI* child, bool deleteChildren) {
    return group.remove(child, deleteChildren);
}
unsigned long TransformData::getChildIndex(DataI const* child) const {
    return group.getChildIndex(child);
}
unsigned long TransformData::numChildren() const { return group.numChildren(); }
DataI* TransformData::getChild(unsigned long i) { return group.getChild(i); }
DataI const* TransformData::getChild(unsigned long i) const { return group.getChild(i); }

}  // namespace pm_vis
