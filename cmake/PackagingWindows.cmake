# Windows packages, made with `cpack` in the build folder (build/windows for the
# cross-build):
#   - an NSIS installer (makensis), which installs into "Quorvel ISP" under Program Files
#     (or the folder given with /D=) and registers an uninstaller;
#   - a ZIP archive of the same files, to unpack anywhere.
# The command-line tool is linked statically and needs no DLL. The window, where the build
# has it, goes with the Qt libraries and plugins it loads and the C++ runtime they share
# (cmake/WindowsQtRuntime.cmake), all in bin/ beside it, and gets a Start-menu entry.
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
# One installation of everything, as the archive holds it: with components the installer
# generator writes its own definitions in place of the line above and makes a 32-bit
# installer.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# An older installation is removed first, so two never share the folder.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_CONTACT ${CPACK_PACKAGE_CONTACT})
set(CPACK_NSIS_URL_INFO_ABOUT ${CPACK_PACKAGE_HOMEPAGE_URL})

if(TARGET quorvel-isp-tool)
  # The Start-menu entry (in the installation's folder there, "Quorvel ISP"), removed by the
  # uninstaller.
  set(CPACK_PACKAGE_EXECUTABLES quorvel-isp-tool "Quorvel USB ISP Tool")
endif()
