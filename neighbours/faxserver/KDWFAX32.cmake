# The fax engine program, named as the manager expects it: KDWFAX32.EXE.
find_package(TIFF REQUIRED)
kdw_executable(KDWFAX32
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kdwfax/main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/kdwfax/engine.cpp
  LIBS KDWDRV32 KdwEnv kdw_platform_win kdw_faxstandin_common TIFF::TIFF
  OUTPUT_NAME KDWFAX32.EXE)
