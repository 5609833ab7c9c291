# Run with cmake -P: the public header declares exactly the functions that the
# shared library exports. -DHEADER=... -DLIBRARY=... -DNM=...
file(READ ${HEADER} text)
# Comments and macros may mention names; only declarations count.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
string(REGEX REPLACE "#[^\n]*" "" text "${text}")
string(REGEX MATCHALL "ZELVIC_EXPORT[^;{(]*\\(" decls "${text}")
set(declared "")
foreach(d ${decls})
  string(REGEX MATCH "([A-Za-z_][A-Za-z_0-9]*)[ \t\n]*\\($" _ "${d}")
  list(APPEND declared ${CMAKE_MATCH_1})
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z_0-9]*" lines "${symbols}")
set(exported "")
foreach(l ${lines})
  string(REGEX REPLACE "^.* T " "" name "${l}")
  # C++ names, reserved names and the Java binding's entry points are not
  # part of the C interface.
  if(NOT name MATCHES "^_" AND NOT name MATCHES "^Java_" AND NOT name MATCHES "^JNI_")
    list(APPEND exported ${name})
  endif()
endforeach()

set(undeclared ${exported})
list(REMOVE_ITEM undeclared ${declared})
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
if(undeclared OR missing)
  message(FATAL_ERROR "exported but not declared in the header: ${undeclared}\n"
                      "declared in the header but not exported: ${missing}")
endif()
list(LENGTH declared n)
message(STATUS "${n} functions declared and exported")
