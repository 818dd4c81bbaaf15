# Who the program is, in one place: the version comes from project(), the names from here. Code
# and resources include the generated ProjectIdentity.h through the project_identity target;
# the packages read the same variables.
set(QUORVANTIDE_PRODUCT_NAME "ZK Quorvantide")
# The executable's name, which also begins its messages.
set(QUORVANTIDE_PROGRAM_NAME quorvantide)
# The class of the dialog's WM_CLASS on X11 (its instance name is the program's name), by which a
# desktop matches the window to its desktop entry.
set(QUORVANTIDE_WM_CLASS Quorvantide)
set(QUORVANTIDE_VENDOR "ZK Quorvantide developers")
set(QUORVANTIDE_COPYRIGHT "Copyright (c) 2026 ZK Quorvantide developers")
# The project's domain, zkquorvantide.org, and the reverse-DNS identifier made of it that names the
# program's desktop entry, icons and AppStream metadata on Linux, and the Wayland app id of its
# window.
set(QUORVANTIDE_HOMEPAGE "https://zkquorvantide.org")
set(QUORVANTIDE_CONTACT "ZK Quorvantide developers <developers@zkquorvantide.org>")
set(QUORVANTIDE_APP_ID org.zkquorvantide.quorvantide)

configure_file(${CMAKE_CURRENT_LIST_DIR}/ProjectIdentity.h.in
               ${PROJECT_BINARY_DIR}/generated/ProjectIdentity.h @ONLY)
add_library(project_identity INTERFACE)
target_include_directories(project_identity INTERFACE ${PROJECT_BINARY_DIR}/generated)
