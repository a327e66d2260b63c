# Packages made with CPack: what every package shares, then the system's own kind (a
# Debian package on Linux, an installer on Windows).
set(CPACK_PACKAGE_NAME quorvel-isp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update tool for the Quorvel USB audio bridge chip")
set(CPACK_PACKAGE_CONTACT "Quorvel Tools <tools@quorvel.com>")

if(WIN32)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  endif()
else()
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingDebian.cmake)
endif()

include(CPack)
