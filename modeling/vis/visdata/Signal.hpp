// Synchronous signals of the visualization: a data node owns a signal, a client owns a slot
// that binds one of its member functions. Either side may die first. A dying signal leaves
// every slot still connected to it unconnected (and tells the slot's object when the slot was
// given a detach method); a dying slot removes its handler from the signal.
//
// Firing calls the handlers in connection order over the ids present when it began: a handler
// connected meanwhile waits for the next firing, one disconnected meanwhile is skipped, and a
// signal destroyed by one of its own handlers stops there. A slot is connected to at most one
// signal at a time: connecting it again first drops its earlier connection.
#ifndef PM_VIS_SIGNAL_HPP
#define PM_VIS_SIGNAL_HPP

#include <map>
#include <memory>
#include <vector>

namespace pm_vis {

// ---- Handlers: one bound member function each, owned by the event they are registered with.

template <class R>
class EventHandlerBase {
public:
    virtual ~EventHandlerBase() {}
    virtual R invoke() = 0;
};

template <class R, class A>
class EventHandlerBase1 {
public:
    virtual ~EventHandlerBase1() {}
    virtual R invoke(A a) = 0;
};

template <class T, class R>
class EventHandler : public EventHandlerBase<R> {
public:
    typedef R (T::*Method)();
    EventHandler(T* object, Method method) : object(object), method(method) {}
    // Reads nothing of the handler after the call, which may delete it.
    R invoke() override { return (object->*method)(); }

private:
    T* object;
    Method method;
};

template <class T, class R, class A>
class EventHandler1 : public EventHandlerBase1<R, A> {
public:
    typedef R (T::*Method)(A);
    EventHandler1(T* object, Method method) : object(object), method(method) {}
    R invoke(A a) override { return (object->*method)(a); }

private:
    T* object;
    Method method;
};

namespace sigcore {

// The handlers of one event under ascending ids, never reused, and the firing walk over them.
template <class Handler>
class HandlerTable {
public:
    HandlerTable(HandlerTable const&) = delete;
    HandlerTable& operator=(HandlerTable const&) = delete;

    // Takes the handler; returns its id.
    int addHandler(std::unique_ptr<Handler> handler) {
        int const id = nextId;
        handlers.emplace(id, handler.get());
        handler.release();
        ++nextId;
        return id;
    }
    // Deletes the handler of id, if it is still there.
    void removeHandler(int id) {
        auto it = handlers.find(id);
        if (it == handlers.end()) return;
        Handler* h = it->second;
        handlers.erase(it);
        delete h;
    }
    bool hasHandler(int id) const { return handlers.count(id) != 0; }

protected:
    HandlerTable() = default;
    virtual ~HandlerTable() {
        for (Frame* f = firing; f; f = f->outer) f->alive = false;
        for (auto& entry : handlers) delete entry.second;
    }

    template <class Call>
    void fireAll(Call const& call) {
        if (handlers.empty()) return;
        std::vector<int> ids;
        ids.reserve(handlers.size());
        for (auto const& entry : handlers) ids.push_back(entry.first);
        Frame frame(this);
        for (int id : ids) {
            auto it = handlers.find(id);
            if (it == handlers.end()) continue;
            call(*it->second);
            if (!frame.alive) return;
        }
    }

    std::map<int, Handler*> handlers;
    int nextId = 0;

private:
    // One firing in progress; nested firings of the same event form a chain. The destructor
    // marks every frame of the chain so that no firing touches the dead event again.
    struct Frame {
        explicit Frame(HandlerTable* t) : table(t), outer(t->firing) { t->firing = this; }
        ~Frame() {
            if (alive) table->firing = outer;
        }
        HandlerTable* table;
        Frame* outer;
        bool alive = true;
    };
    Frame* firing = nullptr;
};

// The connection of one slot: the event it is registered with and its handler's id there.
template <class EventT>
class Connection {
public:
    Connection() = default;
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    ~Connection() { disconnect(); }

