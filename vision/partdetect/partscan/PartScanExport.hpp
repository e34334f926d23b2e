// The export macro of libpartscan: the library's symbols are hidden unless marked with it.
#ifndef PARTDETECT_PARTSCAN_PARTSCANEXPORT_HPP
#define PARTDETECT_PARTSCAN_PARTSCANEXPORT_HPP

#define PARTSCAN_EXPORT __attribute__((visibility("default")))

#endif
