# The test of the layer check (PmCheckLayers.cmake) on a small library it plants in WORK: the
# check passes while every include runs downward, and fails, naming the file and line of each,
# on an include of a higher layer, on one of a folder of the same layer through a relative path,
# on one that the including file's own folder resolves, and on nothing else (the downward
# includes, the tests' includes, a folder of no layer); and the same for a folder of stand-ins
# that must include no header of the system above it.
#
#   cmake -DCHECK=<PmCheckLayers.cmake> -DWORK=<scratch folder> -P PmCheckLayersTest.cmake
if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DCHECK=<PmCheckLayers.cmake> -DWORK=<dir> -P PmCheckLayersTest.cmake")
endif()

set(lib "${WORK}/planted")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${lib}/PlantedExport.hpp" "#pragma once\n")
file(WRITE "${lib}/low/Low.hpp" "#pragma once\n#include \"planted/PlantedExport.hpp\"\n")
file(WRITE "${lib}/high/High.hpp" "#pragma once\n#include <planted/low/Low.hpp>\n")
file(WRITE "${lib}/side/Side.hpp" "#pragma once\n#include \"../low/Low.hpp\"\n")
file(WRITE "${lib}/low/tests/LowTest.cpp" "#include \"planted/high/High.hpp\"\n")
file(WRITE "${lib}/tools/Tool.cpp" "#include \"planted/high/High.hpp\"\n")
set(low_source "#include \"planted/low/Low.hpp\"\n\n#include <cstdio>\n")
set(high_source "#include \"planted/high/High.hpp\"\n#include \"Local.hpp\"\n")
file(WRITE "${lib}/low/impl/Low.cpp" "${low_source}")
file(WRITE "${lib}/high/impl/High.cpp" "${high_source}")
file(WRITE "${lib}/high/impl/Local.hpp" "#pragma once\n")
set(top_source "#pragma once\n#include \"PlantedExport.hpp\"\n")
file(WRITE "${lib}/Top.hpp" "${top_source}")

# The check run with the definitions after the two result variables.
function(run_check out_status out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${out_status} ${status} PARENT_SCOPE)
  set(${out_output} "${output}${errors}" PARENT_SCOPE)
endfunction()
set(planted_layers -DROOT=${lib} -DPREFIX=planted "-DLAYERS=. low high|side" -DSHOWN=planted)

run_check(status output ${planted_layers})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the check refused a library whose includes all run downward:\n${output}")
endif()

# The upward include at line 4, the same layer's folder through a relative path at line 3, and
# a file of the top folder, the lowest layer, that names a layer above it relative to its own
# folder at line 3.
file(WRITE "${lib}/low/impl/Low.cpp" "${low_source}#include \"planted/high/High.hpp\"\n")
file(WRITE "${lib}/high/impl/High.cpp" "${high_source}#include \"../../side/Side.hpp\"\n")
file(WRITE "${lib}/Top.hpp" "${top_source}#include \"low/Low.hpp\"\n")
run_check(status output ${planted_layers})
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed an upward include:\n${output}")
endif()
set(expected
    "planted/low/impl/Low.cpp:4: includes planted/high/High.hpp: high is a layer above low"
    "planted/high/impl/High.cpp:3: includes ../../side/Side.hpp: side is in the layer of high"
    "planted/Top.hpp:3: includes low/Low.hpp: low is a layer above .")
foreach(text IN LISTS expected)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check's report lacks \"${text}\":\n${output}")
  endif()
endforeach()
foreach(innocent "low/tests/LowTest.cpp" "tools/Tool.cpp" "side/Side.hpp" "high/High.hpp" "low/Low.hpp")
  string(REGEX MATCH "planted/${innocent}:[0-9]" blamed "${output}")
  if(blamed)
    message(FATAL_ERROR "the check blamed ${innocent}:\n${output}")
  endif()
endforeach()

# A folder of stand-ins below the system beside it: its includes of its own headers and of the
# C library pass, one of the system's headers (by the system's include path or by a relative
# path) fails at its line, and the system's own includes are not looked at.
set(tree "${WORK}/tree")
file(WRITE "${tree}/system/lib/Record.h" "#pragma once\n")
file(WRITE "${tree}/system/lib/User.cpp" "#include \"../../standins/stub/Stub.h\"\n")
file(WRITE "${tree}/standins/stub/Stub.h" "#pragma once\n#include <stdint.h>\n")
set(stub_source "#include \"Stub.h\"\n#include \"stub/Stub.h\"\n")
file(WRITE "${tree}/standins/stub/Stub.c" "${stub_source}")
set(planted_below -DROOT=${tree}/standins "-DABOVE=system absent" -DSHOWN=standins)
run_check(status output ${planted_below})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the check refused stand-ins that include only their own headers:\n${output}")
endif()
file(WRITE "${tree}/standins/stub/Stub.c"
     "${stub_source}#include \"lib/Record.h\"\n#include \"../../system/lib/Record.h\"\n")
run_check(status output ${planted_below})
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a stand-in that includes the system's header:\n${output}")
endif()
foreach(text "standins/stub/Stub.c:3: includes lib/Record.h: a header of system"
             "standins/stub/Stub.c:4: includes ../../system/lib/Record.h: a header of system")
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check's report lacks \"${text}\":\n${output}")
  endif()
endforeach()
foreach(innocent "standins/stub/Stub.h" "standins/stub/Stub.c:[12]:" "User.cpp")
  string(REGEX MATCH "${innocent}" blamed "${output}")
  if(blamed)
    message(FATAL_ERROR "the check blamed ${innocent}:\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "the layer check passes downward includes and names each upward one")
