# Writes the header with the version and the commit; run by the build (cmake -P).
# In:  SOURCE_DIR, OUTPUT, VERSION, GIT_EXECUTABLE (empty when git is missing).
# The commit is that of SOURCE_DIR's own checkout: sources unpacked from a tarball into
# some other repository's folder must not report that repository's commit. A checkout
# with uncommitted changes to tracked files is marked "-dirty".
set(commit "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(top_rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(top_rc EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
                    WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE commit RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(commit "")
    else()
      execute_process(COMMAND ${GIT_EXECUTABLE} diff-index --quiet HEAD --
                      WORKING_DIRECTORY ${SOURCE_DIR}
                      RESULT_VARIABLE dirty ERROR_QUIET)
      if(dirty EQUAL 1)
        string(APPEND commit "-dirty")
      endif()
    endif()
  endif()
endif()

set(text "// Written by WriteBuildVersion.cmake on every build; do not edit.\n")
string(APPEND text "#define QUORVEL_VERSION \"${VERSION}\"\n")
string(APPEND text "#define QUORVEL_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
