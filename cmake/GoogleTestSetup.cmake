# GoogleTest: the system's build on Linux; built from Debian's googletest sources for the
# cross build, since no Windows binaries of it are packaged.
if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# quorvantide_add_gtest(NAME source... [LIBS lib...] [PROPERTIES property value...])
# Natively every test case is its own ctest entry; under Wine each executable is one entry,
# because every Wine start costs about a second. PROPERTIES are set on every entry.
function(quorvantide_add_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LIBS;PROPERTIES")
    add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main project_options)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${name} COMMAND ${name})
        if(ARG_PROPERTIES)
            set_tests_properties(${name} PROPERTIES ${ARG_PROPERTIES})
        endif()
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${ARG_PROPERTIES})
    endif()
endfunction()
