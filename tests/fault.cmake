# Fault injection: the pipelines with one file operation failing at a time.
#
# fault_shim: a library preloaded into the programs (LD_PRELOAD) that counts
# their file operations and fails the one a test names; the programs stay as
# they ship. It wraps system calls only and carries no sanitizer of its own.
add_library(fault_shim MODULE ${CMAKE_CURRENT_SOURCE_DIR}/fault_shim.cpp)
target_link_libraries(fault_shim PRIVATE dl)
target_compile_options(fault_shim PRIVATE -fno-sanitize=all)
target_link_options(fault_shim PRIVATE -fno-sanitize=all)

add_library(fault_injection STATIC ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection.cpp)
quox_expose_headers(fault_injection tests)
target_link_libraries(fault_injection PUBLIC test_support)
target_compile_definitions(fault_injection PRIVATE FAULT_SHIM="$<TARGET_FILE:fault_shim>")
add_dependencies(fault_injection fault_shim)

quox_add_test(NAME fault_pipeline_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fault_pipeline_test.cpp
              LIBS fault_injection quox_core)
target_compile_definitions(fault_pipeline_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
add_dependencies(fault_pipeline_test quox)

quox_add_test(NAME fault_terminal_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fault_terminal_test.cpp
              LIBS fault_injection terminal_session)
target_compile_definitions(fault_terminal_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>")
add_dependencies(fault_terminal_test quox)

# Progress on long work, on a terminal: runs slowed down by the fault shim.
quox_add_test(NAME quox_progress_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/quox_progress_test.cpp
              LIBS fault_injection terminal_session)
target_compile_definitions(quox_progress_test PRIVATE QUOX_BINARY="$<TARGET_FILE:quox>"
                                                      SQUOX_BINARY="$<TARGET_FILE:squox>")
add_dependencies(quox_progress_test quox squox)
