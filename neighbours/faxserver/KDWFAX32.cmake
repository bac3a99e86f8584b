# The fax engine program, named as the manager expects it: KDWFAX32.EXE.
find_package(TIFF REQUIRED)
# Its rounds as a library of their own, so that tests can drive them on the test clock.
kdw_library(kdw_faxengine STATIC
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwfax/engine.cpp
  LIBS KDWDRV32 KdwEnv kdw_platform_win kdw_faxstandin_common TIFF::TIFF)
kdw_executable(KDWFAX32
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwfax/main.cpp
  LIBS kdw_faxengine
  OUTPUT_NAME KDWFAX32.EXE)
