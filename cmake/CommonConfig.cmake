# One interface target carries the compiler settings every target of the project shares.
add_library(diag_project_options INTERFACE)
target_compile_options(diag_project_options INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra>
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8>)
target_compile_definitions(diag_project_options INTERFACE
    QT_DEPRECATED_WARNINGS)

if(DIAG_SANITIZE)
    target_compile_options(diag_project_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(diag_project_options INTERFACE -fsanitize=address,undefined)
endif()
