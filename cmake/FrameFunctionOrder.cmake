# The functions a frame runs lie scattered over the program's text, a few to a page. After the
# 20 ms the program sleeps, every page a frame enters costs a TLB miss and cold cache lines: a
# minimized frame entered 34 pages of the program's own code, a shown one 44. Linked by lld in
# the order of cmake/frame-functions.txt (which scripts/frame-functions writes), they lie next to
# each other, a minimized frame's in 15 pages and a shown one's in 24. Where lld is missing, or
# for Windows, the link keeps its own order, and so does anything the list does not name.
# quorvantide_order_frame_functions(TARGET) applies the order to an executable that runs frames.
set(QUORVANTIDE_FRAME_FUNCTIONS ${CMAKE_CURRENT_LIST_DIR}/frame-functions.txt)

if(NOT WIN32)
    find_program(QUORVANTIDE_LLD NAMES ld.lld)
endif()
if(QUORVANTIDE_LLD)
    # A function in a section of its own is what the linker can move.
    target_compile_options(project_options INTERFACE -ffunction-sections)
endif()

function(quorvantide_order_frame_functions target)
    if(NOT QUORVANTIDE_LLD)
        return()
    endif()
    # The list names functions of the whole program: an executable that lacks some is fine.
    target_link_options(${target} PRIVATE -fuse-ld=lld
        "LINKER:--symbol-ordering-file=${QUORVANTIDE_FRAME_FUNCTIONS}"
        LINKER:--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUORVANTIDE_FRAME_FUNCTIONS})
endfunction()
