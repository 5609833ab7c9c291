# The Java binding's tests: a launcher that runs the simulated bus and a Java
# virtual machine in one process, with a test host in Java compiled here.
# Built only where the binding is (JNI found) and a javac is at hand.
find_package(Java QUIET COMPONENTS Development)
# Under ThreadSanitizer the uninstrumented virtual machine's signals and its
# end of the process can hang the sanitizer's own exit: the binding is checked
# by the plain and the AddressSanitizer builds.
if(ZELVIC_TSAN)
  message(STATUS "Java binding tests skipped under ThreadSanitizer")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/java_test.cpp PROPERTIES COMPILE_DEFINITIONS ZELVIC_NO_JVM)
  return()
endif()
if(NOT TARGET zelvic_jni OR NOT Java_JAVAC_EXECUTABLE OR NOT JAVA_JVM_LIBRARY)
  message(STATUS "Java binding tests skipped (no binding, javac or libjvm)")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/java_test.cpp PROPERTIES COMPILE_DEFINITIONS ZELVIC_NO_JVM)
  return()
endif()

# A cross build links the launcher with a virtual machine of the target: the
# build machine's own does not link (an arm64 one is rarely installed beside it).
if(CMAKE_CROSSCOMPILING)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES ${JAVA_JVM_LIBRARY})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int main() { return 0; }" ZELVIC_JVM_LINKS_FOR_TARGET)
  unset(CMAKE_REQUIRED_LIBRARIES)
  unset(CMAKE_REQUIRED_QUIET)
  if(NOT ZELVIC_JVM_LINKS_FOR_TARGET)
    message(STATUS "Java binding tests skipped: no Java virtual machine for ${CMAKE_SYSTEM_PROCESSOR} "
                   "(${JAVA_JVM_LIBRARY} is not one)")
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/java_test.cpp PROPERTIES COMPILE_DEFINITIONS ZELVIC_NO_JVM)
    return()
  endif()
endif()

if(ZELVIC_JNI_PACKAGE_DIR STREQUAL "")
  set(jni_class_prefix "")
else()
  set(jni_class_prefix "${ZELVIC_JNI_PACKAGE_DIR}/")
endif()

# The test host's classes, in the package of the binding. ZlvFunc and usbfumc
# declare the natives of the reference host classes (java/), read from there.
set(jni_java_dir ${CMAKE_CURRENT_BINARY_DIR}/java_src)
set(jni_classes ${CMAKE_CURRENT_BINARY_DIR}/java_classes)
set(jni_java_sources "")
foreach(cls ZlvFunc usbfumc Bench Scenarios Unloadable)
  set(ZELVIC_JNI_NATIVES "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/java/${cls}.java.in)
    file(READ ${PROJECT_SOURCE_DIR}/java/${cls}.java.in reference)
    # Java's ';' would split a CMake list: it travels as a mark.
    string(REPLACE ";" "<semicolon>" reference "${reference}")
    string(REGEX MATCHALL "\n  public native [^<]*<semicolon>" natives "${reference}")
    string(REPLACE ";" "" natives "${natives}")
    string(REPLACE "<semicolon>" ";" ZELVIC_JNI_NATIVES "${natives}")
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/java/${cls}.java.in ${jni_java_dir}/${cls}.java @ONLY)
  list(APPEND jni_java_sources ${jni_java_dir}/${cls}.java)
endforeach()
set(jni_stamp ${CMAKE_CURRENT_BINARY_DIR}/java_classes.stamp)
# DEPENDS on the libraries: the scenarios load them, so they are built first.
add_custom_command(OUTPUT ${jni_stamp}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${jni_classes}
                   COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${jni_classes} ${jni_java_sources}
                   COMMAND ${CMAKE_COMMAND} -E touch ${jni_stamp}
                   DEPENDS ${jni_java_sources} zelvic zelvic_jni_testlib
                   COMMENT "Compiling the Java test host")

# The reference host classes that the install ships compile as they are.
set(jni_reference_stamp ${CMAKE_CURRENT_BINARY_DIR}/java_reference.stamp)
add_custom_command(OUTPUT ${jni_reference_stamp}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/java_reference_classes
                   COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${CMAKE_CURRENT_BINARY_DIR}/java_reference_classes
                           ${ZELVIC_JAVA_REFERENCE_SOURCES}
                   COMMAND ${CMAKE_COMMAND} -E touch ${jni_reference_stamp}
                   DEPENDS ${ZELVIC_JAVA_REFERENCE_SOURCES}
                   COMMENT "Compiling the reference Java host classes")

# The shared library's objects again, with the firmware test hook exported.
add_library(zelvic_jni_testlib SHARED ${ZELVIC_OBJECTS} $<TARGET_OBJECTS:zelvic_jni>
            ${CMAKE_CURRENT_SOURCE_DIR}/java/firmware_hook.cpp)
target_link_libraries(zelvic_jni_testlib PRIVATE PkgConfig::LIBUSB Threads::Threads zelvic_firmware)

set(jni_launcher ${CMAKE_CURRENT_SOURCE_DIR}/java/jvm_host.cpp)
set(jni_paths
    "ZELVIC_JNI_LIBRARY=\"$<TARGET_FILE:zelvic>\""
    "ZELVIC_JNI_TEST_LIBRARY=\"$<TARGET_FILE:zelvic_jni_testlib>\""
    "ZELVIC_JNI_CLASSES=\"${jni_classes}\""
    "ZELVIC_JNI_CLASS_PREFIX=\"${jni_class_prefix}\"")
set_source_files_properties(${jni_launcher} PROPERTIES
  INCLUDE_DIRECTORIES "${JAVA_INCLUDE_PATH};${JAVA_INCLUDE_PATH2};${CMAKE_SOURCE_DIR}/firmware"
  COMPILE_DEFINITIONS "${jni_paths}")
get_filename_component(jvm_dir ${JAVA_JVM_LIBRARY} DIRECTORY)

# The virtual machine synchronises in ways ThreadSanitizer does not see: the
# bench's suppressions, and the machine's own.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/sim/tsan.supp jni_tsan_supp)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/java_tsan.supp
     "${jni_tsan_supp}# The Java virtual machine: its own calls (not instrumented).\ncalled_from_lib:libjvm.so\n")

# The launcher holds its own copy of nothing of the library: the virtual
# machine loads the shared one. Its dup() serves the bench (jvm_host.cpp).
# A virtual machine uses SIGSEGV itself, and its allocations outlive the
# process's end: AddressSanitizer leaves both alone.
set(ZELVIC_TEST_ARGS ${jni_launcher} ${jni_stamp} ${jni_reference_stamp}
    NO_LIBRARY TIMEOUT 300
    LIBS ${JAVA_JVM_LIBRARY} GTest::gmock ${CMAKE_DL_LIBS} "-Wl,--export-dynamic-symbol=dup"
         "-Wl,-rpath,${jvm_dir}"
    ENVIRONMENT
    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:strict_string_checks=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_BINARY_DIR}/java_tsan.supp")
