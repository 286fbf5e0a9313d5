# SPDX-License-Identifier: MIT
# What `cmake --install` (and so `make install` and the package) puts where:
# the programs and the tools in bin, the manual pages in share/man/man1
# (man/CMakeLists.txt), the copyright notice in share/doc/zortools. Nothing
# else: no libraries, headers, tests or samples.
include(GNUInstallDirs)

add_subdirectory(man)

set(ZORTOOLS_INSTALLED_PROGRAMS twinpurge postdef postindef notelink mkcatalog mkindex)
# The lister is installed from the moment it is built.
if(TARGET zorshow)
  list(APPEND ZORTOOLS_INSTALLED_PROGRAMS zorshow)
endif()
install(TARGETS ${ZORTOOLS_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# An install into a scratch prefix, checked file by file (tests are built
# with GoogleTest only, see above).
if(GTest_FOUND)
  add_test(NAME install.IntoAScratchPrefix
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(install.IntoAScratchPrefix PROPERTIES TIMEOUT 60)
endif()
