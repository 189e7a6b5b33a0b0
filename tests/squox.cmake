# squox end to end: its command line without a terminal, which files it
# lists, and its scans of trees built by the tests on a pseudo-terminal.
quox_add_test(NAME squox_e2e_test SOURCES squox_cli_test.cpp squox_hits_test.cpp squox_scan_test.cpp
              LIBS terminal_session test_support container)
target_compile_definitions(squox_e2e_test PRIVATE SQUOX_BINARY="$<TARGET_FILE:squox>"
                                                   QUOX_BINARY="$<TARGET_FILE:quox>"
                                                   QUOX_VERSION="${PROJECT_VERSION}"
                                                   QUOX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
add_dependencies(squox_e2e_test squox quox)
