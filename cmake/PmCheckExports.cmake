# Fails when a shared library exports a symbol of an implementation class or namespace: a
# class whose name ends in "Impl" or a namespace named "impl", anywhere in a demangled name of
# the library's dynamic symbol table. Such a symbol means that an implementation class has
# default visibility, so that other libraries and programs could bind to it.
#
#   cmake -DLIBRARY=<file> -DNM=<nm> -P PmCheckExports.cmake
if(NOT LIBRARY OR NOT NM)
  message(FATAL_ERROR "usage: cmake -DLIBRARY=<file> -DNM=<nm> -P PmCheckExports.cmake")
endif()
execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
                OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

string(REPLACE ";" "\\;" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
set(count 0)
set(offending "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  # A class name that ends in Impl and is not followed by "(" (a function such as MergeImpl),
  # or a namespace impl. Names that begin with "_" are the compiler's and the standard
  # library's own (std::filesystem::path::_List::_Impl).
  if(line MATCHES "(^|[^A-Za-z0-9_])(([A-Za-z][A-Za-z0-9_]*)?Impl([^A-Za-z0-9_(]|$)|impl::)")
    string(APPEND offending "  ${line}\n")
  endif()
endforeach()

if(offending)
  message(FATAL_ERROR "${LIBRARY} exports implementation symbols:\n${offending}")
endif()
message(STATUS "${LIBRARY}: ${count} exported symbols, none of an implementation class")
