# Fails when a library's folders include upward: every file of a layer folder may include the
# headers of its own folder and of the layers below it, never those of its own layer's other
# folders or of a layer above. Each offending include is named with its file and line.
#
#   cmake -DROOT=<library folder> -DPREFIX=<include prefix> "-DLAYERS=<layer> <layer> ..."
#         [-DSHOWN=<how ROOT is named in the report>] -P PmCheckLayers.cmake
#
# LAYERS lists the layers bottom first, separated by blanks; the folders of one layer are joined
# by "|". A folder is the first folder below ROOT; "." stands for the files directly in ROOT and
# in ROOT/impl. Includes are resolved as the compiler resolves them: a quoted path first
# relative to the including file's folder, then, quoted or in angle brackets, through the
# include folder in which PREFIX/ names ROOT. Files below a tests/, testsupport/, demo/ or
# bench/ folder are no part of any layer, and neither are the folders LAYERS does not name.
#
#   cmake -DROOT=<folder> "-DABOVE=<folder> <folder> ..." [-DSHOWN=...] -P PmCheckLayers.cmake
#
# checks instead that no file below ROOT, its tests included, includes a header of the folders
# beside ROOT that ABOVE names: one that an include names relative to such a folder (the way
# the targets above put it on the include path) or relative to the including file.
if(NOT ROOT OR NOT ((PREFIX AND LAYERS) OR ABOVE))
  message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DPREFIX=<prefix> \"-DLAYERS=<layer> ...\" "
                      "[-DSHOWN=<name>] -P PmCheckLayers.cmake, or "
                      "cmake -DROOT=<dir> \"-DABOVE=<dir> ...\" [-DSHOWN=<name>] -P PmCheckLayers.cmake")
endif()
if(NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "no library folder ${ROOT}")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT SHOWN)
  set(SHOWN "${ROOT}")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.c"
     "${ROOT}/*.cpp" "${ROOT}/*.def" "${ROOT}/*.inc")
list(SORT files)

