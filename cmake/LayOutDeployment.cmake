# Copies the deployment sources into DIST_DIR, keeping file permissions, and makes
# sure every product folder has its tmp/ and result/ folders. Results already in
# dist are left alone.
file(GLOB DIAG_DEPLOY_ENTRIES LIST_DIRECTORIES true "${SOURCE_DIR}/*")
foreach(entry IN LISTS DIAG_DEPLOY_ENTRIES)
    get_filename_component(name "${entry}" NAME)
    if(name STREQUAL "CMakeLists.txt")
        continue()
    endif()
    file(COPY "${entry}" DESTINATION "${DIST_DIR}" USE_SOURCE_PERMISSIONS)
    if(IS_DIRECTORY "${entry}" AND EXISTS "${entry}/config.json")
        file(MAKE_DIRECTORY "${DIST_DIR}/${name}/tmp" "${DIST_DIR}/${name}/result")
    endif()
endforeach()
