# zelvic_udev_rules(OUT): writes the udev rules that give the local user the
# cameras the library accepts and the controller loaders it writes firmware to.
# The pairs come from the recognition tables themselves (the accepted-id table
# of api/ZELVIC_identity.cpp, the loader table and the loader vendors of
# api/ZELVIC_firmware.cpp), read again whenever those files change; the udev
# test checks the file against the tables compiled into the library.
function(zelvic_udev_rules out)
  set(identity ${PROJECT_SOURCE_DIR}/api/ZELVIC_identity.cpp)
  set(firmware ${PROJECT_SOURCE_DIR}/api/ZELVIC_firmware.cpp)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${identity} ${firmware})

  file(READ ${identity} text)
  string(REGEX MATCH "kAccept\\[\\] = {[^;]*};" table "${text}")
  string(REGEX MATCHALL "{0x[0-9A-Fa-f]+, 0x[0-9A-Fa-f]+}" rows "${table}")
  set(cameras "")
  foreach(row ${rows})
    string(REGEX MATCH "{0x([0-9A-Fa-f]+), 0x([0-9A-Fa-f]+)}" _ "${row}")
    string(TOLOWER "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}" pair)
    list(APPEND cameras ${pair})
  endforeach()

  file(READ ${firmware} text)
  string(REGEX MATCH "kLoaderVendors\\[\\] = {[^}]*}" vendors "${text}")
  string(REGEX MATCHALL "0x[0-9A-Fa-f]+" vendors "${vendors}")
  string(REGEX MATCH "kLoaders\\[\\] = {.*\n};" table "${text}")
  string(REGEX MATCHALL "{0x[0-9A-Fa-f]+, Kind::" rows "${table}")
  set(loaders "")
  foreach(vendor ${vendors})
    string(SUBSTRING "${vendor}" 2 -1 vendor)
    foreach(row ${rows})
      string(REGEX MATCH "{0x([0-9A-Fa-f]+)," _ "${row}")
      string(TOLOWER "${vendor}:${CMAKE_MATCH_1}" pair)
      list(APPEND loaders ${pair})
    endforeach()
  endforeach()
  if(NOT cameras OR NOT loaders)
    message(FATAL_ERROR "The recognition tables were not found in ${identity} and ${firmware}")
  endif()
  list(REMOVE_DUPLICATES cameras)
  list(REMOVE_DUPLICATES loaders)
  list(REMOVE_ITEM loaders ${cameras})  # a loader id that is also a camera id is listed once

  # Both ways Debian's camera packages use: the seat's local user through
  # logind (uaccess, which must run before 73-seat-late), and the plugdev group
  # for headless hosts.
  set(access "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"")
  set(rules "# udev rules of libzelvic ${PROJECT_VERSION}: the cameras the library accepts and their USB\n"
            "# controllers in the loader state (the library loads their firmware), for the local user\n"
            "# and the plugdev group. Made from the library's recognition tables.\n"
            "ACTION!=\"add|change\", GOTO=\"zelvic_end\"\n"
            "SUBSYSTEM!=\"usb\", GOTO=\"zelvic_end\"\n"
            "ENV{DEVTYPE}!=\"usb_device\", GOTO=\"zelvic_end\"\n\n# Cameras\n")
  foreach(kind cameras loaders)
    if(kind STREQUAL loaders)
      list(APPEND rules "\n# Controllers in the loader state\n")
    endif()
    foreach(pair ${${kind}})
      string(REPLACE ":" ";" ids ${pair})
      list(GET ids 0 vid)
      list(GET ids 1 pid)
      list(APPEND rules "ATTR{idVendor}==\"${vid}\", ATTR{idProduct}==\"${pid}\", ${access}\n")
    endforeach()
  endforeach()
  list(APPEND rules "\nLABEL=\"zelvic_end\"\n")
  string(REPLACE ";" "" rules "${rules}")
  file(CONFIGURE OUTPUT ${out} CONTENT "${rules}" @ONLY)
endfunction()
