# The C host: compiled as C99 against the public header alone and linked with
# the shared library; and a check that the header declares exactly what the
# library exports.
add_executable(c_host_test ${CMAKE_CURRENT_SOURCE_DIR}/c_host_test.c)
set_target_properties(c_host_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(c_host_test PRIVATE -Wpedantic -Werror)
target_include_directories(c_host_test PRIVATE ${CMAKE_SOURCE_DIR}/api)
target_link_libraries(c_host_test PRIVATE zelvic)
add_test(NAME c_host_test COMMAND c_host_test)
set_tests_properties(c_host_test PROPERTIES ENVIRONMENT "${ZELVIC_TEST_ENVIRONMENT}" TIMEOUT 60)

# The JNI names the binding must export: its load hooks and the natives of
# the reference host classes, in the package the build names.
set(jni_names ${CMAKE_CURRENT_BINARY_DIR}/c_host_exports_jni.txt)
set(names "")
if(TARGET zelvic_jni)
  zelvic_java_natives(names "${ZELVIC_JNI_MANGLED_PREFIX}" ${ZELVIC_JNI_SOURCES})
  list(APPEND names JNI_OnLoad JNI_OnUnload)
endif()
list(JOIN names "\n" names)
file(CONFIGURE OUTPUT ${jni_names} CONTENT "${names}\n")
add_test(NAME c_host_exports
         COMMAND ${CMAKE_COMMAND} -DHEADER=${CMAKE_SOURCE_DIR}/api/ZELVICSDK.h -DLIBRARY=$<TARGET_FILE:zelvic>
                 -DNM=${CMAKE_NM} -DJNI_NAMES=${jni_names} -P ${CMAKE_CURRENT_SOURCE_DIR}/c_host_exports.cmake)
