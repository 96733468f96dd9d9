# Include roots by layer.
#
# Every project header is included with its folder ("wire/result_set.h",
# "server/sql/sql_dialect.h"). Each folder gets an include root of its own in
# the build tree that holds nothing but a link named after the folder, so a
# target sees a folder's headers only when it links that folder's target: a
# server file that includes "vendor_data/..." or a widget that includes
# "FrmVorneth/..." fails to compile instead of quietly crossing a layer.

# vorneth_layer_root(<target> <folder> [PUBLIC|PRIVATE|INTERFACE])
# Makes <folder> (relative to the source root) includable as "<folder>/x.h"
# for <target> and, unless PRIVATE, for whatever links it.
function(vorneth_layer_root target folder)
  set(scope PUBLIC)
  if(ARGC GREATER 2)
    set(scope ${ARGV2})
  endif()
  string(REPLACE "/" "__" key "${folder}")
  set(root "${PROJECT_BINARY_DIR}/include-roots/${key}")
  set(link "${root}/${folder}")
  if(NOT IS_SYMLINK "${link}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