    template <class Handler>
    int connect(EventT* e, std::unique_ptr<Handler> handler) {
        disconnect();
        event = e;
        id = e->addHandler(std::move(handler));
        return id;
    }
    void disconnect() {
        if (!event) return;
        EventT* e = event;
        event = nullptr;
        e->removeHandler(id);
    }
    void eventDestroyed() { event = nullptr; }
    bool connected() const { return event != nullptr; }
    int getId() const { return id; }

private:
    EventT* event = nullptr;
    int id = -1;
};

// The signal side: an event, not exposed, and the slots recorded under their ids.
template <class EventT, class SlotT>
class SignalCore : private EventT {
public:
    SignalCore() = default;
    ~SignalCore() override {
        for (auto const& entry : slots)
            if (this->hasHandler(entry.first)) entry.second->eventDestroyed();
    }

    // Connects the slot to this signal and records it; returns the connection's id.
    int connect(SlotT& slot) {
        int const id = slot.connect(static_cast<EventT*>(this));
        slots[id] = &slot;
        return id;
    }
protected:
    template <class Call>
    void fireEach(Call const& call) {
        this->fireAll(call);
    }

private:
    // May keep entries of slots already gone; an entry counts only while its id has a handler.
    std::map<int, SlotT*> slots;
};

}  // namespace sigcore

// ---- Events: the handler tables that signals are built on.

template <class R>
class Event : public sigcore::HandlerTable<EventHandlerBase<R>> {
protected:
    Event() = default;
};

template <class R, class A>
class Event1 : public sigcore::HandlerTable<EventHandlerBase1<R, A>> {
protected:
    Event1() = default;
};

// ---- Slots: members of a client object, owning nothing.

template <class R>
class SlotBase {
public:
    virtual ~SlotBase() {}
    virtual int connect(Event<R>* event) = 0;
    // Called by a signal as it dies; the slot is then unconnected. Returns true.
    virtual bool eventDestroyed() = 0;
};

template <class R, class A>
class SlotBase1 {
public:
    virtual ~SlotBase1() {}
    virtual int connect(Event1<R, A>* event) = 0;
    virtual bool eventDestroyed() = 0;
};

namespace sigcore {

// A slot bound to one member function of its object; Base is the slot interface it serves.
template <class T, class MethodT, class EventT, class HandlerT, class Base>
class BoundSlot : public Base {
public:
    typedef MethodT Method;
    // Called on the object when the connected signal dies.
    typedef void (T::*DetachMethod)();

    BoundSlot() = default;
    BoundSlot(T* object, Method method, DetachMethod detach)
        : object(object), method(method), detach(detach) {}

    // Replaces the bound object and method; an existing connection keeps its handler.
    void bind(T* o, Method m) {
        object = o;
        method = m;
    }
    int connect(EventT* event) override {
        return connection.connect(event, std::unique_ptr<HandlerT>(new HandlerT(object, method)));
    }
    bool eventDestroyed() override {
        connection.eventDestroyed();
        if (detach && object) (object->*detach)();
        return true;
    }
    void disconnect() { connection.disconnect(); }
    bool isConnected() const { return connection.connected(); }
    int getId() const { return connection.getId(); }

private:
    T* object = nullptr;
    Method method = nullptr;
    DetachMethod detach = nullptr;
    Connection<EventT> connection;
};

}  // namespace sigcore

template <class T, class R>
class Slot
    : public sigcore::BoundSlot<T, R (T::*)(), Event<R>, EventHandler<T, R>, SlotBase<R>> {
public:
    Slot() = default;
    Slot(T* object, typename Slot::Method method, typename Slot::DetachMethod detach = nullptr)
        : Slot::BoundSlot(object, method, detach) {}
};

template <class T, class R, class A>
class Slot1 : public sigcore::BoundSlot<T, R (T::*)(A), Event1<R, A>, EventHandler1<T, R, A>,
                                        SlotBase1<R, A>> {
public:
    Slot1() = default;
    Slot1(T* object, typename Slot1::Method method, typename Slot1::DetachMethod detach = nullptr)
        : Slot1::BoundSlot(object, method, detach) {}
};

// ---- Signals: members of a data node.

template <class R>
class Signal : public sigcore::SignalCore<Event<R>, SlotBase<R>> {
public:
    void fire() {
        this->fireEach([](EventHandlerBase<R>& h) { h.invoke(); });
    }
};

template <class R, class A>
class Signal1 : public sigcore::SignalCore<Event1<R, A>, SlotBase1<R, A>> {
public:
    // Every handler receives a itself.
    void fire(A a) {
        this->fireEach([&a](EventHandlerBase1<R, A>& h) { h.invoke(a); });
    }
};

}  // namespace pm_vis

#endif
