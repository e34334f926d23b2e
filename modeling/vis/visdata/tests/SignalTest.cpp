// Signals and slots: connection order, either side dying first, reconnection, and handlers
// that change the connections of the signal that is firing them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vis/visdata/Signal.hpp"

namespace {

using pm_vis::Signal;
using pm_vis::Signal1;
using pm_vis::Slot;
using pm_vis::Slot1;

// A client with one slot; every call and every detach is written to a shared log.
struct Listener {
    Listener(std::string name, std::vector<std::string>& log)
        : name(std::move(name)), log(log), slot(this, &Listener::onFire, &Listener::onDetach) {}
    virtual ~Listener() = default;
    virtual void onFire() {
        log.push_back(name);
        if (action) action();
    }
    void onDetach() { log.push_back(name + " detached"); }

    std::string name;
    std::vector<std::string>& log;
    std::function<void()> action;  // run after the call is logged
    Slot<Listener, void> slot;
};

struct Louder : Listener {
    using Listener::Listener;
    void onFire() override { log.push_back(name + "!"); }
};

TEST(Signal, SlotsAreCalledInConnectionOrderAndIdsAreNeverReused) {
    std::vector<std::string> log;
    Signal<void> signal;
    signal.fire();  // no connections: nothing happens
    auto a = std::make_unique<Listener>("a", log);
    Listener b("b", log);
    EXPECT_EQ(signal.connect(a->slot), 0);
    EXPECT_EQ(signal.connect(b.slot), 1);
    signal.fire();
    signal.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a", "b"}));

    log.clear();
    a.reset();
    signal.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    Listener c("c", log);
    EXPECT_EQ(signal.connect(c.slot), 2);
    log.clear();
    signal.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
}

TEST(Signal, AVirtualHandlerRunsTheOverride) {
    std::vector<std::string> log;
    Signal<void> signal;
    Louder loud("l", log);
    signal.connect(loud.slot);
    signal.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"l!"}));
}

TEST(Signal, OneArgumentSignalsPassTheirArgument) {
    struct Data {};
    struct Client {
        void take(Data* d) { seen.push_back(d); }
        void time(double t) { times.push_back(t); }
        std::vector<Data*> seen;
        std::vector<double> times;
    } client;
    Data d1, d2;
    Signal1<void, Data*> added;
    Slot1<Client, void, Data*> slot(&client, &Client::take);
    added.connect(slot);
    added.fire(&d1);
    added.fire(&d2);
    EXPECT_EQ(client.seen, (std::vector<Data*>{&d1, &d2}));

    Signal1<void, double> step;
    Slot1<Client, void, double> timeSlot;
    timeSlot.bind(&client, &Client::time);
    step.connect(timeSlot);
    step.fire(0.5);
    EXPECT_EQ(client.times, (std::vector<double>{0.5}));
}

TEST(Signal, ASignalDyingFirstLeavesItsSlotsUnconnectedAndTellsTheirObjects) {
    std::vector<std::string> log;
    Listener a("a", log), b("b", log);
    {
        Signal<void> signal;
        signal.connect(a.slot);
        signal.connect(b.slot);
        b.slot.disconnect();
        EXPECT_TRUE(a.slot.isConnected());
    }
    // b had left: only a learns of the signal's end.
    EXPECT_EQ(log, (std::vector<std::string>{"a detached"}));
    EXPECT_FALSE(a.slot.isConnected());
    EXPECT_FALSE(b.slot.isConnected());
    // Destroying a and b now touches nothing (run under valgrind or the sanitizers).
}

TEST(Signal, ASlotDyingFirstIsForgottenBySignalAndItsDestructor) {
    std::vector<std::string> log;
    auto signal = std::make_unique<Signal<void>>();
    {
        Listener a("a", log);
        signal->connect(a.slot);
    }
    Listener b("b", log);
    signal->connect(b.slot);
    signal->fire();
    signal.reset();  // finds the id of a gone and does not call into the dead slot
    EXPECT_EQ(log, (std::vector<std::string>{"b", "b detached"}));
}

