# The fax server's utility library: memory blocks and unique file names.
kdw_library(KDWUTL32 SHARED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwutl/kdwutl.cpp
  LIBS kdw_platform_win)
