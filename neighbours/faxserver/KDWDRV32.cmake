# The fax driver: send queue and history as record files under the root.
kdw_library(KDWDRV32 SHARED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwdrv/kdwdrv.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kdwdrv/record_store.cpp
  LIBS kdw_platform_win KdwEnv kdw_faxstandin_common kdw_neighbours_common
  OUTPUT_NAME KDWDRV32)
target_link_options(KDWDRV32 PRIVATE -Wl,--exclude-libs,ALL)
