# The Debian package (cpack -G DEB): besides the programs and the udev rule, which their
# own folders install, it holds the desktop entry, icon and AppStream data of the window,
# man pages, bash completion, the sample firmware and the documents Debian asks for.
include(GNUInstallDirs)
set(linux_files ${PROJECT_SOURCE_DIR}/packaging/linux)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
set(app_id com.quorvel.IspTool)

if(TARGET quorvel-isp-tool)
  install(FILES ${linux_files}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${linux_files}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${linux_files}/${app_id}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

install(FILES ${linux_files}/quorvel-isp.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorvel-isp)

if(TARGET sample_firmware)
  install(FILES ${QUORVEL_SAMPLE_BASE}.hex ${QUORVEL_SAMPLE_BASE}.bin
          DESTINATION ${CMAKE_INSTALL_DATADIR}/${CPACK_PACKAGE_NAME})
endif()

# Debian wants the copyright and a changelog, compressed without a time stamp.
configure_file(${linux_files}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
set(package_outputs ${changelog_gz})
install(FILES ${linux_files}/copyright ${changelog_gz} DESTINATION ${doc_dir})

# Man pages from the programs' own --help, with the examples and notes of an include
# file. Without help2man the build goes on without them (the package test then fails).
# Sanitizer and fuzzing builds are never packaged, and their programs are not run here.
if(NOT QUORVEL_SANITIZE AND NOT QUORVEL_BUILD_FUZZ)
  find_program(QUORVEL_HELP2MAN help2man)
endif()
function(quorvel_man_page target description)
  set(page ${CMAKE_BINARY_DIR}/packaging/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    # The window reads its command line before it opens; the offscreen platform keeps a
    # build without a display from failing anyway.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${QUORVEL_HELP2MAN} --no-info --section=1 --name=${description}
            --version-string=${PROJECT_VERSION} --include=${linux_files}/${target}.h2m
            --output=${page} $<TARGET_FILE:${target}>
    # The option parser notes which options exclude each other inside the option's
    # heading ("--sim Excludes: --sim-state"); the page reads better without.
    COMMAND sed -i -E [[s/ Excludes: \\fB([^\\]|\\-)*\\fR//]] ${page}
    COMMAND gzip -9nf ${page}
    DEPENDS ${target} ${linux_files}/${target}.h2m
    VERBATIM)
  set(package_outputs ${package_outputs} ${page}.gz PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
if(QUORVEL_HELP2MAN)
  quorvel_man_page(quorvel-isp "update and inspect the firmware of a Quorvel USB audio bridge chip")
  if(TARGET quorvel-isp-tool)
    quorvel_man_page(quorvel-isp-tool "the window of the Quorvel USB ISP Tool")
  endif()
elseif(NOT QUORVEL_SANITIZE AND NOT QUORVEL_BUILD_FUZZ)
  message(STATUS "help2man not found: no man pages (scripts/install-deps.sh package)")
endif()
add_custom_target(package_files ALL DEPENDS ${package_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this and indents the lines for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A maintenance tool for the Quorvel USB audio bridge chip, a USB Audio Class 2
device whose firmware lives in an SPI NOR flash behind it. It updates the
firmware from an Intel HEX or binary file in one run: ISP mode, flash ID,
unprotect, erase, blank check, program, verify, protect, leave ISP mode.

The package holds the window (quorvel-isp-tool), the command-line tool for
scripted updates (quorvel-isp), a udev rule that lets the user at the seat
open the devices, and a sample firmware for the embedded simulated chip.")
