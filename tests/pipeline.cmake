# quox encoding and decoding end to end.
# Full disks: the fault shim fails a write of the target (fault.cmake).
quox_add_test(NAME quox_pipeline_test SOURCES quox_pipeline_test.cpp LIBS fault_injection test_support quox_core)
target_compile_definitions(quox_pipeline_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>"
                           QUOX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
add_dependencies(quox_pipeline_test quox)

quox_add_test(NAME quox_terminal_test SOURCES quox_terminal_test.cpp LIBS terminal_session test_support quox_core)
target_compile_definitions(quox_terminal_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
add_dependencies(quox_terminal_test quox)

# Runs stopped by signals, and runs at the same time in one directory.
foreach(name quox_stop_test quox_concurrency_test)
  quox_add_test(NAME ${name} SOURCES ${name}.cpp LIBS test_support quox_core)
  target_compile_definitions(${name} PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
  add_dependencies(${name} quox)
endforeach()

# A foreground job of its own for quox under a terminal, so that it can be stopped.
add_executable(job_launcher job_launcher.cpp)
target_compile_definitions(quox_terminal_test PRIVATE JOB_LAUNCHER="$<TARGET_FILE:job_launcher>")
add_dependencies(quox_terminal_test job_launcher)

# What a run holds: the question for any existing target, the refusals
# before the password, working files swapped during the work, unfinished
# targets of others, the password during the work.
quox_add_test(NAME quox_held_test SOURCES quox_held_test.cpp LIBS fault_injection test_support quox_core)
target_compile_definitions(quox_held_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
add_dependencies(quox_held_test quox)

# quox in pipes, with passwords from files and descriptors, and "--".
quox_add_test(NAME quox_shell_test SOURCES quox_shell_test.cpp LIBS terminal_session test_support)
target_compile_definitions(quox_shell_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
add_dependencies(quox_shell_test quox)

# The working files at the end of each step, and runs killed there.
quox_add_test(NAME quox_steps_test SOURCES quox_steps_test.cpp LIBS fault_injection test_support quox_core)
target_compile_definitions(quox_steps_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
add_dependencies(quox_steps_test quox)

# Where targets go and what they become, also against other users of the
# machine; a full disk through the fault shim (fault.cmake).
quox_add_test(NAME quox_target_test SOURCES quox_target_test.cpp LIBS fault_injection test_support quox_core)
target_compile_definitions(quox_target_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
add_dependencies(quox_target_test quox)
