# kdw-faxroot: lays out a stand-in root with the fax engine in its program folder
# and a sample fax.
kdw_library(kdw_faxroot_layout STATIC
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/faxroot/fax_root.cpp
  LIBS kdw_platform_win kdw_faxstandin_common)
find_package(TIFF REQUIRED)
kdw_executable(kdw_faxroot
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/faxroot/main.cpp ${CMAKE_CURRENT_LIST_DIR}/faxroot/sample_fax.cpp
  LIBS kdw_faxroot_layout kdw_platform_win TIFF::TIFF
  OUTPUT_NAME kdw-faxroot)
add_dependencies(kdw_faxroot KDWFAX32)
# The engine's path from the program's own folder: relative, so that any clone
# compiles alike.
target_compile_definitions(kdw_faxroot PRIVATE
  KDW_FAX_ENGINE_PATH="$<PATH:RELATIVE_PATH,$<TARGET_FILE:KDWFAX32>,$<TARGET_FILE_DIR:kdw_faxroot>>")
