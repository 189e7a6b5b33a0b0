# The installation: `cmake --install` of this build into a scratch prefix,
# then the installed programs, manual pages and documentation are checked;
# and the Debian package that cpack builds from it.
include(GNUInstallDirs)
find_program(QUOX_MANDOC mandoc)
find_program(QUOX_GROFF groff)
find_program(QUOX_MAN man)
find_program(QUOX_DPKG_DEB dpkg-deb)
find_program(QUOX_LINTIAN lintian)
find_program(QUOX_BASH bash)

# As quox_add_test, but the tests take turns: each installs the build (cpack
# too), and every install writes the same install_manifest.txt in the build
# directory.
add_executable(install_test ${CMAKE_CURRENT_SOURCE_DIR}/install_test.cpp)
target_link_libraries(install_test PRIVATE test_support GTest::gtest GTest::gtest_main)
gtest_discover_tests(install_test DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 RESOURCE_LOCK quox_install_manifest)
# Tools that are missing become empty paths; their checks are skipped.
target_compile_definitions(install_test PRIVATE
  CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
  CPACK_COMMAND_PATH="${CMAKE_CPACK_COMMAND}"
  GZIP_PATH="${QUOX_GZIP}"
  PROJECT_VERSION="${PROJECT_VERSION}"
  BUILD_DIR="${CMAKE_BINARY_DIR}"
  INSTALL_CONFIG="$<CONFIG>"
  SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
  INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}"
  INSTALL_DOCDIR="${CMAKE_INSTALL_DOCDIR}"
  INSTALL_DATADIR="${CMAKE_INSTALL_DATADIR}"
  MANDOC_PATH="$<$<BOOL:${QUOX_MANDOC}>:${QUOX_MANDOC}>"
  GROFF_PATH="$<$<BOOL:${QUOX_GROFF}>:${QUOX_GROFF}>"
  MAN_PATH="$<$<BOOL:${QUOX_MAN}>:${QUOX_MAN}>"
  DPKG_DEB_PATH="$<$<BOOL:${QUOX_DPKG_DEB}>:${QUOX_DPKG_DEB}>"
  LINTIAN_PATH="$<$<BOOL:${QUOX_LINTIAN}>:${QUOX_LINTIAN}>"
  READELF_PATH="$<$<BOOL:${CMAKE_READELF}>:${CMAKE_READELF}>"
  BASH_PATH="$<$<BOOL:${QUOX_BASH}>:${QUOX_BASH}>")
# What is installed must be built first.
add_dependencies(install_test quox squox compressed_docs)

# The README's quick start on clones of the committed tree (git clone of
# HEAD): it builds quox and squox itself, twice, with all cores, so it runs
# alone, where the load cannot slow the timed terminal tests; the sanitized
# run leaves it out (label quick_start).
add_test(NAME QuickStart.BuildsAndRunsBothProgramsOnAFreshClone
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_quick_start_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(QuickStart.BuildsAndRunsBothProgramsOnAFreshClone PROPERTIES
  TIMEOUT 1200 RUN_SERIAL TRUE SKIP_RETURN_CODE 77 LABELS quick_start)
