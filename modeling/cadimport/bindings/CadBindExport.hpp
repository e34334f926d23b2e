// The export macro of libcadbind: the library's symbols are hidden unless marked with it.
#pragma once

#define CADBIND_EXPORT __attribute__((visibility("default")))
