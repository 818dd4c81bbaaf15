# Compiler settings shared by every target of the project's own code.
option(QUORVANTIDE_WERROR "Treat compiler warnings as errors" OFF)
option(QUORVANTIDE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    $<$<BOOL:${QUORVANTIDE_WERROR}>:-Werror>
    # clang (the fuzz build) warns that the opaque GDI+ types are empty structs inside extern "C",
    # which only matters to C callers; there are none.
    $<$<CXX_COMPILER_ID:Clang>:-Wno-extern-c-compat>)

if(QUORVANTIDE_SANITIZE)
    target_compile_options(project_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()
