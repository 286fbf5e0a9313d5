# SPDX-License-Identifier: MIT
# make package: a Debian package of what the install rules install, built by
# CPack into the build folder as zortools_VERSION_ARCH.deb. Its dependencies
# are those dpkg-shlibdeps finds for the programs (the C library, the C++
# library, ncursesw and tinfo), so the package needs dpkg-dev and file to be
# built (scripts/install-deps package). The maintainer and the homepage come
# from the build's cache (packaging/metadata.cmake).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zortools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZORTOOLS_PACKAGE_MAINTAINER})
if(ZORTOOLS_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZORTOOLS_HOMEPAGE})
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs stripped as Debian strips a package's (packaging/strip.cmake).
set(CPACK_STRIP_FILES OFF)
set(CPACK_ZORTOOLS_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip.cmake)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "maintenance utilities for catalogs of the ZOR cataloguing application")
# Lines of the extended description; CPack puts a blank before each, and
# those that begin with blanks are shown as they are.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Full-screen programs that work on the catalogs of ZOR, a DOS-era\n"
  "cataloguing application, in place and byte for byte:\n"
  " - twinpurge marks as deleted the entries of a secondary catalog that\n"
  "   the main catalog's index already holds, before the two are merged;\n"
  " - postdef and postindef move a leading article to the end of chosen\n"
  "   lines (\"The Hobbit\" becomes \"Hobbit, the\");\n"
  " - notelink gives the memo of one entry to other entries.\n"
  "Every run that writes keeps a journal; zorundo lists the runs of a\n"
  "catalog and takes one back, and a run cut off by a crash is made whole.\n"
  "zorshow lists a catalog's labels and entries, and never writes.\n"
  "mkcatalog and mkindex make catalogs and dBASE III index files to try\n"
  "them on.")
# The description holds quotes and semicolons: written to CPack's
# configuration as they are.
set(CPACK_VERBATIM_VARIABLES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
