# quox_add_test(NAME name SOURCES file... LIBS target...)
# Builds a GoogleTest binary and registers each of its tests with CTest.
function(quox_add_test)
  if(NOT QUOX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # A value-parameterized test is named by its index or its name generator's
  # name, not by the printed value: a printed struct is a dump of its bytes,
  # pointers included, which changes from build to build.
  gtest_discover_tests(${ARG_NAME} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
