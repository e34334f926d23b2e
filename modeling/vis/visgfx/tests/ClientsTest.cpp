// The animation and model-option clients: a model's events reach the graphics that shows it,
// options pass through to the model, and client and model may die in either order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vis/testsupport/VisTestGfx.hpp"
#include "vis/testsupport/VisTestNodes.hpp"

namespace {

using namespace vis_test;

// A visual model with animation events only.
class AnimationOnly : public pm_vis::GroupData, public pm_vis::AnimationI {
public:
    AnimationOnly() : GroupData(false) {}
    // The factory picks a creator by this text alone, so the node gets a ModelGfx although it is
    // no MechModelI.
    std::string signature() const override { return "mech::VisModel"; }
    void doStart() override {}
    void doStop() override {}
    void doPause() override {}
    void doContinue() override {}
};

// Members die in reverse order: the viewer with its root graphics, then the model, then the
// factory. The graphics therefore go before the data unless a test resets the model itself.
class Clients : public ::testing::Test {
protected:
    // Null when there is no root graphics or it is of another class.
    ModelGfx* modelGfx() { return dynamic_cast<ModelGfx*>(viewer->getRootGfx()); }

    Factory factory;
    InstalledFactory installed{&factory};
    std::unique_ptr<TestModel> model = std::make_unique<TestModel>();
    std::unique_ptr<Viewer> viewer = std::make_unique<Viewer>();
};

TEST_F(Clients, AnimationEventsReachTheHandlersInOrder) {
    viewer->setRootData(model.get());
    ASSERT_NE(modelGfx(), nullptr);
    // The connections were made while setRootData built the graphics, so the very first event is
    // already seen.
    model->started.fire();
    model->timeStep.fire(0.5);
    model->paused.fire();
    model->continued.fire();
    model->stopped.fire();
    EXPECT_EQ(modelGfx()->events, (std::vector<std::string>{"started", "time (0.5)", "paused",
                                                            "continued", "stopped"}));
}

TEST_F(Clients, OptionsPassThroughToTheModel) {
    viewer->setRootData(model.get());
    ModelGfx* gfx = modelGfx();
    pm_vis::MechModelOptions options;
    options.showCG = false;
    options.autoFitMode = 2;
    pm_vis::MechModelClientI::setOptions(gfx, options, false);
    EXPECT_FALSE(model->options.showCG);
    // With persist false only options changes: showCG is false there and still true in stored.
    EXPECT_TRUE(model->stored.showCG);  // not persisted
    pm_vis::MechModelClientI::setOptions(gfx, options, true);
    // The same record with persist true reaches stored as well, which now holds autoFitMode 2.
    EXPECT_EQ(model->stored.autoFitMode, 2);

    model->optionsChanged.fire();  // the handler reloads the stored options
    EXPECT_EQ(gfx->events, (std::vector<std::string>{"options"}));
    EXPECT_EQ(gfx->cached.autoFitMode, 2);

    pm_vis::ViewerOptions view;
    view.camHeight = 4.0;
    pm_vis::MechModelClientI::saveViewerOptions(gfx, view);
    // A fresh record has camHeight 1.0, so the 4.0 read back can only come from the model.
    pm_vis::ViewerOptions back;
    pm_vis::MechModelClientI::getViewerOptions(gfx, back);
    EXPECT_EQ(back.camHeight, 4.0);
    model->viewerOptionsChanged.fire();
    EXPECT_EQ(gfx->events.back(), "viewer options");
}

TEST_F(Clients, ANodeWithoutAModelLeavesTheRecordsAlone) {
    // setData is never called on this node, so getData gives null and modelOf returns null without
    // a cast.
    ModelGfx unbound("none");
    pm_vis::MechModelOptions options;
    // A marker value: if getOptions wrote to the record, the 7 would be lost.
    options.framesToBeSkipped = 7;
    pm_vis::MechModelClientI::getOptions(&unbound, options, true);
    EXPECT_EQ(options.framesToBeSkipped, 7);
    pm_vis::ViewerOptions view;
    pm_vis::MechModelClientI::getViewerOptions(&unbound, view);
    EXPECT_EQ(view.camHeight, 1.0);
    pm_vis::MechModelClientI::setOptions(nullptr, options, true);
    // True although nothing was connected: having no data counts as a normal case.
    EXPECT_TRUE(unbound.updateFromGfxData(&unbound));

    // A plain group is no animation: nothing is connected, and setOptions reaches nothing.
    NamedGroupData plain("plain", false);
    ModelGfx onGroup("plain");
    // Here data is set, and it is the cast to AnimationI or MechModelI that fails.
    onGroup.setData(&plain);
    pm_vis::MechModelClientI::setOptions(&onGroup, options, true);
    pm_vis::MechModelClientI::getOptions(&onGroup, options, true);
    EXPECT_EQ(options.framesToBeSkipped, 7);
}

TEST_F(Clients, AnAnimationThatIsNoModelGetsTheAnimationHandlersOnly) {
    AnimationOnly animation;
    viewer->setRootData(&animation);
    animation.started.fire();
    animation.timeStep.fire(2.0);
    EXPECT_EQ(modelGfx()->events, (std::vector<std::string>{"started", "time (2)"}));
    pm_vis::MechModelOptions options;
    // The cast to MechModelI fails, so autoFitMode keeps its initial 0.
    pm_vis::MechModelClientI::getOptions(modelGfx(), options, true);
    EXPECT_EQ(options.autoFitMode, 0);
    // The animation is a local and would otherwise die before the fixture's viewer; this ends the
    // graphics first.
    viewer.reset();
}

TEST_F(Clients, BindingTwiceKeepsOneConnectionPerEvent) {
    viewer->setRootData(model.get());
    ModelGfx* gfx = modelGfx();
    // setRootData has already bound once, so these are the second and third runs. Connecting a
    // slot again replaces its connection, so one fire still logs one event, not three.
    gfx->updateFromGfxData(gfx);
    gfx->updateFromGfxData(gfx);
    model->started.fire();
    model->optionsChanged.fire();
    EXPECT_EQ(gfx->events, (std::vector<std::string>{"started", "options"}));
    viewer.reset();  // the client dies first: the model's signals reach nothing afterwards
    model->started.fire();
    model->timeStep.fire(1.0);
    model->optionsChanged.fire();
}

TEST_F(Clients, TheModelMayDieBeforeItsClient) {
    viewer->setRootData(model.get());
    // The viewer owns this node, so the pointer stays valid after the model is gone.
    ModelGfx* gfx = modelGfx();
    model.reset();
    // The dying signals call the detach handler dataDestroyed, which nulls the pointer; without
    // that, setOptions below would cast a dead object.
    EXPECT_EQ(gfx->getData(), nullptr);
    pm_vis::MechModelOptions options;
    options.recordAVI = true;
    pm_vis::MechModelClientI::setOptions(gfx, options, true);  // no model: nothing
    // The slots now die after their signals and must not reach back into them.
    viewer.reset();
}

}  // namespace
