// The handles of the C plug-in interface: each a heap pair of its kind and one shared reference
// to a toolkit object. The live handles are kept in a registry, so that a handle of another
// kind, an unknown pointer or a handle released already is recognised without being read.
#pragma once

#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/Constrain.hpp"
#include "cadimport/plugin/PmitPlugin.h"
#include "cadimport/translate/Cad2KN.hpp"

#include <boost/shared_ptr.hpp>

enum class PmitKind { CadModel, CadModelRef, AssemComp, Constrain, Cad2KN };

struct pmit_object {
    PmitKind kind;
    boost::shared_ptr<void> object;  // may be empty (a component path that matched nothing)
};

namespace pmi_toolkit {
namespace plugin {

template <class T> struct KindOf;
template <> struct KindOf<CadModel> { static constexpr PmitKind value = PmitKind::CadModel; };
template <> struct KindOf<CadModelRef> { static constexpr PmitKind value = PmitKind::CadModelRef; };
template <> struct KindOf<AssemComp> { static constexpr PmitKind value = PmitKind::AssemComp; };
template <> struct KindOf<Constrain> { static constexpr PmitKind value = PmitKind::Constrain; };
template <> struct KindOf<Cad2KN> { static constexpr PmitKind value = PmitKind::Cad2KN; };

// True when the handle is live and of the kind.
bool isLive(pmit_handle handle, PmitKind kind);
// A new live handle holding the reference; on failure the reference is dropped and the
// failure passed on.
pmit_handle wrap(PmitKind kind, boost::shared_ptr<void> object);
// Drops the handle's reference and frees it: false for a handle that is not live.
bool release(pmit_handle handle);

template <class T>
pmit_handle wrap(const boost::shared_ptr<T>& object) {
    return wrap(KindOf<T>::value, boost::static_pointer_cast<void>(object));
}

// The reference of a live handle of T's kind; empty for any other handle.
template <class T>
boost::shared_ptr<T> shared(pmit_handle handle) {
    if (!isLive(handle, KindOf<T>::value)) return boost::shared_ptr<T>();
    return boost::static_pointer_cast<T>(handle->object);
}

}  // namespace plugin
}  // namespace pmi_toolkit
