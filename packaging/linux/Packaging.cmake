# What the program installs on Linux, for `cmake --install` and for the Debian package alike:
#
#   bin/quorvantide                                    the program (stripped in a Release build)
#   share/quorvantide/data/image.jpg                   its picture
#   share/applications/<id>.desktop                    the menu entry, started in share/quorvantide
#   share/icons/hicolor/NxN/apps/<id>.png              the resource's icon, 32 px and scaled up
#   share/metainfo/<id>.metainfo.xml                   AppStream metadata for software centres
#   share/man/man1/quorvantide.1.gz                    the manual page, made from --help
#   share/doc/quorvantide/copyright, changelog.gz      the licence and the release history
#
# <id> is QUORVANTIDE_APP_ID (cmake/ProjectIdentity.cmake). The program reads data/image.jpg
# below its working directory; the desktop entry's Path gives it the installed share/quorvantide,
# whatever folder the desktop starts it from.
include(GNUInstallDirs)

# Scaled from the 32 x 32 icon by whole factors, pixel for pixel, as its 16 colours were drawn.
set(QUORVANTIDE_ICON_SIZE 32)
set(QUORVANTIDE_ICON_FACTORS 1 2 4 8)

set(program_folder ${CMAKE_INSTALL_DATADIR}/${QUORVANTIDE_PROGRAM_NAME})
set(doc_folder ${CMAKE_INSTALL_DATADIR}/doc/${QUORVANTIDE_PROGRAM_NAME})
set(linux_folder ${CMAKE_CURRENT_LIST_DIR})
set(generated ${CMAKE_CURRENT_BINARY_DIR}/linux)
file(MAKE_DIRECTORY ${generated})
# Folders an install creates are 0755 whatever the umask of whoever installs or packs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(QUORVANTIDE_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
find_program(QUORVANTIDE_HELP2MAN help2man REQUIRED)
find_program(QUORVANTIDE_GZIP gzip REQUIRED)
foreach(tool winicontopam pamenlarge pamtopng)
    find_program(QUORVANTIDE_${tool} ${tool} REQUIRED)
endforeach()

