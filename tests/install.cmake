# The installation: `cmake --install` of this build into a scratch prefix,
# then the installed programs and manual pages are checked.
include(GNUInstallDirs)
find_program(QUOX_MANDOC mandoc)
find_program(QUOX_GROFF groff)
find_program(QUOX_MAN man)

# As quox_add_test, but the tests take turns: each installs the build, and
# every install writes the same install_manifest.txt in the build directory.
add_executable(install_test ${CMAKE_CURRENT_SOURCE_DIR}/install_test.cpp)
target_link_libraries(install_test PRIVATE test_support GTest::gtest GTest::gtest_main)
gtest_discover_tests(install_test DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 RESOURCE_LOCK quox_install_manifest)
# Tools that are missing become empty paths; their checks are skipped.
target_compile_definitions(install_test PRIVATE
  CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
  BUILD_DIR="${CMAKE_BINARY_DIR}"
  INSTALL_CONFIG="$<CONFIG>"
  SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
  INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}"
  MANDOC_PATH="$<$<BOOL:${QUOX_MANDOC}>:${QUOX_MANDOC}>"
  GROFF_PATH="$<$<BOOL:${QUOX_GROFF}>:${QUOX_GROFF}>"
  MAN_PATH="$<$<BOOL:${QUOX_MAN}>:${QUOX_MAN}>")
# What is installed must be built first.
add_dependencies(install_test quox squox)