TEST(Signal, DisconnectStopsTheCallsAndMayBeRepeated) {
    std::vector<std::string> log;
    Signal<void> signal;
    Listener a("a", log);
    signal.connect(a.slot);
    a.slot.disconnect();
    a.slot.disconnect();
    signal.fire();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(a.slot.isConnected());
}

TEST(Signal, ASlotConnectedTwiceIsCalledOnceAndDiesCleanly) {
    std::vector<std::string> log;
    Signal<void> signal;
    {
        Listener a("a", log);
        EXPECT_EQ(signal.connect(a.slot), 0);
        EXPECT_EQ(signal.connect(a.slot), 1);
        signal.fire();
        EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    }
    // The dead client left no handler behind.
    signal.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

TEST(Signal, ASlotMovedToAnotherSignalLeavesTheFirst) {
    std::vector<std::string> log;
    Listener a("a", log);
    Signal<void> second;
    {
        Signal<void> first;
        first.connect(a.slot);
        second.connect(a.slot);
        first.fire();
        EXPECT_TRUE(log.empty());
    }
    // The first signal's end does not concern a slot that has moved on.
    EXPECT_TRUE(a.slot.isConnected());
    second.fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

// Handlers that change the connections of the signal that is firing them.
class FiringSignal : public ::testing::Test {
protected:
    std::vector<std::string> log;
    std::unique_ptr<Signal<void>> signal = std::make_unique<Signal<void>>();
    std::unique_ptr<Listener> a = std::make_unique<Listener>("a", log);
    std::unique_ptr<Listener> b = std::make_unique<Listener>("b", log);
    std::unique_ptr<Listener> c = std::make_unique<Listener>("c", log);

    void connectAll() {
        signal->connect(a->slot);
        signal->connect(b->slot);
        signal->connect(c->slot);
    }
};

TEST_F(FiringSignal, ASlotDisconnectedByAnEarlierHandlerIsSkipped) {
    connectAll();
    a->action = [this] { b->slot.disconnect(); };
    signal->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST_F(FiringSignal, AClientDestroyedByAnEarlierHandlerIsNotCalled) {
    connectAll();
    a->action = [this] { b.reset(); };
    signal->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST_F(FiringSignal, AClientMayDestroyItselfInItsHandler) {
    connectAll();
    b->action = [this] { b.reset(); };
    signal->fire();
    signal->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "a", "c"}));
}

TEST_F(FiringSignal, ASlotConnectedMeanwhileWaitsForTheNextFiring) {
    signal->connect(a->slot);
    a->action = [this] {
        if (!b->slot.isConnected()) signal->connect(b->slot);
    };
    signal->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    signal->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b"}));
}

TEST_F(FiringSignal, ASignalDestroyedByItsHandlerStopsFiring) {
    connectAll();
    b->action = [this] { signal.reset(); };
    signal->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a detached", "b detached", "c detached"}));
    EXPECT_FALSE(a->slot.isConnected());
    EXPECT_FALSE(c->slot.isConnected());
}

TEST_F(FiringSignal, ASignalDestroyedInANestedFiringStopsBothFirings) {
    connectAll();
    int depth = 0;
    a->action = [this, &depth] {
        if (depth++ == 0) signal->fire();
    };
    b->action = [this, &depth] {
        if (depth == 2) signal.reset();
    };
    signal->fire();
    // a (outer), a (inner), b (inner) destroys the signal: neither firing goes on.
    EXPECT_EQ(log,
              (std::vector<std::string>{"a", "a", "b", "a detached", "b detached", "c detached"}));
}

TEST_F(FiringSignal, AnExceptionFromAHandlerLeavesTheSignalUsable) {
    connectAll();
    b->action = [] { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(signal->fire(), std::runtime_error);
    b->action = nullptr;
    log.clear();
    signal->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    // After a failed firing the signal still dies cleanly while its slots live.
    signal.reset();
    EXPECT_FALSE(a->slot.isConnected());
}

}  // namespace