# The release history is packaging/linux/changelog, in Debian's format; its newest entry must be
# the project's version, and gives the release's date to the metadata and the manual page.
function(quorvantide_read_changelog)
    foreach(field Version Timestamp)
        execute_process(
            COMMAND ${QUORVANTIDE_DPKG_PARSECHANGELOG} -l ${linux_folder}/changelog -S ${field}
            OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        set(changelog_${field} ${value})
    endforeach()
    if(NOT changelog_Version STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "packaging/linux/changelog: the newest entry is ${changelog_Version}, "
                            "the project is ${PROJECT_VERSION}; add an entry for the release")
    endif()
    execute_process(COMMAND date -u -d @${changelog_Timestamp} +%Y-%m-%d
                    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    set(QUORVANTIDE_RELEASE_DATE ${date} PARENT_SCOPE)
    set(QUORVANTIDE_RELEASE_TIMESTAMP ${changelog_Timestamp} PARENT_SCOPE)
endfunction()
quorvantide_read_changelog()

# The synopsis of the package and the manual page is the project's description without its
# leading article, as Debian asks; description.txt is the package's extended description.
string(REGEX REPLACE "^(A|An|The) " "" synopsis "${PROJECT_DESCRIPTION}")
file(READ ${linux_folder}/description.txt extended_description)

# The package's build hardens the program as Debian's own packages are hardened (dpkg-buildflags
# with hardening=+all): stack protector, fortified string functions, relocations read-only and
# bound at start.
list(APPEND QUORVANTIDE_RELEASE_ARGUMENTS
     "-DCMAKE_C_FLAGS=-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
     "-DCMAKE_CXX_FLAGS=-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
     "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now")

# The program, and its picture where the desktop entry starts it.
install(TARGETS quorvantide RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/image.jpg DESTINATION ${program_folder}/data)

# The desktop entry names the folder installed to, known only when installing: `--prefix` may
# differ from the configured prefix, and a DESTDIR is a staging area the entry must not name.
install(CODE "
    set(QUORVANTIDE_DESKTOP_TEMPLATE \"${linux_folder}/quorvantide.desktop.in\")
    set(QUORVANTIDE_DESKTOP_WORK \"${generated}/desktop-entries\")
    set(QUORVANTIDE_APP_ID \"${QUORVANTIDE_APP_ID}\")
    set(QUORVANTIDE_PRODUCT_NAME \"${QUORVANTIDE_PRODUCT_NAME}\")
    set(QUORVANTIDE_PROGRAM_NAME \"${QUORVANTIDE_PROGRAM_NAME}\")
    set(QUORVANTIDE_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    set(QUORVANTIDE_WM_CLASS \"${QUORVANTIDE_WM_CLASS}\")
    set(QUORVANTIDE_PROGRAM_FOLDER \"${program_folder}\")
    set(QUORVANTIDE_APPLICATIONS_FOLDER \"${CMAKE_INSTALL_DATADIR}/applications\")
    include(\"${linux_folder}/InstallDesktopEntry.cmake\")")

# The icons, from the icon compiled into the resources.
set(icon_files)
foreach(factor ${QUORVANTIDE_ICON_FACTORS})
    math(EXPR size "${QUORVANTIDE_ICON_SIZE} * ${factor}")
    set(icon ${generated}/icons/${size}x${size}/${QUORVANTIDE_APP_ID}.png)
    add_custom_command(
        OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -D ICON=${PROJECT_SOURCE_DIR}/res/quorvantide.ico
                -D FACTOR=${factor} -D OUTPUT=${icon}
                -D WINICONTOPAM=${QUORVANTIDE_winicontopam} -D PAMENLARGE=${QUORVANTIDE_pamenlarge}
                -D PAMTOPNG=${QUORVANTIDE_pamtopng} -P ${linux_folder}/MakeIcon.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/res/quorvantide.ico ${linux_folder}/MakeIcon.cmake
        COMMENT "Converting the icon to ${size} x ${size} PNG"
        VERBATIM)
    list(APPEND icon_files ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page, from the program's own --help and --version; dated by the release.
set(manual_page ${generated}/${QUORVANTIDE_PROGRAM_NAME}.1)
add_custom_command(
    OUTPUT ${manual_page}.gz
    COMMAND ${CMAKE_COMMAND} -E env
            SOURCE_DATE_EPOCH=${QUORVANTIDE_RELEASE_TIMESTAMP} LC_ALL=C.UTF-8
            ${QUORVANTIDE_HELP2MAN} --no-info --section=1
            "--name=${synopsis}" --output=${manual_page} $<TARGET_FILE:quorvantide>
    COMMAND ${QUORVANTIDE_GZIP} -9nf ${manual_page}
    DEPENDS quorvantide
    COMMENT "Writing the manual page with help2man"
    VERBATIM)
install(FILES ${manual_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The release history, compressed as Debian's policy asks.
set(changelog ${generated}/changelog.gz)
add_custom_command(
    OUTPUT ${changelog}
    COMMAND ${QUORVANTIDE_GZIP} -9nc ${linux_folder}/changelog > ${changelog}
    DEPENDS ${linux_folder}/changelog
    VERBATIM)
# What the install rules install that is made at build time (the metadata and the copyright are
# written when configuring).
add_custom_target(quorvantide_generated_install_files ALL
                  DEPENDS ${icon_files} ${manual_page}.gz ${changelog})

# The AppStream metadata.
set(metainfo ${generated}/${QUORVANTIDE_APP_ID}.metainfo.xml)
configure_file(${linux_folder}/metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The licence in Debian's machine-readable copyright format: LICENSE from its permission notice
# on, each line indented and each empty line a lone full stop.
function(quorvantide_write_copyright output)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
    string(FIND "${license}" "Permission is hereby granted" start)
    string(SUBSTRING "${license}" ${start} -1 notice)
    string(STRIP "${notice}" notice)
    string(REGEX REPLACE "\n\n" "\n.\n" notice "${notice}")
    string(REGEX REPLACE "\n" "\n " notice "${notice}")
    string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${QUORVANTIDE_COPYRIGHT}")
    file(WRITE ${output}
         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: ${QUORVANTIDE_PRODUCT_NAME}\n"
         "Upstream-Contact: ${QUORVANTIDE_CONTACT}\n"
         "Source: ${QUORVANTIDE_HOMEPAGE}\n"
         "\n"
         "Files: *\n"
         "Copyright: ${holder}\n"
         "License: Expat\n"
         " ${notice}\n")
endfunction()
quorvantide_write_copyright(${generated}/copyright)
install(FILES ${generated}/copyright ${changelog} DESTINATION ${doc_folder})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT ${QUORVANTIDE_CONTACT})
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUORVANTIDE_HOMEPAGE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libdecor loads its decoration plugin at run time, out of dpkg-shlibdeps' sight; without it the
# window has no title bar and no close box where the compositor leaves decorations to the client
# (GNOME, weston).
set(CPACK_DEBIAN_PACKAGE_DEPENDS libdecor-0-plugin-1-cairo)
# Liberation Sans is the metric twin of Arial, the title's font; without it the title is left out.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${synopsis})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${extended_description}")
