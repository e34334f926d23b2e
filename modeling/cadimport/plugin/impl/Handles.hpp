// The handles of the C plug-in interface. A handle is no address: it names a slot of a table
// and the slot's generation at the time it was handed out, and each slot holds its kind and
// one shared reference to a toolkit object. Releasing a handle starts the slot's next
// generation, so a released handle, one of another kind or an invented value is recognised
// and refused without anything being read through it, even when its slot holds a later object.
#pragma once

#include "cadimport/cad/AssemComp.hpp"
#include "cadimport/cad/CadModel.hpp"
#include "cadimport/cad/Constrain.hpp"
#include "cadimport/plugin/PmitPlugin.h"
#include "cadimport/translate/Cad2KN.hpp"

#include <boost/shared_ptr.hpp>

enum class PmitKind { CadModel, CadModelRef, AssemComp, Constrain, Cad2KN };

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
// The reference of a live handle of the kind (it may be empty: a component path that matched
// nothing); empty for any other handle.
boost::shared_ptr<void> referenceOf(pmit_handle handle, PmitKind kind);
// A new live handle holding the reference; on failure the reference is dropped and the
// failure passed on.
pmit_handle wrap(PmitKind kind, boost::shared_ptr<void> object);
// Drops the handle's reference and retires the handle: false for a handle that is not live.
bool release(pmit_handle handle);

template <class T>
pmit_handle wrap(const boost::shared_ptr<T>& object) {
    return wrap(KindOf<T>::value, boost::static_pointer_cast<void>(object));
}

// The reference of a live handle of T's kind; empty for any other handle.
template <class T>
boost::shared_ptr<T> shared(pmit_handle handle) {
    return boost::static_pointer_cast<T>(referenceOf(handle, KindOf<T>::value));
}

}  // namespace plugin
}  // namespace pmi_toolkit
