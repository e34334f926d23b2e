// Instances: data words, events and listeners, property access, destruction; object arrays.
#include <algorithm>
#include <cstring>

#include "QobsInternal.hpp"
#include "corvex_standin/cx.hpp"

namespace qobs {

namespace {
// The id is built once, on the first call, and then shared, so firing the event at each
// destruction interns no text again.
const COSNameID& beingDestroyed() {
    static const COSNameID id("ObjectBeingDestroyed");
    return id;
}
}  // namespace

namespace detail {
// One failure record for the whole process, built on first use. The reference lets one piece of
// code fill it in and setProperty read and clear the same record.
PendingFailure& pendingPropertyFailure() {
    static PendingFailure failure;
    return failure;
}
}  // namespace detail

// Registration happens in the constructor, so isLive answers true for the instance from here until
// the destructor removes it. The class's count moves in step with the set.
COSInterface::COSInterface(COSClass* cls) : fClass(cls) {
    ClassRegistry::get().liveInstances.insert(this);
    ++cls->fLiveInstances;
}

COSInterface::~COSInterface() {
    ClassRegistry::get().liveInstances.erase(this);
    --fClass->fLiveInstances;
}

bool COSInterface::isLive(const COSInterface* p) {
    // Only the pointer's value is looked up and p is never dereferenced, so a pointer to an
    // instance already destroyed may be passed.
    return p && ClassRegistry::get().liveInstances.count(p) != 0;
}

// The id comes back as a temporary, but its text belongs to the interned string it points to, so
// the returned pointer outlives the temporary.
const char* COSInterface::getClassName() const { return fClass->getFullNameID().getName(); }

void* COSInterface::getDataWord(const COSNameID& className) const {
    for (const Word& w : fWords)
        if (w.className == className) return w.word;
    // A word stored as null and a word never stored look the same to the caller.
    return nullptr;
}

void COSInterface::setDataWord(const COSNameID& className, void* word) {
    for (Word& w : fWords)
        if (w.className == className) {
            // Replacing the word in place keeps one entry per class name and keeps its position,
            // which decides when destroy hands it back.
            w.word = word;
            return;
        }
    fWords.push_back({className, word});
}

bool COSInterface::isA(const COSNameID& className) const { return fClass->isA(className); }

void COSInterface::attachListener(const COSNameID& event, COSListener* listener) {
    // Refusing a second attachment keeps the two lists in step: one entry here matches exactly one
    // entry in the listener's fAttachments.
    if (!listener || hasListener(event, listener)) return;
    fListeners.push_back({event, listener});
    listener->fAttachments.push_back({this, event});
}

void COSInterface::detachListener(const COSNameID& event, COSListener* listener) {
    auto mine = std::find_if(fListeners.begin(), fListeners.end(), [&](const Listening& l) {
        return l.event == event && l.listener == listener;
    });
    if (mine == fListeners.end()) return;
    fListeners.erase(mine);
    // The listener's side must go too, otherwise it would keep a pointer to this instance after
    // the instance is gone.
    auto& theirs = listener->fAttachments;
    theirs.erase(std::remove_if(theirs.begin(), theirs.end(),
                                [&](const COSListener::Attachment& a) {
                                    return a.source == this && a.event == event;
                                }),
                 theirs.end());
}

bool COSInterface::hasListener(const COSNameID& event, const COSListener* listener) const {
    return std::any_of(fListeners.begin(), fListeners.end(), [&](const Listening& l) {
        return l.event == event && l.listener == listener;
    });
}

void COSInterface::fireEvent(const COSNameID& event) {
    // A listener may attach or detach others while it runs, which would upset a loop over
    // fListeners itself. With A and B in the snapshot, A detaching B makes hasListener fail for B,
    // and the test compares pointers only, so it does not touch a deleted B.
    std::vector<COSListener*> snapshot;
    for (const Listening& l : fListeners)
        if (l.event == event) snapshot.push_back(l.listener);
    COSEventData data{event, this};
    for (COSListener* listener : snapshot)
        if (hasListener(event, listener)) listener->notify(data);
}

COSPropertyInfo* COSInterface::findProperty(const char* name) const {
    return fClass->findProperty(name);
}

void* COSInterface::getProperty(COSClient*, COSPropertyInfo* property) {
    if (!property)
        throw COSMsgException("qobs:property:NoProperty", "No property was given.");
    return property->getValue(this);
}

void COSInterface::setProperty(COSClient*, COSPropertyInfo* property, const void* value) {
    if (!property)
        throw COSMsgException("qobs:property:NoProperty", "No property was given.");
    // The pending failure is tested before the value, so it is raised even when the value is null.
    detail::PendingFailure& pending = detail::pendingPropertyFailure();
    if (!pending.id.empty()) {
        // The record is copied and cleared before the throw because pending refers to the shared
        // one. Only one set fails this way; the next one goes through normally.
        detail::PendingFailure failure = pending;
        pending = detail::PendingFailure();
        throw COSMsgException(failure.id, failure.text);
    }
    if (!value)
        throw COSMsgException("qobs:property:NoValue",
                              "No value was given for the property " + std::string(property->getName()) + ".");
    property->setValue(this, value);
}

void COSInterface::destroy() {
    // A listener of the destruction event, or a freeInstance, may call destroy again; the flag
    // makes that inner call return at once.
    if (fDestroying) return;
    fDestroying = true;
    fireEvent(beingDestroyed());
    // Each data word goes back to the class information that made it, the newest first.
    // A word is read again just before it is freed: freeing one may clear another.
    std::vector<Word> words = fWords;
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        void* word = getDataWord(it->className);
        if (!word) continue;
        // The entry is cleared before freeInstance runs, so code called from there reads null
        // instead of a word that is being released.
        setDataWord(it->className, nullptr);
        COSClass* cls = it->className == fClass->getFullNameID() ? fClass
                                                                 : COSClass::getClass(it->className);
        if (cls && cls->getClassInfo()) cls->getClassInfo()->freeInstance(word);
    }
    // The loop runs over a copy because detachListener erases from fListeners.
    std::vector<Listening> listeners = fListeners;
    for (const Listening& l : listeners) detachListener(l.event, l.listener);
    // Nothing may touch a member after this. The destructor only unregisters the instance, so the
    // event, the words and the listeners must be dealt with first.
    delete this;
}

cxArray* omCreateQOBSMatrix(std::size_t rows, std::size_t columns, const COSNameID& className) {
    return cxCreateObjectMatrix(rows, columns, className.getName());
}

void omSetArrayElement(cxArray* array, std::size_t index, COSInterfacePtr element) {
    if (!array || cxGetClassID(array) != cxOBJECT_CLASS || index >= cxGetNumberOfElements(array))
        cxErrMsgIdAndTxt("qobs:array:BadElement",
                         "omSetArrayElement: the array is no object array or the index is out of range.");
    // The pointer is stored as given. A null or dead element is not refused here;
    // cosiGetArrayElement turns it into null when it is read.
    cxGetObjects(array)[index] = element;
}

COSInterfacePtr cosiGetArrayElement(const cxArray* array, std::size_t index) {
    // The order of the tests matters: the array must be known to be live before its class and
    // element count are read.
    if (!array || !corvex_standin::cx::isLiveArray(array) || cxGetClassID(array) != cxOBJECT_CLASS ||
        index >= cxGetNumberOfElements(array))
        return nullptr;
    auto* p = static_cast<COSInterfacePtr>(cxGetObjects(array)[index]);
    return COSInterface::isLive(p) ? p : nullptr;
}

}  // namespace qobs
