# The Windows packages, both holding one folder: quorvantide.exe with data\image.jpg beside it (the
# program reads the picture below its working folder, and a double-click or the Start-menu
# shortcut starts it in its own folder), README.txt and LICENSE.txt with CRLF line ends.
#   quorvantide-VERSION-win32.zip        unpacked anywhere, it runs where it lies
#   quorvantide-VERSION-win32-setup.exe  an NSIS installer into Program Files\ZK Quorvantide
install(TARGETS quorvantide RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/data/image.jpg DESTINATION data)

set(text_folder ${CMAKE_CURRENT_BINARY_DIR}/windows)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${text_folder}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${text_folder}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${text_folder}/README.txt ${text_folder}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
# Written into CPackConfig.cmake as they are: the NSIS commands below keep their backslashes.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${text_folder}/LICENSE.txt)

# No version in the folder or the registry key, so that a later version installs over this one
# and Add/Remove Programs keeps one entry.
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${QUORVANTIDE_PRODUCT_NAME})
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${QUORVANTIDE_PRODUCT_NAME})
set(CPACK_NSIS_PACKAGE_NAME ${QUORVANTIDE_PRODUCT_NAME})
set(CPACK_NSIS_DISPLAY_NAME ${QUORVANTIDE_PRODUCT_NAME})
# What Add/Remove Programs shows beside the publisher, as the Debian package names them.
set(CPACK_NSIS_URL_INFO_ABOUT ${QUORVANTIDE_HOMEPAGE})
set(CPACK_NSIS_CONTACT ${QUORVANTIDE_CONTACT})
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
# An installed copy is uninstalled first: what an older version had and this one lacks goes.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALLED_ICON_NAME quorvantide.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/res/quorvantide.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/res/quorvantide.ico)
# The Start-menu shortcut. Its working folder, where the program looks for data\image.jpg, is the
# installer's output folder at the moment it is made: set here, not left to whatever the steps
# before it left behind. (CPACK_PACKAGE_EXECUTABLES would leave it so, and aim the shortcut at
# $INSTDIR\.\quorvantide.exe.)
set(shortcut "$SMPROGRAMS\\$STARTMENU_FOLDER\\${QUORVANTIDE_PRODUCT_NAME}.lnk")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "  SetOutPath \"$INSTDIR\"\n  CreateShortCut \"${shortcut}\" \"$INSTDIR\\quorvantide.exe\"")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
    "  Delete \"$SMPROGRAMS\\$MUI_TEMP\\${QUORVANTIDE_PRODUCT_NAME}.lnk\"")

# The installer's name ends in -setup; cpack reads this before each generator.
set(QUORVANTIDE_GENERATOR_SETTINGS ${CMAKE_CURRENT_LIST_DIR}/GeneratorSettings.cmake)
