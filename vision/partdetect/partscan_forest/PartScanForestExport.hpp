// The export macro of libpartscan_forest: the library's symbols are hidden unless marked with it.
#ifndef PARTDETECT_PARTSCAN_FOREST_PARTSCANFORESTEXPORT_HPP
#define PARTDETECT_PARTSCAN_FOREST_PARTSCANFORESTEXPORT_HPP

#define PARTSCAN_FOREST_EXPORT __attribute__((visibility("default")))

#endif
