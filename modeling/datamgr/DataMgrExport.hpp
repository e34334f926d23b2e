// The export macro of libdatamgr: the library's symbols are hidden unless marked with it.
#ifndef DATA_MANAGER_DATAMGREXPORT_HPP
#define DATA_MANAGER_DATAMGREXPORT_HPP

#define DATAMGR_EXPORT __attribute__((visibility("default")))

#endif
