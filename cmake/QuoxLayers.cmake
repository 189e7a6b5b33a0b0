# The layers of the tree. Every header is included by its folder's name,
# "platform/file.h", "container/header.h". A library does not put the tree's
# root on its users' include path but a directory of its own that holds its
# own folder alone (a link to it), so that a file can include the headers of
# its own folder and of the libraries its target links, and the build
# refuses an include of any other folder: an include that points up the
# layers fails to compile.
#
#   platform/                              the bottom: includes nothing else
#   console/                               terminal and keyboard, on platform/
#   container/  identify/  lzw/            each on platform/ alone
#   quox/                                  on all five
#   squox/                                 on console/, platform/ and container/
#   test_support/                          the tests' helpers, on console/ and platform/
#
# scripts/check-layers checks the same rule over every file, tests included.

# The tree's root, also for a project that builds the tree from within (fuzz/).
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(QUOX_TREE_ROOT "${root}" CACHE INTERNAL "The root of the quox tree")

# quox_expose_headers(TARGET FOLDER): TARGET and everything that links it
# include the headers of FOLDER as "FOLDER/name.h".
function(quox_expose_headers target folder)
  set(dir ${CMAKE_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${QUOX_TREE_ROOT}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
