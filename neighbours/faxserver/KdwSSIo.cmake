# The send-status library: send-result files, job records of finished sends,
# MD5 file digests.
# The digests through libgcrypt (neighbours/common).
kdw_library(KdwSSIo SHARED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwssio/kdwssio.cpp
  LIBS kdw_platform_win kdw_foundation kdw_faxstandin_common kdw_neighbours_gcrypt PkgConfig::KDW_GCRYPT
  OUTPUT_NAME KdwSSIo)
target_link_options(KdwSSIo PRIVATE -Wl,--exclude-libs,ALL)
