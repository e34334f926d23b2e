// The owner of a process-wide object made on first use: a local static of it makes the object
// once and deletes it when the library unloads, leaving the pointer null.
#ifndef PM_VIS_GXHOST_DELETEDATUNLOAD_HPP
#define PM_VIS_GXHOST_DELETEDATUNLOAD_HPP

namespace pm_vis {
namespace gxhost {

template <class T>
struct DeletedAtUnload {
    T* object = new T;
    ~DeletedAtUnload() {
        T* o = object;
        object = nullptr;
        delete o;
    }
};

}  // namespace gxhost
}  // namespace pm_vis

#endif
