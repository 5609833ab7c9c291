# The udev rules of the build (made at configure time from the recognition tables).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/udev_rules_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZELVIC_UDEV_RULES_FILE=\"${ZELVIC_UDEV_RULES}\"")
