# The Windows deployment: the programs' DLLs and Qt plugins beside them in
# dist, then (target windows_packages) a zip of dist and the NSIS installer.
if(NOT WIN32)
    return()
endif()

set(DIAG_PROGRAMS diag-client diag-batch diag-seal)
set(_program_files "")
foreach(program IN LISTS DIAG_PROGRAMS)
    list(APPEND _program_files "$<TARGET_FILE:${program}>")
endforeach()

# The plugins a Windows user's window needs: the desktop platform, JPEG for the
# icon, and the native widget style.
set(_plugins platforms/qwindows.dll imageformats/qjpeg.dll styles/qwindowsvistastyle.dll)
set(_plugin_commands "")
set(_plugin_files "")
foreach(plugin IN LISTS _plugins)
    get_filename_component(folder "${plugin}" DIRECTORY)
    list(APPEND _plugin_commands
        COMMAND ${CMAKE_COMMAND} -E make_directory "${DIAG_DIST_DIR}/${folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${DIAG_QT_PLUGIN_DIR}/${plugin}" "${DIAG_DIST_DIR}/${folder}/")
    list(APPEND _plugin_files "${DIAG_DIST_DIR}/${plugin}")
endforeach()

find_program(DIAG_OBJDUMP x86_64-w64-mingw32-objdump)
find_program(DIAG_STRIP x86_64-w64-mingw32-strip)
add_custom_target(windows_runtime ALL
    ${_plugin_commands}
    COMMAND ${CMAKE_COMMAND} "-DOBJDUMP=${DIAG_OBJDUMP}" "-DSTRIP=${DIAG_STRIP}" "-DDEST=${DIAG_DIST_DIR}"
            "-DSEARCH_DIRS=${DIAG_RUNTIME_DIRS}" "-DFILES=${_program_files};${_plugin_files}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CopyRuntimeDlls.cmake"
    COMMENT "Copying the DLLs and Qt plugins into ${DIAG_DIST_DIR}"
    VERBATIM)
add_dependencies(windows_runtime ${DIAG_PROGRAMS})

# The zip and the installer are made from a clean copy of dist: no results,
# downloaded copies or saved language choice of a trial run go out.
find_program(DIAG_MAKENSIS makensis)
set(DIAG_PACKAGE_STAGE "${CMAKE_BINARY_DIR}/package/Diag Client")
set(DIAG_ZIP "${CMAKE_BINARY_DIR}/diag-client-windows.zip")
set(DIAG_INSTALLER "${CMAKE_BINARY_DIR}/diag-client-setup.exe")
configure_file("${PROJECT_SOURCE_DIR}/cmake/installer.nsi.in" "${CMAKE_BINARY_DIR}/package/installer.nsi" @ONLY)
add_custom_target(windows_packages
    COMMAND ${CMAKE_COMMAND} "-DDIST_DIR=${DIAG_DIST_DIR}" "-DSTAGE_DIR=${DIAG_PACKAGE_STAGE}"
            "-DNSIS_LISTS=${CMAKE_BINARY_DIR}/package"
            -P "${PROJECT_SOURCE_DIR}/cmake/StageWindowsPackage.cmake"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${DIAG_ZIP}"
    COMMAND ${CMAKE_COMMAND} -E tar cf "${DIAG_ZIP}" --format=zip "Diag Client"
    COMMAND "${DIAG_MAKENSIS}" -V2 "${CMAKE_BINARY_DIR}/package/installer.nsi"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/package"
    COMMENT "Packing ${DIAG_ZIP} and ${DIAG_INSTALLER}"
    VERBATIM)
add_dependencies(windows_packages windows_runtime deployment translations)
