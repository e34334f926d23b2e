# OpenCV from the distribution packages, which ship no CMake configuration: imported targets
# PmOpenCV::core, PmOpenCV::imgproc, PmOpenCV::imgcodecs, PmOpenCV::ml and PmOpenCV::videoio.
# The targets are global because the first directory to include this file may be any of them.
include_guard(GLOBAL)

find_path(PM_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc imgcodecs ml videoio)
  find_library(PM_OPENCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
  if(NOT TARGET PmOpenCV::${module})
    add_library(PmOpenCV::${module} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(PmOpenCV::${module} PROPERTIES
      IMPORTED_LOCATION ${PM_OPENCV_${module}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${PM_OPENCV_INCLUDE_DIR})
  endif()
endforeach()
set_property(TARGET PmOpenCV::imgproc APPEND PROPERTY INTERFACE_LINK_LIBRARIES PmOpenCV::core)
set_property(TARGET PmOpenCV::imgcodecs APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             PmOpenCV::imgproc PmOpenCV::core)
set_property(TARGET PmOpenCV::ml APPEND PROPERTY INTERFACE_LINK_LIBRARIES PmOpenCV::core)
set_property(TARGET PmOpenCV::videoio APPEND PROPERTY INTERFACE_LINK_LIBRARIES PmOpenCV::core)
