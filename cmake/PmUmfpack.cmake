# SuiteSparse from the distribution packages, which ship no CMake configuration: the imported
# targets PmUmfpack::umfpack (<umfpack.h>), PmCxsparse::cxsparse (CXSparse's <cs.h>) and
# PmColamd::colamd (<colamd.h>), their
# headers from the suitesparse folder, with SuiteSparse_config, whose allocator hooks the tests
# count through.
# The targets are global because the first directory to include this file may be any of them.
include_guard(GLOBAL)

find_library(PM_SUITESPARSECONFIG_LIBRARY NAMES suitesparseconfig REQUIRED)

# The imported target of the SuiteSparse library `library` whose header is `header`.
function(pm_suitesparse_target target library header)
  string(TOUPPER ${library} name)
  find_path(PM_${name}_INCLUDE_DIR ${header} PATH_SUFFIXES suitesparse REQUIRED)
  find_library(PM_${name}_LIBRARY NAMES ${library} REQUIRED)
  if(NOT TARGET ${target})
    add_library(${target} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${PM_${name}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${PM_${name}_INCLUDE_DIR}
      INTERFACE_LINK_LIBRARIES ${PM_SUITESPARSECONFIG_LIBRARY})
  endif()
endfunction()

pm_suitesparse_target(PmUmfpack::umfpack umfpack umfpack.h)
pm_suitesparse_target(PmCxsparse::cxsparse cxsparse cs.h)
pm_suitesparse_target(PmColamd::colamd colamd colamd.h)
