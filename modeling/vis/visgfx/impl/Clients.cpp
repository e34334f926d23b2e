/*
 * Ties a client to the signals of the data node that a graphics node shows, and passes option
 * calls on to that node. Each call goes through GfxI::getData and a dynamic_cast, so a null gfx,
 * missing data and data of another kind all end in doing nothing. The model client runs the
 * animation binding first and then adds its two option signals. The slots are members of the
 * client, so no connection outlives it.
 */
#include "vis/visgfx/Clients.hpp"

namespace pm_vis {

namespace {

MechModelI* modelOf(GfxI* gfx) {
    DataI* d = gfx ? gfx->getData() : nullptr;
    return d ? dynamic_cast<MechModelI*>(d) : nullptr;
}

}  // namespace

AnimationClientI::~AnimationClientI() {}

bool AnimationClientI::updateFromGfxData(GfxI* gfx) {
    DataI* d = gfx ? gfx->getData() : nullptr;
    AnimationI* animation = d ? dynamic_cast<AnimationI*>(d) : nullptr;
    if (!animation) return true;
    // The slots are default-constructed with neither object nor handler, so each needs bind before
    // connect.
    startedSlot.bind(this, &AnimationClientI::onAnimStarted);
    animation->started.connect(startedSlot);
    stoppedSlot.bind(this, &AnimationClientI::onAnimStopped);
    animation->stopped.connect(stoppedSlot);
    pausedSlot.bind(this, &AnimationClientI::onAnimPaused);
    animation->paused.connect(pausedSlot);
    continuedSlot.bind(this, &AnimationClientI::onAnimContinued);
    animation->continued.connect(continuedSlot);
    timeStepSlot.bind(this, &AnimationClientI::onAnimTimeStep);
    animation->timeStep.connect(timeStepSlot);
    return true;
}

MechModelClientI::~MechModelClientI() {}

bool MechModelClientI::updateFromGfxData(GfxI* gfx) {
    // The result says nothing about success, as it is true even when nothing was connected. An
    // AnimationI that is no MechModelI keeps its five connections and leaves at the check below.
    AnimationClientI::updateFromGfxData(gfx);
    MechModelI* model = modelOf(gfx);
    if (!model) return true;
    optionsChangedSlot.bind(this, &MechModelClientI::onOptionsChanged);
    model->optionsChanged.connect(optionsChangedSlot);
    viewerOptionsChangedSlot.bind(this, &MechModelClientI::onViewerOptionsChanged);
    model->viewerOptionsChanged.connect(viewerOptionsChangedSlot);
    return true;
}

void MechModelClientI::setOptions(GfxI* gfx, MechModelOptions const& options, bool persist) {
    if (MechModelI* model = modelOf(gfx)) model->setOptions(options, persist);
}

void MechModelClientI::getOptions(GfxI* gfx, MechModelOptions& options, bool load) {
    if (MechModelI* model = modelOf(gfx)) model->getOptions(options, load);
}

void MechModelClientI::saveViewerOptions(GfxI* gfx, ViewerOptions const& options) {
    if (MechModelI* model = modelOf(gfx)) model->saveViewerOptions(options);
}

void MechModelClientI::getViewerOptions(GfxI* gfx, ViewerOptions& options) {
    if (MechModelI* model = modelOf(gfx)) model->getViewerOptions(options);
}

}  // namespace pm_vis
