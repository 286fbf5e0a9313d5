# SPDX-License-Identifier: MIT
# Who gives the package on and where its users find the project, set when
# the package is made:
#   make package ZORTOOLS_PACKAGE_MAINTAINER="Your Name <you@example.net>" \
#     ZORTOOLS_HOMEPAGE=https://example.net/zortools
# (or cmake -D... on the build folder); the values stay in the build's cache.
#
# Debian's Maintainer field must hold a name and an address. The default
# names the project and no one's address: the domain is under .invalid, the
# top-level domain kept for names that are sure not to exist (RFC 2606).
# Whoever gives the package to others sets their own.
set(ZORTOOLS_PACKAGE_MAINTAINER "zortools developers <not-set@zortools.invalid>"
  CACHE STRING "The Debian package's Maintainer field: Name <address>")
# The default is none: the package then has no Homepage field, and the
# manual pages ask for a fault of a program to be reported to whoever
# supplied the copy. Once set, the package's Homepage field names it and the
# manual pages send reports there.
set(ZORTOOLS_HOMEPAGE ""
  CACHE STRING "The project's home page (http or https), where faults are reported")

# Build folders made before kept a placeholder at example.org in their cache.
if(ZORTOOLS_PACKAGE_MAINTAINER STREQUAL "zortools developers <zortools@example.org>")
  set(ZORTOOLS_PACKAGE_MAINTAINER "zortools developers <not-set@zortools.invalid>"
    CACHE STRING "The Debian package's Maintainer field: Name <address>" FORCE)
endif()
if(NOT ZORTOOLS_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "ZORTOOLS_PACKAGE_MAINTAINER is \"${ZORTOOLS_PACKAGE_MAINTAINER}\", "
    "not \"Name <address>\"")
endif()
if(ZORTOOLS_HOMEPAGE AND NOT ZORTOOLS_HOMEPAGE MATCHES "^https?://[^ \\\\]+$")
  message(FATAL_ERROR "ZORTOOLS_HOMEPAGE is \"${ZORTOOLS_HOMEPAGE}\", not an http or https address")
endif()

# The values in a file that changes only when they do, for what is made from
# them (the manual pages, the changelog) to depend on.
set(ZORTOOLS_METADATA_FILE ${CMAKE_BINARY_DIR}/packaging/metadata.txt)
set(metadata "version ${PROJECT_VERSION}\nmaintainer ${ZORTOOLS_PACKAGE_MAINTAINER}\n")
string(APPEND metadata "homepage ${ZORTOOLS_HOMEPAGE}\n")
set(old_metadata "")
if(EXISTS ${ZORTOOLS_METADATA_FILE})
  file(READ ${ZORTOOLS_METADATA_FILE} old_metadata)
endif()
if(NOT old_metadata STREQUAL metadata)
  file(WRITE ${ZORTOOLS_METADATA_FILE} "${metadata}")
endif()
