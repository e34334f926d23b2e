// The export macro of libpartcommon: the library's symbols are hidden unless marked with it.
#ifndef PARTDETECT_COMMON_PARTCOMMONEXPORT_HPP
#define PARTDETECT_COMMON_PARTCOMMONEXPORT_HPP

#define PARTCOMMON_EXPORT __attribute__((visibility("default")))

#endif
