# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) against the arm64 multiarch libraries
# (dpkg --add-architecture arm64; libusb-1.0-0-dev:arm64, ...):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The tests run under qemu-user (qemu-aarch64-static or qemu-aarch64) when it
# is installed. Packages that cannot be installed beside their amd64 ones can be
# unpacked into a folder that stands in for a second root: pass it as
# ZELVIC_TARGET_ROOT; its usr/lib/aarch64-linux-gnu/pkgconfig is searched first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# try_compile projects read this file again: hand them the extra root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELVIC_TARGET_ROOT)

# pkg-config sees the arm64 libraries alone (and the extra root's).
set(_zelvic_pc_dirs /usr/lib/aarch64-linux-gnu/pkgconfig /usr/share/pkgconfig)
if(ZELVIC_TARGET_ROOT)
  list(PREPEND _zelvic_pc_dirs ${ZELVIC_TARGET_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZELVIC_TARGET_ROOT})
endif()
string(REPLACE ";" ":" _zelvic_pc_dirs "${_zelvic_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_zelvic_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# Programs (code generators, javac) come from the build machine; libraries and
# headers from the target's folders.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ZELVIC_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
  if(ZELVIC_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVIC_QEMU_AARCH64})
  endif()
endif()
