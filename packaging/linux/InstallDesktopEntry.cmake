# Part of the install rules (see Packaging.cmake): writes the desktop entry for the prefix being
# installed to and installs it. file(INSTALL) puts it below DESTDIR and in the install manifest;
# the Path inside names the prefix alone, where the files will be used.
# A folder of the install, absolute: `--prefix` may be given relative to the folder that
# `cmake --install` runs in, which is where the files go.
function(quorvantide_installed_path result folder)
    if(NOT IS_ABSOLUTE "${folder}")
        set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    get_filename_component(folder "${folder}" ABSOLUTE)
    set(${result} "${folder}" PARENT_SCOPE)
endfunction()

quorvantide_installed_path(QUORVANTIDE_INSTALLED_PROGRAM_FOLDER "${QUORVANTIDE_PROGRAM_FOLDER}")
quorvantide_installed_path(applications "${QUORVANTIDE_APPLICATIONS_FOLDER}")
# A desktop entry's string escapes its backslashes.
string(REPLACE "\\" "\\\\" QUORVANTIDE_INSTALLED_PROGRAM_FOLDER
       "${QUORVANTIDE_INSTALLED_PROGRAM_FOLDER}")

# One work file per destination, so that installs to different places never share one.
string(SHA1 prefix_hash "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(entry "${QUORVANTIDE_DESKTOP_WORK}/${prefix_hash}/${QUORVANTIDE_APP_ID}.desktop")
configure_file("${QUORVANTIDE_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${entry}")
