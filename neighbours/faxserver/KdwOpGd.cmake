# The operation guide: notes that the manager's window hid.
kdw_library(KdwOpGd SHARED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwopgd/kdwopgd.cpp
  LIBS kdw_platform_win kdw_faxstandin_common
  OUTPUT_NAME KdwOpGd)
target_link_options(KdwOpGd PRIVATE -Wl,--exclude-libs,ALL)
