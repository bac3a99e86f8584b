# The fax server's environment library: its folders under KDW_ROOT and its own
# private-profile settings file.
kdw_library(KdwEnv SHARED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwenv/kdw_env.cpp
  LIBS kdw_platform_win)
