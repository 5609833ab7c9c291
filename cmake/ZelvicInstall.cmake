# Install rules of the library (GNUInstallDirs): the shared library with its
# SONAME link, the public header under include/zelvic, zelvic.pc, the CMake
# package zelvicConfig.cmake + zelvicConfigVersion.cmake with the imported
# target zelvic::zelvic, and the udev rules in ZELVIC_UDEV_RULES_DIR. Both
# package files find the installation relative to themselves, so a tree
# installed under another prefix (or staged with DESTDIR) still works.
include(CMakePackageConfigHelpers)

install(TARGETS zelvic EXPORT zelvicTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/api/ZELVICSDK.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelvic
        COMPONENT development)

set(zelvic_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zelvic)
install(EXPORT zelvicTargets NAMESPACE zelvic:: DESTINATION ${zelvic_cmake_dir} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zelvicConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zelvicConfig.cmake INSTALL_DESTINATION ${zelvic_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelvicConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelvicConfig.cmake ${PROJECT_BINARY_DIR}/zelvicConfigVersion.cmake
        DESTINATION ${zelvic_cmake_dir} COMPONENT development)

# pkg-config: the prefix is found from the file's own folder.
set(zelvic_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZELVIC_PC_PREFIX /${zelvic_pc_dir} /)
string(REGEX REPLACE "/$" "" ZELVIC_PC_PREFIX "\${pcfiledir}/${ZELVIC_PC_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(ZELVIC_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(ZELVIC_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelvic.pc.in ${PROJECT_BINARY_DIR}/zelvic.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelvic.pc DESTINATION ${zelvic_pc_dir} COMPONENT development)

install(FILES ${ZELVIC_UDEV_RULES} DESTINATION ${ZELVIC_UDEV_RULES_DIR} COMPONENT udev)
