# The program's one version, for its --version, its About box, its reports and
# the Windows file properties and installer. From a checkout it is what
# `git describe --always --dirty` says at configure time, so a report names
# the very commit it came from; without one (a source archive) it is the
# project's version. Reconfigure to pick up a new commit.
set(DIAG_VERSION "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" describe --always --dirty
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE _described OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _described_rc ERROR_QUIET)
    if(_described_rc EQUAL 0 AND NOT _described STREQUAL "")
        set(DIAG_VERSION "${_described}")
    endif()
endif()
# Only what a C string and an NSIS or resource script take as they are.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" DIAG_VERSION "${DIAG_VERSION}")
# Windows wants four numbers: the project's own, and 0.
set(DIAG_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
message(STATUS "Diag Client version ${DIAG_VERSION}")
