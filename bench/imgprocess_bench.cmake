# OpenCV's demosaic is measured beside the library's when OpenCV is installed;
# without it that comparison is left out.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  set(ZELVIC_BENCH_LIBS ${OpenCV_LIBS})
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/imgprocess_bench.cpp PROPERTIES
                              COMPILE_DEFINITIONS ZELVIC_HAVE_OPENCV)
endif()
