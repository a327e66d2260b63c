# Windows packages, made with `cpack` in the build folder (build/windows for the
# cross-build):
#   - an NSIS installer (makensis), which installs into "Quorvel ISP" under Program Files
#     (or the folder given with /D=) and registers an uninstaller;
#   - a ZIP archive of the command-line tool with the README, nothing else, to unpack
#     anywhere.
# The programs are linked statically, so no DLLs of the compiler go with them. The window,
# where the build has it (a native build with Qt), goes into the installer only.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT cli)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvel ISP")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# The debug information stays in the build folder: it makes the program five times larger.
set(CPACK_STRIP_FILES ON)

set(CPACK_NSIS_PACKAGE_NAME "Quorvel ISP Tool ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Quorvel ISP Tool")
# A 64-bit installer for the 64-bit program: it installs into the 64-bit Program Files and
# registers in the 64-bit registry view, and it runs where only 64-bit programs can (a
# Wine without its 32-bit part).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# An older installation is removed first, so two never share the folder.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_CONTACT ${CPACK_PACKAGE_CONTACT})
set(CPACK_NSIS_URL_INFO_ABOUT ${CPACK_PACKAGE_HOMEPAGE_URL})

# The archive holds the command-line component alone; the installer takes everything.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackWindowsPerGenerator.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} [=[
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL cli)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # Unpacked, it makes one folder of its own named like the archive.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-cli")
  set(CPACK_ARCHIVE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
endif()
]=])
