/* The export macro of libcadplug: the library's symbols are hidden unless marked with it. */
#ifndef CADIMPORT_PLUGIN_CADPLUGEXPORT_H
#define CADIMPORT_PLUGIN_CADPLUGEXPORT_H

#define CADPLUG_EXPORT __attribute__((visibility("default")))

#endif
