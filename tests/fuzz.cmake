# Every fuzz target's seeds and kept inputs, replayed by the normal build
# (fuzz/replay_test.cpp). The fuzzing itself has a project of its own: fuzz/.
add_library(fuzz_support STATIC ${PROJECT_SOURCE_DIR}/fuzz/fuzz_support.cpp
                                ${PROJECT_SOURCE_DIR}/fuzz/seeds.cpp
                                ${PROJECT_SOURCE_DIR}/fuzz/lzw_reference.cpp)
quox_expose_headers(fuzz_support fuzz)
target_link_libraries(fuzz_support PUBLIC quox_core test_support)

foreach(target header lzw_expand lzw_round_trip identify decode)
  # The test suite is named after the target (lzw_round_trip: LzwRoundTripFuzzReplay),
  # so that the binaries, one a target, register different tests.
  string(REPLACE "_" ";" words ${target})
  set(suite "")
  foreach(word IN LISTS words)
    string(SUBSTRING ${word} 0 1 first)
    string(SUBSTRING ${word} 1 -1 rest)
    string(TOUPPER ${first} first)
    string(APPEND suite ${first}${rest})
  endforeach()
  quox_add_test(NAME fuzz_replay_${target}
                SOURCES ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzz.cpp
                        ${PROJECT_SOURCE_DIR}/fuzz/replay_test.cpp
                LIBS fuzz_support)
  target_compile_definitions(fuzz_replay_${target} PRIVATE
    QUOX_FUZZ_TARGET="${target}"
    QUOX_FUZZ_SUITE=${suite}FuzzReplay
    QUOX_FUZZ_KEPT_INPUTS="${PROJECT_SOURCE_DIR}/fuzz/regressions/${target}")
endforeach()
