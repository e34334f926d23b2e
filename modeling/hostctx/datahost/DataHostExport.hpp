// Symbol visibility of libdatahost: what the library offers other libraries carries
// DATAHOST_EXPORT; everything else stays hidden.
#ifndef DATA_MANAGER_DATAHOSTEXPORT_HPP
#define DATA_MANAGER_DATAHOSTEXPORT_HPP

#define DATAHOST_EXPORT __attribute__((visibility("default")))

#endif
