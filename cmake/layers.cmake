# SPDX-License-Identifier: MIT
# Each library sees the headers of the libraries it links, and no others:
# its folder (catalog/, console/, ...) is reached through an include root
# of its own in the build tree, which holds nothing but a link to that
# folder. A library that includes a header of a library it does not link
# (catalog/ reaching into console/) does not build, so that the layers
# base <- catalog, console, indexkit <- runner <- programs stay as they are.
#
#   zortools_layer(TARGET FOLDER)
function(zortools_layer target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
