// Exceptions, interned names, clients, listeners.
#include <algorithm>
#include <cstring>
#include <set>

#include "QobsInternal.hpp"

namespace Vantrell {
namespace System {

InternalException::InternalException(const std::string& message) : fMessage(message) {}
InternalException::~InternalException() = default;
// The pointer leads into fMessage, so it is good only while this exception object lives.
const char* InternalException::what() const noexcept { return fMessage.c_str(); }

}  // namespace System
}  // namespace Vantrell

namespace qobs {

COSException::COSException(const std::string& message) : InternalException(message) {}
COSException::~COSException() = default;

COSMsgException::COSMsgException(const std::string& id, const std::string& message)
    : COSException(message), fId(id) {}
COSMsgException::~COSMsgException() = default;

COSOutOfMemoryException::COSOutOfMemoryException()
    : COSMsgException("qobs:OutOfMemory", "Out of memory.") {}
COSOutOfMemoryException::~COSOutOfMemoryException() = default;

namespace {
// Gives one shared string for each distinct text, with null taken as the empty name. The nodes of
// a set do not move, so pointers handed out earlier stay valid as names are added.
const std::string* intern(const char* name) {
    static auto* names = new std::set<std::string>;  // never destroyed: ids outlive everything
    return &*names->insert(name ? name : "").first;
}
}  // namespace

COSNameID::COSNameID() : fName(intern("")) {}
COSNameID::COSNameID(const char* name) : fName(intern(name)) {}
COSNameID::COSNameID(const std::string& name) : fName(intern(name.c_str())) {}
const char* COSNameID::getName() const { return fName->c_str(); }
bool COSNameID::isEmpty() const { return fName->empty(); }
// Compares the texts and not the addresses, so the order is the same in each run.
bool COSNameID::operator<(const COSNameID& other) const { return *fName < *other.fName; }

COSNameID COSDictionary::getNameID(const char* name) { return COSNameID(name); }

COSClient::COSClient(const char* name) : fName(name ? name : "") {}
bool COSClient::isPublic() const { return this == COSGetPublicClient(); }

COSClient* COSGetPublicClient() {
    // Made on the first call and never deleted: isPublic compares addresses, so there must be just
    // one such client.
    static COSClient* client = new COSClient("public");
    return client;
}

COSListenerOp::~COSListenerOp() = default;

COSListener::COSListener(COSListenerOp* op) : fOp(op) {}

// The loop below walks a copy of the attachments, so a detach that edits fAttachments cannot upset
// it.
COSListener::~COSListener() {
    // Detach from every source first: no event may reach this listener once it is gone.
    std::vector<Attachment> attachments = fAttachments;
    // A source may have been destroyed before its listener, so each one is checked before it is
    // called.
    for (const Attachment& a : attachments)
        if (COSInterface::isLive(a.source)) a.source->detachListener(a.event, this);
    // The listener owns its operation and deletes it last, when no live source can still call
    // notify.
    delete fOp;
}

void COSListener::notify(const COSEventData& event) {
    if (fOp) (*fOp)(event);
}

}  // namespace qobs
