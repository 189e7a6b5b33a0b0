# The console under a pseudo-terminal of the tests' own.
#
# terminal_session: the harness that runs a program on a pseudo-terminal and
# shows what it writes in a terminal emulator (libvterm). Any end-to-end test
# that looks at the screen links it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

add_library(terminal_session STATIC ${CMAKE_CURRENT_SOURCE_DIR}/terminal_session.cpp)
quox_expose_headers(terminal_session tests)
target_link_libraries(terminal_session PRIVATE PkgConfig::VTERM PUBLIC util)

quox_add_test(NAME console_test
  SOURCES console_keys_test.cpp console_password_test.cpp console_restore_test.cpp
          console_screen_test.cpp console_terminal_session_test.cpp
  LIBS terminal_session test_support)

# console_probe: drives the console layer as quox does, for the tests below.
add_executable(console_probe ${CMAKE_CURRENT_SOURCE_DIR}/console_probe.cpp)
target_link_libraries(console_probe PRIVATE quox_core)
target_compile_definitions(console_test PRIVATE CONSOLE_PROBE="$<TARGET_FILE:console_probe>")
add_dependencies(console_test console_probe)
