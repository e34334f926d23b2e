// The export macro of libcadtoolkit: the library's symbols are hidden unless marked with it.
#pragma once

#define CADTOOLKIT_EXPORT __attribute__((visibility("default")))
