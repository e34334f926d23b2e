# UMFPACK of SuiteSparse from the distribution packages, which ship no CMake configuration:
# the imported target PmUmfpack::umfpack (<umfpack.h> from the suitesparse folder), with
# SuiteSparse_config, whose allocator hooks the tests count through.
# The target is global because the first directory to include this file may be any of them.
include_guard(GLOBAL)

find_path(PM_UMFPACK_INCLUDE_DIR umfpack.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(PM_UMFPACK_LIBRARY NAMES umfpack REQUIRED)
find_library(PM_SUITESPARSECONFIG_LIBRARY NAMES suitesparseconfig REQUIRED)
if(NOT TARGET PmUmfpack::umfpack)
  add_library(PmUmfpack::umfpack UNKNOWN IMPORTED GLOBAL)
  set_target_properties(PmUmfpack::umfpack PROPERTIES
    IMPORTED_LOCATION ${PM_UMFPACK_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${PM_UMFPACK_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES ${PM_SUITESPARSECONFIG_LIBRARY})
endif()
