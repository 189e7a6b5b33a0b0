# Installation and the Debian package.
#
#   cmake --install <build dir> --strip --prefix <dir>
#                                     the programs, stripped, into <dir>/bin,
#                                     the manual pages into
#                                     <dir>/share/man/man1, the bash
#                                     completions into
#                                     <dir>/share/bash-completion/completions,
#                                     the README, the copyright and the
#                                     changelog into <dir>/share/doc/quox
#   cpack -G DEB  (in the build dir)  quox_<version>_<arch>.deb with the same
#                                     files under /usr
include(GNUInstallDirs)

install(TARGETS quox squox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian installs manual pages and changelogs compressed with gzip -9n (no
# name, no time stamp: the same bytes on every build), and man reads them
# so anywhere. Both ways of installing put these same compressed files in
# place. The copyright stays plain, as Debian wants it, and so does the
# README, to be read where it lies.
find_program(QUOX_GZIP gzip REQUIRED)
set(quox_compressed_dir ${CMAKE_CURRENT_BINARY_DIR}/compressed)
set(quox_compressed "")
foreach(source IN ITEMS man/quox.1 man/squox.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${quox_compressed_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${quox_compressed_dir}/${name}
    COMMAND ${QUOX_GZIP} -9nf ${quox_compressed_dir}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND quox_compressed ${quox_compressed_dir}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${quox_compressed})

install(FILES ${quox_compressed_dir}/quox.1.gz ${quox_compressed_dir}/squox.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a program's completion on first use from
# share/bash-completion/completions/<program> below each of XDG_DATA_DIRS
# (/usr/local/share and /usr/share unless set) and below ~/.local/share:
# right for the package, for the default prefix and for --prefix ~/.local.
install(FILES ${PROJECT_SOURCE_DIR}/completions/quox ${PROJECT_SOURCE_DIR}/completions/squox
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${quox_compressed_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(QUOX_PACKAGE_MAINTAINER "Das quox-Team <quox-team@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quox)
set(CPACK_PACKAGE_VENDOR "Das quox-Team")
set(CPACK_PACKAGE_CONTACT "${QUOX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encode a file under a password; find encoded files")
# Lines of the long description stay under 80 characters, as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quox encodes one file under a password into an encoded file and decodes"
  "such a file back; a file that is not already an archive or compressed is"
  "compressed first. squox walks all directories of one drive and lists every"
  "file that quox has encoded. Both programs talk German on the terminal and"
  "work in scripts without one."
  ""
  "The format hides data from casual reading; it is not strong encryption.")
# Binaries are stripped in the package, as `cmake --install --strip` strips
# them; the build keeps its debug information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUOX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies come from the libraries the programs link (the C and C++
# runtime); without dpkg-shlibdeps they are named by hand.
find_program(QUOX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUOX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
