# zelvic_header_functions(HEADER OUT): the names of the functions the public
# header declares (each declaration starts with ZELVIC_EXPORT). Comments and
# macros may mention names; only declarations count. Serves the linker's
# version script and the export test, so both read the header alike.
function(zelvic_header_functions header out)
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "ZELVIC_EXPORT[^;{(]*\\(" decls "${text}")
  set(declared "")
  foreach(d ${decls})
    string(REGEX MATCH "([A-Za-z_][A-Za-z_0-9]*)[ \t\n]*\\($" _ "${d}")
    list(APPEND declared ${CMAKE_MATCH_1})
  endforeach()
  set(${out} ${declared} PARENT_SCOPE)
endfunction()

# zelvic_java_natives(OUT PREFIX SOURCE...): the exported JNI names of the
# native methods declared in the Java host classes (one class per file, named
# after it), under the mangled package prefix (e.g. Java_com_zelvic_sdk_). A
# '_' in a method name is "_1" under JNI's naming rule.
function(zelvic_java_natives out prefix)
  set(names "")
  foreach(source ${ARGN})
    get_filename_component(cls ${source} NAME)
    string(REGEX REPLACE "\\..*$" "" cls "${cls}")
    file(READ ${source} text)
    string(REGEX MATCHALL "[ \t]native[ \t][^;(]*\\(" decls "${text}")
    foreach(d ${decls})
      string(REGEX MATCH "([A-Za-z_][A-Za-z_0-9]*)[ \t]*\\($" _ "${d}")
      string(REPLACE "_" "_1" method "${CMAKE_MATCH_1}")
      list(APPEND names "${prefix}${cls}_${method}")
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
