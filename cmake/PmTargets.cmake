# Functions shared by every library directory.
#
# pm_library(<target> [SOURCES ...] [LINKS ...] [PUBLIC_INCLUDE dir])
#   A shared library named lib<target minus a leading "lib">.so. Without SOURCES it takes
#   every impl/*.cpp and impl/*.c of the calling directory. Symbols are hidden unless marked
#   with the library's export macro (its public classes and functions); a CTest case
#   "ExportedSymbols.<target>" fails when the library exports an implementation class.
# pm_layers(<name> PREFIX <include prefix> LAYERS <layer> ...)
#   The folders of the calling directory are layers, bottom first ("." the directory's own
#   headers and impl/, "a|b" two folders of one layer that may not include each other); the
#   CTest case "Layers.<name>" fails on an include that runs upward, naming its file and line
#   (PmCheckLayers.cmake). "Layers.PlantedUpwardInclude" tests the check itself.
# pm_tests(<name> [SOURCES ...] [LINKS ...] [MAIN target])
#   One GoogleTest program for the calling directory (tests/*.cpp when SOURCES is empty).
#   MAIN names the library that supplies main(); the default is the host stand-ins' test
#   main, which resets every stand-in before each test. Nothing when BUILD_TESTING is off;
#   callers that add to the program test for the target.

set(PM_CHECK_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PmCheckExports.cmake)
set(PM_CHECK_LAYERS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PmCheckLayers.cmake)
if(BUILD_TESTING)
  add_test(NAME Layers.PlantedUpwardInclude
           COMMAND ${CMAKE_COMMAND} -DCHECK=${PM_CHECK_LAYERS_SCRIPT}
                   -DWORK=${CMAKE_BINARY_DIR}/layers-planted
                   -P ${CMAKE_CURRENT_LIST_DIR}/PmCheckLayersTest.cmake)
endif()

function(pm_library target)
  cmake_parse_arguments(ARG "" "PUBLIC_INCLUDE" "SOURCES;LINKS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pm_library(${target}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/impl/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/impl/*.c)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  string(REGEX REPLACE "^lib" "" outname ${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${outname})
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_PUBLIC_INCLUDE)
    target_include_directories(${target} PUBLIC ${ARG_PUBLIC_INCLUDE})
  endif()
  if(ARG_LINKS)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  endif()
  if(BUILD_TESTING)
    add_test(NAME ExportedSymbols.${target}
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM}
                     -P ${PM_CHECK_EXPORTS_SCRIPT})
  endif()
endfunction()

function(pm_layers name)
  cmake_parse_arguments(ARG "" "PREFIX" "LAYERS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_PREFIX OR NOT ARG_LAYERS)
    message(FATAL_ERROR "pm_layers(${name} PREFIX <prefix> LAYERS <layer> ...): ${ARGN}")
  endif()
  if(NOT BUILD_TESTING)
    return()
  endif()
  list(JOIN ARG_LAYERS " " layers)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME Layers.${name}
           COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR} -DPREFIX=${ARG_PREFIX}
                   "-DLAYERS=${layers}" -DSHOWN=${shown} -P ${PM_CHECK_LAYERS_SCRIPT})
endfunction()

function(pm_tests name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "MAIN" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN standin_gtest_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} ${ARG_MAIN} GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "PM_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Adds every listed subdirectory that has been written so far.
function(pm_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
