# The window in a Windows cross-build: the Qt libraries and plugins it loads and the MinGW
# C++ runtime they share.
#
# The Qt DLLs are linked against the compiler's shared runtime (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll). A program that links Qt uses those same DLLs
# instead of its own static copy: one runtime in the process, so exceptions, the heap and
# the standard library's objects may cross between the program and Qt. Every other program
# stays static and runs without any DLL beside it.
#
# quorvel_qt_runtime(TARGET...) switches those targets to the shared runtime and links the
# DLLs and plugins beside them in the build folder, so they start under Wine as they are,
# with nothing taken from the PATH. quorvel_install_qt_runtime() installs the same files
# beside the installed window.

set(QUORVEL_QT_PREFIX "" CACHE PATH "Qt 6 built for MinGW-w64 (scripts/build-qt-mingw.sh)")
if(QUORVEL_QT_PREFIX AND NOT QUORVEL_QT_PREFIX IN_LIST CMAKE_FIND_ROOT_PATH)
  # Packages are looked for under the find roots only (the toolchain file); the Qt build is
  # one more root. Its host tools (moc, uic, rcc) are the build machine's own.
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVEL_QT_PREFIX})
  set(QT_HOST_PATH /usr CACHE PATH "Qt host tools (qt6-base-dev-tools)")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt host tools' CMake packages")
endif()

# Programs are static unless they are marked for the shared runtime.
add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUORVEL_SHARED_RUNTIME>>>:-static>")

function(quorvel_find_mingw_dll out name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" REALPATH)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${name} not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# What the window loads, relative to the Qt prefix, and the runtime.
set(QUORVEL_QT_WINDOW_DLLS bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll)
set(QUORVEL_QT_WINDOW_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll
                              imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll)
# The tests add Qt Test and the offscreen platform.
set(QUORVEL_QT_TEST_DLLS bin/Qt6Test.dll)
set(QUORVEL_QT_TEST_PLUGINS platforms/qoffscreen.dll)
set(QUORVEL_MINGW_RUNTIME_DLLS)
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  quorvel_find_mingw_dll(path ${name})
  list(APPEND QUORVEL_MINGW_RUNTIME_DLLS ${path})
endforeach()

function(quorvel_qt_prefix out)
  # Qt6_DIR is PREFIX/lib/cmake/Qt6.
  get_filename_component(prefix "${Qt6_DIR}/../../.." ABSOLUTE)
  set(${out} ${prefix} PARENT_SCOPE)
endfunction()

function(quorvel_qt_runtime)
  quorvel_qt_prefix(prefix)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES QUORVEL_SHARED_RUNTIME ON)
    get_target_property(dir ${target} BINARY_DIR)
    set(files ${QUORVEL_MINGW_RUNTIME_DLLS})
    foreach(dll ${QUORVEL_QT_WINDOW_DLLS} ${QUORVEL_QT_TEST_DLLS})
      list(APPEND files ${prefix}/${dll})
    endforeach()
    foreach(file ${files})
      get_filename_component(name ${file} NAME)
      file(CREATE_LINK ${file} ${dir}/${name} SYMBOLIC)
    endforeach()
    foreach(plugin ${QUORVEL_QT_WINDOW_PLUGINS} ${QUORVEL_QT_TEST_PLUGINS})
      get_filename_component(folder ${plugin} DIRECTORY)
      file(MAKE_DIRECTORY ${dir}/${folder})
      file(CREATE_LINK ${prefix}/plugins/${plugin} ${dir}/${plugin} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

function(quorvel_install_qt_runtime)
  quorvel_qt_prefix(prefix)
  set(dlls ${QUORVEL_MINGW_RUNTIME_DLLS})
  foreach(dll ${QUORVEL_QT_WINDOW_DLLS})
    list(APPEND dlls ${prefix}/${dll})
  endforeach()
  install(FILES ${dlls} DESTINATION bin COMPONENT window)
  foreach(plugin ${QUORVEL_QT_WINDOW_PLUGINS})
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${prefix}/plugins/${plugin} DESTINATION bin/${folder} COMPONENT window)
  endforeach()
endfunction()
