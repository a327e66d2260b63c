# What every package of the tool shares: its name, version, maker and one-line summary.
# The per-platform file picks the package kinds (a Windows installer and archive, or a
# Debian package) and what goes into them.
set(CPACK_PACKAGE_NAME quorvel-isp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update tool for the Quorvel USB audio bridge chip")
set(CPACK_PACKAGE_CONTACT "Quorvel Tools <tools@quorvel.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvel.example/isp-tool")

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingDebian.cmake)
endif()

include(CPack)
