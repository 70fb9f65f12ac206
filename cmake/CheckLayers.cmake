# Fails when a layer of the core uses a function or object that only a higher
# layer defines: a call that climbs without an include, through a declaration
# written by hand, which the include roots of the layers cannot see.
#
#   cmake -DNM=<nm> -DLIBRARIES=<lowest layer's library>;...;<highest> -DSTAMP=<file> -P CheckLayers.cmake
#
# Only strong definitions count (nm's T, D, B, R): an inline function or a
# template is defined weakly wherever it is used, a lower layer included.
# STAMP is written when all is well, for the build to know the check is done.

# The symbols of `library` that nm lists with one of `types`, into `out`.
function(symbols_of library options types out)
    execute_process(COMMAND "${NM}" ${options} "${library}"
                    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} ${library}: ${error}")
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(found "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]* *([${types}]) (.+)$")
            list(APPEND found "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(layer 0)
foreach(library IN LISTS LIBRARIES)
    get_filename_component(name "${library}" NAME_WE)
    string(REGEX REPLACE "^lib" "" name "${name}")
    set(name_${layer} "${name}")
    symbols_of("${library}" "-g;--defined-only" "TDBR" defined)
    foreach(symbol IN LISTS defined)
        # The lowest layer that defines it.
        if(NOT DEFINED "defined_in_${symbol}")
            set("defined_in_${symbol}" ${layer})
        endif()
    endforeach()
    symbols_of("${library}" "-u" "U" used_${layer})
    math(EXPR layer "${layer} + 1")
endforeach()

set(climbing "")
math(EXPR last "${layer} - 1")
foreach(layer RANGE ${last})
    foreach(symbol IN LISTS used_${layer})
        if(NOT DEFINED "defined_in_${symbol}")
            continue() # from outside the core: Qt, libssh, the C++ library
        endif()
        set(lowest "${defined_in_${symbol}}")
        if(lowest GREATER layer)
            string(APPEND climbing "\n  ${name_${layer}} uses ${symbol} of ${name_${lowest}}")
        endif()
    endforeach()
endforeach()
if(climbing)
    message(FATAL_ERROR "A layer of the core uses a higher one (c++filt reads the names):${climbing}")
endif()
file(WRITE "${STAMP}" "")
