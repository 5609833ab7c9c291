# Run with cmake -P: the shared library exports exactly the functions the
# public header declares plus, with the Java binding, the JNI load hooks and
# the natives of the reference host classes; no C++ name and nothing else.
# -DHEADER=... -DLIBRARY=... -DNM=... -DJNI_NAMES=file (one expected JNI name a line; empty without the binding)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZelvicHeaderFunctions.cmake)
zelvic_header_functions(${HEADER} declared)
set(jni "")
if(JNI_NAMES)
  file(STRINGS ${JNI_NAMES} jni)
endif()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
# Every defined dynamic symbol, whatever its kind (code, weak, data, unique).
string(REGEX MATCHALL "(^|\n)[0-9a-fA-F]* *[A-Za-z] [^\n]+" lines "${symbols}")
set(exported "")
foreach(l ${lines})
  string(REGEX REPLACE "^.* [A-Za-z] " "" name "${l}")
  list(APPEND exported ${name})
endforeach()

set(expected ${declared} ${jni})
set(cxx ${exported})
list(FILTER cxx INCLUDE REGEX "^_Z")
set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
if(cxx OR unexpected OR missing)
  message(FATAL_ERROR "C++ names exported: ${cxx}\n"
                      "exported but neither declared in the header nor a JNI name: ${unexpected}\n"
                      "declared (or a JNI name) but not exported: ${missing}")
endif()
list(LENGTH declared n)
list(LENGTH jni j)
message(STATUS "${n} functions declared and exported, ${j} JNI names")