# The line of the first occurrence of text in file.
function(_pm_line_of file text out)
  file(READ "${file}" content)
  string(FIND "${content}" "${text}" position)
  string(SUBSTRING "${content}" 0 ${position} before)
  string(LENGTH "${before}" with_newlines)
  string(REPLACE "\n" "" before "${before}")
  string(LENGTH "${before}" without_newlines)
  math(EXPR line "${with_newlines} - ${without_newlines} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

# The folders beside ROOT that ABOVE names, or the levels of the layers LAYERS lists.
if(ABOVE)
  string(REPLACE " " ";" above_list "${ABOVE}")
  get_filename_component(beside "${ROOT}" DIRECTORY)
  set(above_folders "")
  set(above_names "")
  foreach(name IN LISTS above_list)
    if(NOT name STREQUAL "")
      list(APPEND above_folders "${beside}/${name}")
      list(APPEND above_names "${name}")
    endif()
  endforeach()
  list(JOIN above_names ", " above_names)
else()
  set(level 0)
  string(REPLACE " " ";" layer_list "${LAYERS}")
  foreach(layer IN LISTS layer_list)
    if(layer STREQUAL "")
      continue()
    endif()
    string(REPLACE "|" ";" members "${layer}")
    foreach(folder IN LISTS members)
      if(DEFINED level_${folder})
        message(FATAL_ERROR "LAYERS names ${folder} twice")
      endif()
      set(level_${folder} ${level})
    endforeach()
    math(EXPR level "${level} + 1")
  endforeach()
endif()

# The layer folder of a path relative to ROOT, in the variable named out; empty when the path
# lies in no layer.
function(_pm_folder_of path out)
  set(result "")
  string(REGEX MATCH "(^|/)(tests|testsupport|demo|bench)/" skipped "${path}")
  if(NOT skipped)
    if(path MATCHES "^([^/]+)/")
      set(result "${CMAKE_MATCH_1}")
      if(result STREQUAL "impl")
        set(result ".")
      endif()
    else()
      set(result ".")
    endif()
    if(NOT DEFINED level_${result})
      set(result "")
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The file an include (quote, the included path) of a file in the folder file_dir names, as
# the compiler finds it, relative to ROOT in the variable named out: a quoted path first in the
# including file's folder, then in the library's include folder, where PREFIX/ stands for ROOT.
# Empty when the include names no file of ROOT.
function(_pm_included_file file_dir quote included out)
  set(resolved "")
  if(quote STREQUAL "\"" AND NOT IS_ABSOLUTE "${included}" AND EXISTS "${file_dir}/${included}"
     AND NOT IS_DIRECTORY "${file_dir}/${included}")
    get_filename_component(resolved "${file_dir}/${included}" ABSOLUTE)
  else()
    string(FIND "${included}" "${PREFIX}/" at)
    if(at EQUAL 0)
      string(LENGTH "${PREFIX}/" prefix_length)
      string(SUBSTRING "${included}" ${prefix_length} -1 rest)
      get_filename_component(resolved "${ROOT}/${rest}" ABSOLUTE)
    endif()
  endif()
  set(target "")
  if(NOT resolved STREQUAL "")
    file(RELATIVE_PATH target "${ROOT}" "${resolved}")
    if(target MATCHES "^\\.\\./")
      set(target "")
    endif()
  endif()
  set(${out} "${target}" PARENT_SCOPE)
endfunction()

# What is wrong with an include (quote, the included path) of a file of the layer from in the
# folder file_dir, in the variable named out; empty when nothing is.
function(_pm_layer_fault from file_dir quote included out)
  set(fault "")
  _pm_included_file("${file_dir}" "${quote}" "${included}" target)
  if(NOT target STREQUAL "")
    _pm_folder_of("${target}" to)
    if(NOT to STREQUAL "" AND NOT to STREQUAL from AND NOT level_${to} LESS level_${from})
      if(level_${to} EQUAL level_${from})
        set(fault "${to} is in the layer of ${from}")
      else()
        set(fault "${to} is a layer above ${from}")
      endif()
    endif()
  endif()
  set(${out} "${fault}" PARENT_SCOPE)
endfunction()

# The same for a file below ROOT when folders above it are named: the include is wrong when it
# names a header of one of them.
function(_pm_above_fault file_dir quote included out)
  set(fault "")
  foreach(folder IN LISTS above_folders)
    set(inside FALSE)
    if(quote STREQUAL "\"")
      get_filename_component(resolved "${file_dir}/${included}" ABSOLUTE)
      string(FIND "${resolved}" "${folder}/" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endif()
    if(inside OR (NOT IS_ABSOLUTE "${included}" AND EXISTS "${folder}/${included}"))
      get_filename_component(owner "${folder}" NAME)
      set(fault "a header of ${owner}")
      break()
    endif()
  endforeach()
  set(${out} "${fault}" PARENT_SCOPE)
endfunction()

set(checked 0)
set(report "")
foreach(file IN LISTS files)
  set(from "")
  if(NOT ABOVE)
    _pm_folder_of("${file}" from)
    if(from STREQUAL "")
      continue()
    endif()
  endif()
  math(EXPR checked "${checked} + 1")
  get_filename_component(file_dir "${ROOT}/${file}" DIRECTORY)
  file(STRINGS "${ROOT}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(include_line IN LISTS includes)
    if(NOT include_line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(included "${CMAKE_MATCH_2}")
    if(ABOVE)
      _pm_above_fault("${file_dir}" "${quote}" "${included}" fault)
    else()
      _pm_layer_fault("${from}" "${file_dir}" "${quote}" "${included}" fault)
    endif()
    if(NOT fault STREQUAL "")
      _pm_line_of("${ROOT}/${file}" "${include_line}" line)
      string(APPEND report "  ${SHOWN}/${file}:${line}: includes ${included}: ${fault}\n")
    endif()
  endforeach()
endforeach()

if(ABOVE)
  if(report)
    message(FATAL_ERROR "${SHOWN} includes the headers of the folders above it (${above_names}):\n"
                        "${report}")
  endif()
  message(STATUS "${SHOWN}: ${checked} files, none includes a header of ${above_names}")
else()
  if(report)
    message(FATAL_ERROR "${SHOWN} includes upward. The layers, bottom first:\n  ${LAYERS}\n"
                        "The includes:\n${report}")
  endif()
  message(STATUS "${SHOWN}: ${checked} files of the layers ${LAYERS}, no include upward")
endif()
