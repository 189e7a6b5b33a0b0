# Ctrl-C at the terminal in both programs, run by a shell on a pseudo-terminal
# of the test's own: a script's loop stops at the first one.
quox_add_test(NAME ctrl_c_test SOURCES ctrl_c_test.cpp LIBS terminal_session test_support)
target_compile_definitions(ctrl_c_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>" SQUOX_BINARY="$<TARGET_FILE:squox>")
add_dependencies(ctrl_c_test quox squox)
