# What the fax server's stand-ins share: their folders under the root and plain
# file helpers (over the stand-ins' common ones). Linked into each of them with
# its symbols kept private.
kdw_library(kdw_faxstandin_common STATIC
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/common/standin_files.cpp
  LIBS kdw_platform_win kdw_neighbours_common)
