# Windows builds made on Linux: the Wine launcher that runs the cross-built
# programs (tests, and diag-seal while the deployment is laid out), and the
# folders their DLLs come from.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

find_program(DIAG_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(DIAG_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT DIAG_WINE OR NOT DIAG_WINESERVER)
    message(FATAL_ERROR "wine64 is needed to run the Windows build's tools and tests")
endif()

# Where the cross-built and MinGW DLLs are: beside Qt's and libssh's programs,
# and in the compiler's runtime folders.
get_target_property(_qtcore_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(DIAG_QT_BIN_DIR "${_qtcore_dll}" DIRECTORY)
get_filename_component(DIAG_QT_PLUGIN_DIR "${DIAG_QT_BIN_DIR}/../plugins" ABSOLUTE)
get_target_property(_ssh_dll ssh IMPORTED_LOCATION_RELEASE)
get_filename_component(DIAG_SSH_BIN_DIR "${_ssh_dll}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(DIAG_GCC_RUNTIME_DIR "${_libstdcxx}" DIRECTORY)
set(DIAG_RUNTIME_DIRS
    "${DIAG_QT_BIN_DIR}" "${DIAG_SSH_BIN_DIR}" "${DIAG_GCC_RUNTIME_DIR}"
    /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin)

set(_wine_path "")
foreach(dir IN LISTS DIAG_RUNTIME_DIRS)
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND _wine_path "${dir}")
endforeach()
list(JOIN _wine_path ";" DIAG_WINE_PATH)

add_executable(diag-wine-launcher "${PROJECT_SOURCE_DIR}/cmake/wine/launcher.cpp")
set_target_properties(diag-wine-launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/wine")
# Static, so that it starts before any DLL folder is known.
target_link_options(diag-wine-launcher PRIVATE -static)
target_compile_definitions(diag-wine-launcher PRIVATE UNICODE _UNICODE)

set(DIAG_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine/prefix")
set(DIAG_WINE_LAUNCHER "${CMAKE_BINARY_DIR}/wine/diag-wine-launcher.exe")
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run"
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
