/* Export macro of the stand-in library libcorvex_gxgui: its symbols are hidden unless marked. */
#ifndef CORVEX_GXGUI_EXPORT_H
#define CORVEX_GXGUI_EXPORT_H

#define GXGUI_EXPORT __attribute__((visibility("default")))

#endif
