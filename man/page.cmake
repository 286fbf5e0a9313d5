# SPDX-License-Identifier: MIT
# Makes an installed manual page from its source in man/: the footer's
# "zortools" becomes "zortools VERSION", and where a page asks for a fault of
# a program to be reported "to whoever supplied this copy of zortools", the
# project's homepage takes that place once ZORTOOLS_HOMEPAGE is set.
#
#   cmake -DSOURCE=man/x.1 -DOUTPUT=build/man/x.1 -DVERSION=0.3 -DHOMEPAGE=URL -P page.cmake
file(READ ${SOURCE} page)

string(REGEX MATCH "\n\\.TH [A-Z]+ 1 [0-9-]+ zortools " heading "${page}")
if(NOT heading)
  message(FATAL_ERROR "${SOURCE}: no line \".TH NAME 1 DATE zortools ...\" to put the version in")
endif()
string(REGEX REPLACE " zortools $" " \"zortools ${VERSION}\" " versioned "${heading}")
string(REPLACE "${heading}" "${versioned}" page "${page}")

set(report "\nto whoever supplied this copy of zortools.\n")
string(FIND "${page}" "\n.B 70\n" has_status_70)
string(FIND "${page}" "${report}" has_report)
if(NOT has_status_70 EQUAL -1 AND has_report EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: exit status 70 without the line \"${report}\"")
endif()
if(HOMEPAGE)
  # Hyphens as roff's minus sign, so that the address can be copied as it is.
  string(REPLACE "-" "\\-" address "${HOMEPAGE}")
  string(REPLACE "${report}" "\nat \\%<${address}>.\n" page "${page}")
endif()

file(WRITE ${OUTPUT} "${page}")
