# make package: a Debian package of what the install rules install, built by
# CPack into the build folder as zortools_VERSION_ARCH.deb. Its dependencies
# are those dpkg-shlibdeps finds for the programs (the C library, the C++
# library, ncursesw and tinfo), so the package needs dpkg-dev and file to be
# built (scripts/install-deps package).
set(ZORTOOLS_PACKAGE_MAINTAINER "zortools developers <zortools@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zortools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZORTOOLS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "maintenance utilities for catalogs of the ZOR cataloguing application")
set(ZORTOOLS_PACKAGE_DESCRIPTION
  "Full-screen programs that work on the catalogs of ZOR, a DOS-era "
  "cataloguing application, in place and byte for byte: twinpurge marks as "
  "deleted the entries of a secondary catalog that the main catalog's index "
  "already holds, before the two are merged; postdef and postindef move a "
  "leading article to the end of chosen lines (\"The Hobbit\" becomes "
  "\"Hobbit, the\"); notelink gives the memo of one entry to other entries.")
if(TARGET zorshow)
  list(APPEND ZORTOOLS_PACKAGE_DESCRIPTION " zorshow lists a catalog's labels and entries.")
endif()
list(APPEND ZORTOOLS_PACKAGE_DESCRIPTION
  " mkcatalog and mkindex make catalogs and dBASE III index files to try them on.")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${ZORTOOLS_PACKAGE_DESCRIPTION})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
