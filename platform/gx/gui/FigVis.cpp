// The GUI class "PM_VIS.FigVis" as host functions; see
// corvex_standin/gx_gui.hpp.
#include "corvex_standin/gx_gui.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "corvex/KqException.hpp"
#include "corvex/qobs.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex/ut_output_file.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/ut.hpp"

namespace corvex_standin {
namespace gx {
namespace gui {

namespace {

// The video file a window's recorded frames go into, open from the first frame of a recording
// until the animation starts again or stops, or the window closes.
struct Recording {
    // The file member keeps the final name for messages and the video list, while the writer opens
    // output.path(), which becomes that name at commit.
    explicit Recording(const std::string& name) : file(name), output(name) {}
    std::string file;
    // The video goes to a new file beside file, which replaces an earlier video of the name when
    // the recording ends; a run that stops before leaves the earlier one.
    utio::OutputFile output;
    // Declared after output, so it is destroyed first and lets go of its file before output is
    // destroyed, also when a recording is dropped without finishRecording.
    cv::VideoWriter writer;
    // Size of the first frame. The writer is opened with it, so recordVideoFrame rejects a frame
    // of another size.
    int width = 0, height = 0;
};

// What is kept for one GUI object. The script side holds only a struct with the window's number,
// and stateOf maps that number back to this entry. An entry outlives closeWindow, so its counters
// go on when the window opens again; only reset removes it.
struct WindowState {
    Window window;
    ::gx::SceneViewer* viewer = nullptr;
    ::qobs::COSInterfacePtr viewerObject = nullptr;
    ::qobs::COSInterfacePtr rootObject = nullptr;
    // Null while nothing is being recorded; window.recording mirrors this for readers of Window,
    // so startRecording and finishRecording change both together.
    std::unique_ptr<Recording> recording;
    // Counts the videos opened so far and gives the number in the default file name. After one
    // video it is 1, so the next is named "-video2.avi".
    int recordings = 0;
};

// An error queued by failNext for the next call of one function; checkFailure uses it up.
struct Failure {
    std::string function, id, text;
};

// State shared by the host functions and the query functions at the end. Handlers find their
// window here through windowFor, which also appends to calls; picture appends to files and
// finishRecording to videos.
struct State {
    std::map<int, WindowState> windows;
    int nextId = 1;
    std::string folder;
    int width = 320, height = 240;
    std::vector<std::string> calls;
    std::vector<std::string> files;
    std::vector<std::string> videos;
    std::vector<Failure> failures;
};

// Created on first use and never destroyed, so a call during static initialization or at program
// exit still finds it.
State& state() {
    static State* s = new State;
    return *s;
}

// Raises a host error with the identifier "Corvex:FigVis:<what>". The message goes through "%s",
// so a percent sign in a file name or a library's text is not taken as a format.
[[noreturn]] void raise(const std::string& function, const char* what, const std::string& text) {
    std::string const id = std::string("Corvex:FigVis:") + what;
    std::string const message = function + ": " + text;
    cxErrMsgIdAndTxt(id.c_str(), "%s", message.c_str());
}

// Raises the oldest queued failure for this function and leaves those of other functions in place.
// Two failures queued for "draw" therefore hit the next two draw calls, one each.
void checkFailure(const std::string& function) {
    auto& failures = state().failures;
    for (auto it = failures.begin(); it != failures.end(); ++it) {
        if (it->function != function) continue;
        // Copied and erased before the raise: erase invalidates the iterator, and the raise does
        // not return, so the entry would otherwise fire again.
        Failure f = *it;
        failures.erase(it);
        cxErrMsgIdAndTxt(f.id.c_str(), "%s", f.text.c_str());
    }
}

// A scene node of a handle argument, or null.
::gx::SceneNode* nodeOf(const cxArray* a) { return ::gx::SceneNode::fromInterface(::qobs::cosiGetArrayElement(a, 0)); }

// Text of one argument for the call log. A scalar 0.5 gives 0.5, the vector 1, 2, 3 gives [1 2 3],
// text is quoted and a scene node is just "handle", so the log does not depend on addresses. Types
// without a rule fall back to their class name.
std::string describe(const cxArray* a) {
    if (!a) return "null";
    if (cxIsChar(a)) return "\"" + cx::textOf(a) + "\"";
    if (cxGetClassID(a) == cxOBJECT_CLASS) {
        if (nodeOf(a)) return "handle";
        ::qobs::COSInterfacePtr i = ::qobs::cosiGetArrayElement(a, 0);
        return std::string("object ") + (i ? i->getClassName() : "?");
    }
    if (cxGetNumberOfElements(a) == 0) return "[]";
    if (cxIsNumeric(a) || cxIsLogical(a)) {
        std::vector<double> v(cxGetNumberOfElements(a));
        // Converts whatever numeric or logical type came in to double, so one format serves them
        // all.
        cxConvertBufferToType(v.data(), cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), v.size());
        std::string s;
        for (double x : v) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%s%g", s.empty() ? "" : " ", x);
            s += buffer;
        }
        return v.size() == 1 ? s : "[" + s + "]";
    }
    return cxGetClassName(a);
}

// Builds the struct that stands for a GUI object: its one field "window" holds the number that
// stateOf looks up.
cxArray* newGuiObject(int id) {
    const char* field = "window";
    cxArray* gui = cxCreateStructMatrix(1, 1, 1, &field);
    cxSetField(gui, 0, "window", cxCreateDoubleScalar(id));
    return gui;
}

// Numbers start at 1 and are not reused until reset. The reference stays valid while further
// windows are added, because std::map does not move its elements.
WindowState& newWindow() {
    State& s = state();
    int const id = s.nextId++;
    WindowState& w = s.windows[id];
    w.window.id = id;
    return w;
}

// Null for anything that is not a struct with a "window" field naming a known window, so callers
// can probe arbitrary arguments with it.
WindowState* stateOf(const cxArray* gui) {
    if (!gui || !cxIsStruct(gui)) return nullptr;
    const cxArray* field = cxGetField(gui, 0, "window");
    if (!field) return nullptr;
    auto it = state().windows.find(static_cast<int>(cxGetScalar(field)));
    return it == state().windows.end() ? nullptr : &it->second;
}

// The call's window; logs the call.
WindowState& windowFor(const char* function, int nrhs, cxArray** prhs, int inputs) {
    std::string entry = std::string(function) + "(";
    for (int k = 0; k < nrhs; ++k) {
        if (k) entry += ", ";
        // Only the first argument can be the GUI object; it is logged as its window number, so a
        // draw on window 2 reads "draw(2)".
        WindowState* w = k == 0 ? stateOf(prhs[0]) : nullptr;
        entry += w ? std::to_string(w->window.id) : describe(prhs[k]);
    }
    state().calls.push_back(entry + ")");
    // Comes after the log entry and before the input checks, so a call that is made to fail is
    // still logged, and the queued error wins over a wrong input count.
    checkFailure(function);
    // Must precede the use of prhs[0] below, which does not exist when the call has no inputs.
    if (nrhs != inputs) raise(function, "WrongInputCount", "expects " + std::to_string(inputs) + " inputs.");
    WindowState* w = stateOf(prhs[0]);
    if (!w) raise(function, "NoGuiObject", "the first input is no GUI object of this class.");
    return *w;
}

// Asks the viewer object set by setCPPViewer for its colour. False means there is no usable
// answer, and the caller then takes the window's own background; rgb is written only on success.
bool backgroundFromViewer(WindowState& w, uint8_t rgb[3]) {
    // The object may have been destroyed since it was set, so its liveness is checked before it is
    // touched.
    if (!w.viewerObject || !::qobs::COSInterface::isLive(w.viewerObject)) return false;
    std::unique_ptr<cxArray, void (*)(cxArray*)> handle(qobs::handleOf(w.viewerObject), cxDestroyArray);
    qobs::InvokeResult r = qobs::invoke(w.viewerObject->getClassName(), "getBackgroundColor", {qobs::word(handle.get())});
    if (r.count == 0 || r.outputs.empty()) return false;
    std::unique_ptr<cxArray, void (*)(cxArray*)> color(qobs::arrayOf(r.outputs[0]), cxDestroyArray);
    if (!color || !cxIsSingle(color.get()) || cxGetNumberOfElements(color.get()) < 3) return false;
    const float* c = static_cast<const float*>(cxGetData(color.get()));
    // Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.2 gives
    // 255.
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(c[k] <= 0 ? 0 : c[k] >= 1 ? 255 : c[k] * 255 + 0.5f);
    return true;
}

// Draws what the window's camera sees; writes it as name when a folder is set.
void picture(WindowState& w, const std::string& name) {
    // Without a camera nothing is drawn and lastImage keeps what it had; setCameraHandler has to
    // come first for a picture to appear.
    if (!w.window.open || !w.window.camera) return;
    RenderOptions options;
    options.width = state().width;
    options.height = state().height;
    uint8_t rgb[3];
    if (!backgroundFromViewer(w, rgb)) {
        for (int k = 0; k < 3; ++k) {
            double const c = w.window.background[k];
            rgb[k] = static_cast<uint8_t>(c <= 0 ? 0 : c >= 1 ? 255 : c * 255 + 0.5);
        }
    }
    for (int k = 0; k < 3; ++k) options.background[k] = rgb[k];
    // Stored before the folder is looked at, so lastImage is up to date for the video and for
    // callers even when no PNG is written.
    w.window.lastImage = render(*w.window.camera, options);
    if (state().folder.empty()) return;
    std::string const file = (std::filesystem::path(state().folder) / name).string();
    std::string error;
    // The picture's name takes the place of the function name here, so the message starts with the
    // file that could not be written.
    if (!writePng(w.window.lastImage, file, &error)) raise(name, "CannotWrite", error);
    state().files.push_back(file);
}

std::string windowName(const WindowState& w) { return "window" + std::to_string(w.window.id); }

// The recording options of the window's root graphics as its host methods give them; the
// options' defaults for what it does not answer, but no delay when it has no options at all.
struct VideoOptions {
    // Stays empty when the root graphics names no file; startRecording then makes up a name in the
    // output folder.
    std::string file;
    bool compress = true;
    double visSampleTime = -1;
    std::int32_t framesToBeSkipped = 1;
    double animationDelay = 0;
};

// Calls one getter on the object and converts its first output with read. Value keeps its default
// when the getter returns nothing or the class has no such method; other errors from the getter
// pass on to the caller.
template <class T, class Read>
void ask(::qobs::COSInterfacePtr object, const cxArray* handle, const char* method, T& value, Read read) {
    try {
        qobs::InvokeResult r = qobs::invoke(object->getClassName(), method, {qobs::word(handle)});
        if (r.count > 0 && !r.outputs.empty()) value = read(r.outputs[0]);
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        if (e.GetIdentifier() != "qobs:dispatch:NoSuchMethod") throw;
    }
}

VideoOptions videoOptions(const WindowState& w) {
    VideoOptions o;
    if (!w.rootObject || !::qobs::COSInterface::isLive(w.rootObject)) return o;
    std::unique_ptr<cxArray, void (*)(cxArray*)> handle(qobs::handleOf(w.rootObject), cxDestroyArray);
    namespace f = ::qobs::factory;
    // A reply that is not text counts as no name.
    ask(w.rootObject, handle.get(), "getAVIFileName", o.file, [](uint64_t word) {
        std::unique_ptr<cxArray, void (*)(cxArray*)> text(qobs::arrayOf(word), cxDestroyArray);
        return text && cxIsChar(text.get()) ? cx::textOf(text.get()) : std::string();
    });
    ask(w.rootObject, handle.get(), "getCompressAVIFlag", o.compress, f::logicalFromWord);
    ask(w.rootObject, handle.get(), "getVisSampleTime", o.visSampleTime, f::doubleFromWord);
    ask(w.rootObject, handle.get(), "getFramesToBeSkipped", o.framesToBeSkipped, f::int32FromWord);
    ask(w.rootObject, handle.get(), "getAnimationDelay", o.animationDelay, f::doubleFromWord);
    return o;
}

// With a sample time, the animation draws a frame every VisSampleTime x (FramesToBeSkipped + 1)
// seconds of simulated time, and the video plays at the simulation's pace; without one, at the
// pace of AnimationDelay milliseconds a frame; else 25 frames a second. OpenCV's AVI writer keeps
// whole frames a second.
double frameRate(const VideoOptions& o) {
    double rate = 25;
    // The tiny threshold rules out zero and the default of -1 before the division. A sample time
    // of 0.02 with 1 skipped frame gives 1 / (0.02 x 2) = 25 frames a second.
    if (o.visSampleTime > 1e-12)
        rate = 1 / (o.visSampleTime * (std::max<std::int32_t>(o.framesToBeSkipped, 0) + 1.0));
    else if (o.animationDelay > 1e-12)
        rate = 1000 / o.animationDelay;
    // Rounds to a whole rate and keeps it within 1..1000. A frame every 4 seconds gives 0.25,
    // which rounds to 0 and is raised to 1.
    return std::min(1000.0, std::max(1.0, std::round(rate)));
}

// Ends the recording under way; the message when its video could not be written, else "".
std::string finishRecording(WindowState& w) {
    if (!w.recording) return "";
    // The writer completes the file on release, so this has to happen before commit puts the file
    // under its final name.
    w.recording->writer.release();
    // Taken out of the window before commit, so the window has no recording under way whether or
    // not the commit succeeds, and the next frame can start a new one.
    std::unique_ptr<Recording> done = std::move(w.recording);
    w.window.recording = false;
    if (!done->output.commit()) return done->output.error();
    state().videos.push_back(done->file);
    return "";
}

// Starts the window's video file with the size of the frame: AVIFileName, else
// "window<n>-video<k>.avi" beside the frames, else none. Motion-JPEG is OpenCV's own writer; the
// uncompressed AVI (raw 4:2:0 YUV) comes from its FFmpeg backend.
bool startRecording(WindowState& w, const Image& frame) {
    // Read once per recording: options that change while it runs apply from the next recording on.
    const VideoOptions o = videoOptions(w);
    std::string file = o.file;
    if (file.empty()) {
        // With neither a name nor a folder no video is made. This is no error, and recordFrame
        // still draws its pictures.
        if (state().folder.empty()) return false;
        file = (std::filesystem::path(state().folder) /
                (windowName(w) + "-video" + std::to_string(w.recordings + 1) + ".avi")).string();
    }
    auto r = std::make_unique<Recording>(file);
    if (!r->output.ok())
        raise("recordFrame", "CannotWrite",
              "cannot open the video file " + file + " for writing: " + std::strerror(r->output.errorNumber()));
    r->width = frame.width;
    r->height = frame.height;
    const double rate = frameRate(o);
    bool opened = false;
    std::string why;
    // OpenCV can report a failed open by returning false or by throwing; both end in the same host
    // error, with the exception's text added when there is one.
    try {
        const std::string& into = r->output.path();
        opened = o.compress ? r->writer.open(into, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                                             rate, cv::Size(frame.width, frame.height), true)
                            : r->writer.open(into, cv::CAP_FFMPEG, 0, rate, cv::Size(frame.width, frame.height), true);
    } catch (const cv::Exception& e) {
        why = std::string(": ") + e.what();
    }
    if (!opened) {
        const char* const writer = o.compress ? "" : " (uncompressed AVI through OpenCV's FFmpeg backend)";
        raise("recordFrame", "CannotWrite", "cannot open the video file " + file + " for writing" + writer + why);
    }
    if (o.compress) r->writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
    // The window's state changes only from here on, after everything that can fail. A failed start
    // leaves no recording behind and does not use up a video number.
    ++w.recordings;
    w.recording = std::move(r);
    w.window.recording = true;
    w.window.videoFile = file;
    w.window.videoFrames = 0;
    w.window.videoRate = rate;
    return true;
}

void recordVideoFrame(WindowState& w) {
    const Image& frame = w.window.lastImage;
    // Skips windows with no picture yet, for instance because no camera was set; a video cannot be
    // opened with an empty size.
    if (frame.width < 1 || frame.height < 1) return;
    if (!w.recording && !startRecording(w, frame)) return;
    Recording& r = *w.recording;
    if (frame.width != r.width || frame.height != r.height)
        raise("recordFrame", "FrameSize",
              "a frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) + " for the video " +
                  r.file + " of " + std::to_string(r.width) + " x " + std::to_string(r.height) + ".");
    // Wraps the frame's pixels without copying them. The cast is needed because cv::Mat takes a
    // non-const pointer; the conversion below only reads from it and writes to bgr.
    cv::Mat rgba(frame.height, frame.width, CV_8UC4, const_cast<uint8_t*>(frame.rgba.data()));
    cv::Mat bgr;
    // OpenCV's writer expects colour frames as BGR, so red and blue swap places and alpha is
    // dropped.
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    r.writer.write(bgr);
    ++w.window.videoFrames;
}

void figVis(int, cxArray** plhs, int nrhs, cxArray**) {
    state().calls.push_back("PM_VIS.FigVis()");
    checkFailure("PM_VIS.FigVis");
    if (nrhs != 0) raise("PM_VIS.FigVis", "WrongInputCount", "expects no inputs.");
    plhs[0] = newGuiObject(newWindow().window.id);
}

// Makes a window with a new number and default state; nothing is copied from the original, whose
// number only has to be valid.
void cloneGui(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    windowFor("clone", nrhs, prhs, 1);
    plhs[0] = newGuiObject(newWindow().window.id);
}

void openWindow(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("openWindow", nrhs, prhs, 3);
    ::gx::SceneNode* root = nodeOf(prhs[1]);
    if (!root) raise("openWindow", "NotASceneNode", "the second input is no scene-node handle.");
    if (!cxIsChar(prhs[2])) raise("openWindow", "NotAText", "the title is no text.");
    // Opening again replaces the viewer. The inputs are checked before this, so a wrong input
    // leaves the old viewer and window as they were.
    if (w.viewer) closeViewer(w.viewer);
    w.viewer = openViewer(*root);
    w.window.root = root;
    w.window.title = cx::textOf(prhs[2]);
    w.window.open = true;
    picture(w, windowName(w) + "-open.png");
}

// On a window that is not open the call is logged but neither counted nor drawn, so the numbers in
// the file names follow the open draws only.
void draw(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("draw", nrhs, prhs, 1);
    if (!w.window.open) return;
    ++w.window.draws;
    picture(w, windowName(w) + "-draw" + std::to_string(w.window.draws) + ".png");
}

void recordFrame(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("recordFrame", nrhs, prhs, 1);
    if (!w.window.open) return;
    ++w.window.frames;
    char number[16];
    // Padded to four digits so that names sort in frame order: frame 7 of window 1 becomes
    // "window1-frame0007.png".
    std::snprintf(number, sizeof number, "%04d", w.window.frames);
    picture(w, windowName(w) + "-frame" + number + ".png");
    // Has to follow picture, since it takes the frame from lastImage.
    recordVideoFrame(w);
}

void closeWindow(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("closeWindow", nrhs, prhs, 2);
    // The message is kept until the viewer is closed and the window marked closed, because raising
    // at once would leave the window half open.
    const std::string failed = finishRecording(w);
    if (w.viewer) closeViewer(w.viewer);
    w.viewer = nullptr;
    w.window.open = false;
    w.window.root = nullptr;
    if (!failed.empty()) raise("closeWindow", "CannotWrite", failed);
}

void setCameraHandler(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("setCameraHandler", nrhs, prhs, 3);
    // The cast also turns a null node into a null camera, so one test covers both a non-node and a
    // node of another kind.
    auto* camera = dynamic_cast<::gx::Camera3D*>(nodeOf(prhs[1]));
    if (!camera) raise("setCameraHandler", "NotACamera", "the second input is no 3-D camera handle.");
    w.window.camera = camera;
    w.window.tool = static_cast<int>(cxGetScalar(prhs[2]));
}

void setStatusText(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("setStatusText", nrhs, prhs, 2);
    w.window.statusText = cx::textOf(prhs[1]);
}

void setAppStatusText(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("setAppStatusText", nrhs, prhs, 3);
    w.window.appStatus[static_cast<int>(cxGetScalar(prhs[1]))] = cx::textOf(prhs[2]);
}

void setBackgroundColor(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("setBackgroundColor", nrhs, prhs, 2);
    if (!cxIsDouble(prhs[1]) || cxGetNumberOfElements(prhs[1]) != 3)
        raise("setBackgroundColor", "BadColor", "the colour is no 3 x 1 double array.");
    // Used by picture only when the viewer object gives no colour of its own.
    for (int k = 0; k < 3; ++k) w.window.background[k] = cxGetPr(prhs[1])[k];
    w.window.hasBackground = true;
}

void setCPPViewer(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("setCPPViewer", nrhs, prhs, 2);
    // Kept for its background colour; it is separate from w.viewer, which openWindow creates and
    // closeWindow closes.
    w.viewerObject = ::qobs::cosiGetArrayElement(prhs[1], 0);
    w.window.hasViewerObject = w.viewerObject != nullptr;
}

void setRootGfx(int, cxArray**, int nrhs, cxArray** prhs) {
    WindowState& w = windowFor("setRootGfx", nrhs, prhs, 2);
    ::qobs::COSInterfacePtr object = ::qobs::cosiGetArrayElement(prhs[1], 0);
    // Not questioned here: videoOptions asks it for the recording options when the first frame of
    // a video arrives.
    w.rootObject = object;
    w.window.rootGfxClass = object ? object->getClassName() : "";
}

// Handler for events that need no action beyond windowFor's logging and checks; a pause thus
// leaves the recording under way.
template <const char* Name>
void recordOnly(int, cxArray**, int nrhs, cxArray** prhs) {
    windowFor(Name, nrhs, prhs, 1);
}

// An animation that starts or stops ends the recording under way.
template <const char* Name>
void endsRecording(int, cxArray**, int nrhs, cxArray** prhs) {
    const std::string failed = finishRecording(windowFor(Name, nrhs, prhs, 1));
    if (!failed.empty()) raise(Name, "CannotWrite", failed);
}

// Named arrays because a string literal cannot be a template argument. Their text also serves as
// the function name in the log, in failNext and in error messages.
constexpr char kStarted[] = "doOnAnimStarted";
constexpr char kStopped[] = "doOnAnimStopped";
constexpr char kPaused[] = "doOnAnimPaused";
constexpr char kContinued[] = "doOnAnimContinued";

// The names given here match those the handlers pass to windowFor, so a function is called, logged
// and made to fail under one name.
bool registerFunctions() {
    using interp::addBuiltin;
    addBuiltin("PM_VIS.FigVis", figVis);
    addBuiltin("clone", cloneGui);
    addBuiltin("openWindow", openWindow);
    addBuiltin("draw", draw);
    addBuiltin("recordFrame", recordFrame);
    addBuiltin("closeWindow", closeWindow);
    addBuiltin("setCameraHandler", setCameraHandler);
    addBuiltin("setStatusText", setStatusText);
    addBuiltin("setAppStatusText", setAppStatusText);
    addBuiltin("setBackgroundColor", setBackgroundColor);
    addBuiltin("setCPPViewer", setCPPViewer);
    addBuiltin("setRootGfx", setRootGfx);
    addBuiltin("doOnAnimStarted", endsRecording<kStarted>);
    addBuiltin("doOnAnimStopped", endsRecording<kStopped>);
    addBuiltin("doOnAnimPaused", recordOnly<kPaused>);
    addBuiltin("doOnAnimContinued", recordOnly<kContinued>);
    addResetFunction(&reset);
    return true;
}

// Registers the functions during static initialization, before main runs.
bool const registered = registerFunctions();

}  // namespace

// Calling this from elsewhere makes the linker keep this object file when it comes from a static
// library, and with it the registration above.
void install() { (void)registered; }

// Ends recordings and closes viewers before the entries that hold them are cleared. The output
// folder and image size are settings and survive.
void reset() {
    State& s = state();
    for (auto& entry : s.windows) {
        finishRecording(entry.second);
        if (entry.second.viewer) closeViewer(entry.second.viewer);
    }
    s.windows.clear();
    s.nextId = 1;
    s.calls.clear();
    s.files.clear();
    s.videos.clear();
    s.failures.clear();
}

void setOutputFolder(const std::string& folder) { state().folder = folder; }

void setImageSize(int width, int height) {
    state().width = width;
    state().height = height;
}

// A reference to the live list: later calls extend it, and clearCallLog or reset empties it.
const std::vector<std::string>& callLog() { return state().calls; }
void clearCallLog() { state().calls.clear(); }

const Window* windowOf(const cxArray* gui) {
    WindowState* w = stateOf(gui);
    return w ? &w->window : nullptr;
}

const Window* window(int id) {
    auto it = state().windows.find(id);
    return it == state().windows.end() ? nullptr : &it->second.window;
}

// Closed windows count too, since their entries stay until reset.
int windowCount() { return static_cast<int>(state().windows.size()); }
const std::vector<std::string>& writtenFiles() { return state().files; }
const std::vector<std::string>& videoFiles() { return state().videos; }

void failNext(const std::string& function, const std::string& id, const std::string& text) {
    state().failures.push_back({function, id, text});
}

}  // namespace gui
}  // namespace gx
}  // namespace corvex_standin
