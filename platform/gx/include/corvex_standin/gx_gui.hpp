// The host-language GUI class of the visualization windows, "PM_VIS.FigVis", as host functions
// of the interpreter stand-in.
//
// A GUI object is a 1 x 1 struct whose field "window" holds the number of its window. The
// class's functions take the GUI object first:
//   PM_VIS.FigVis()                    a new GUI object (no inputs, one output)
//   clone(gui)                         a new GUI object of a new window, same image size
//   openWindow(gui, root, title)       shows the scene of the root node (a scene-node handle):
//                                      the root is registered as a scene viewer's root and a
//                                      picture is drawn
//   draw(gui)                          draws a picture of the open window
//   recordFrame(gui)                   draws the next frame of the window's recording
//   closeWindow(gui, root)             closes the window
//   setCameraHandler(gui, camera, tool), setStatusText(gui, text),
//   setAppStatusText(gui, field, text), setBackgroundColor(gui, rgb 3 x 1 double),
//   setCPPViewer(gui, viewer object | 0), setRootGfx(gui, object | []),
//   doOnAnimStarted(gui), doOnAnimStopped(gui), doOnAnimPaused(gui), doOnAnimContinued(gui)
// A picture is what the camera of the last setCameraHandler sees, rendered with the gx
// renderer on the background colour the viewer object reports through its host method
// "getBackgroundColor" (else the last setBackgroundColor, else white). With an output folder
// set, pictures are written there as PNG files: "window<n>-open.png", "window<n>-draw<k>.png"
// and, one per frame, "window<n>-frame<kkkk>.png" (k counting from 1).
//
// Recording. The frames of recordFrame also go into one AVI video file per recording: the file
// the root graphics' host method "getAVIFileName" names (the object of the last setRootGfx:
// "duvez.GxMechVisModel" for a mechanism), else "window<n>-video<k>.avi" in the output folder
// (k counting the window's recordings from 1), else none. "getCompressAVIFlag" (default true)
// chooses Motion-JPEG over uncompressed video; the frame rate follows "getVisSampleTime",
// "getFramesToBeSkipped" and "getAnimationDelay" (a frame every sample time x (frames skipped
// + 1) seconds; without a sample time, one every delay milliseconds; else 25 a second), rounded
// to whole frames a second from 1 to 1000. A recording starts with its first frame and ends,
// the file complete, when doOnAnimStarted, doOnAnimStopped or closeWindow is called or the
// stand-ins are reset. A file that cannot be opened is the host error
// "Corvex:FigVis:CannotWrite" naming it.
// A wrong argument is a host error "Corvex:FigVis:..." naming the function.
#ifndef CORVEX_STANDIN_GX_GUI_HPP
#define CORVEX_STANDIN_GX_GUI_HPP

#include <map>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/gx.hpp"
#include "corvex/gxgui_export.h"
#include "corvex_standin/gx_render.hpp"

namespace corvex_standin {
namespace gx {
namespace gui {

struct GXGUI_EXPORT Window {
    int id = 0;
    bool open = false;
    std::string title;
    ::gx::SceneNode* root = nullptr;
    ::gx::Camera3D* camera = nullptr;
    int tool = 0;
    std::string statusText;
    std::map<int, std::string> appStatus;
    bool hasBackground = false;
    double background[3] = {1, 1, 1};
    bool hasViewerObject = false;
    std::string rootGfxClass;  // the class of the last setRootGfx object, "" for none
    int draws = 0;
    int frames = 0;
    Image lastImage;
    bool recording = false;  // a video file is open
    std::string videoFile;   // that of the recording under way or the last one
    int videoFrames = 0;     // the frames written into it
    double videoRate = 0;    // its frames a second
};

// Closes every window and forgets it, clears the logs and the failure; keeps the folder and
// the image size.
GXGUI_EXPORT void reset();

// Makes sure the functions are registered (they are when the library loads).
GXGUI_EXPORT void install();

// The folder pictures are written to; "" (the default) writes none.
GXGUI_EXPORT void setOutputFolder(const std::string& folder);
GXGUI_EXPORT void setImageSize(int width, int height);  // default 320 x 240

// Every call of the class's functions, as "name(arguments)": the window number, texts in
// quotes, numbers, "handle" for a scene-node handle, "object <class>" for another object,
// "[]" for an empty array.
GXGUI_EXPORT const std::vector<std::string>& callLog();
GXGUI_EXPORT void clearCallLog();

// The window of a GUI object, or null.
GXGUI_EXPORT const Window* windowOf(const cxArray* gui);
GXGUI_EXPORT const Window* window(int id);
GXGUI_EXPORT int windowCount();
// The PNG files written, in order.
GXGUI_EXPORT const std::vector<std::string>& writtenFiles();
// The video files whose recordings have ended, in order.
GXGUI_EXPORT const std::vector<std::string>& videoFiles();

// The next call of the function raises the host error id with the text (once).
GXGUI_EXPORT void failNext(const std::string& function, const std::string& id, const std::string& text);

}  // namespace gui
}  // namespace gx
}  // namespace corvex_standin

#endif
