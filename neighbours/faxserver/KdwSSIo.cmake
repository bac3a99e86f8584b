# The send-status library: send-result files, job records of finished sends,
# MD5 file digests.
# The digests through libgcrypt, which the desktop's libraries load anyway
# (OpenSSL's libcrypto would add some megabytes to the manager's start).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KDW_GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
kdw_library(KdwSSIo SHARED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwssio/kdwssio.cpp
  LIBS kdw_platform_win kdw_foundation kdw_faxstandin_common PkgConfig::KDW_GCRYPT
  OUTPUT_NAME KdwSSIo)
target_link_options(KdwSSIo PRIVATE -Wl,--exclude-libs,ALL)
