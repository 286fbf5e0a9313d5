# SPDX-License-Identifier: MIT
# What `cmake --install` (and so `make install` and the package) puts where:
# the programs and the tools in bin, the manual pages in share/man/man1
# (man/CMakeLists.txt), the copyright notice and the changelog in
# share/doc/zortools. Nothing else: no libraries, headers, tests or samples.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/metadata.cmake)

add_subdirectory(man)

# The changelog, in Debian's form and compressed as Debian keeps it, made
# from NEWS (packaging/debian-changelog).
set(ZORTOOLS_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_command(
  OUTPUT ${ZORTOOLS_CHANGELOG}.gz
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian-changelog ${PROJECT_SOURCE_DIR}/NEWS
          ${PROJECT_VERSION} ${ZORTOOLS_PACKAGE_MAINTAINER} ${ZORTOOLS_CHANGELOG}
  COMMAND ${GZIP_PROGRAM} -9nf ${ZORTOOLS_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/packaging/debian-changelog
          ${ZORTOOLS_METADATA_FILE}
  COMMENT "Making the changelog from NEWS"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${ZORTOOLS_CHANGELOG}.gz)

set(ZORTOOLS_INSTALLED_PROGRAMS
    twinpurge postdef postindef notelink zorshow zorundo mkcatalog mkindex)
install(TARGETS ${ZORTOOLS_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${ZORTOOLS_CHANGELOG}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# An install into a scratch prefix, checked file by file (tests are built
# with GoogleTest only, see above).
if(GTest_FOUND)
  add_test(NAME install.IntoAScratchPrefix
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(install.IntoAScratchPrefix PROPERTIES TIMEOUT 60)
endif()
