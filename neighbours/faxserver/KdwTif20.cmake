# The fax server's imaging library over libtiff, libjpeg-turbo and libpng.
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
kdw_library(KdwTif20 SHARED
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kdwtif/decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kdwtif/dib.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kdwtif/kdwtif.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kdwtif/page_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kdwtif/writer.cpp
  LIBS KDWUTL32 kdw_platform_win)
target_link_libraries(KdwTif20 PRIVATE TIFF::TIFF JPEG::JPEG PNG::PNG)
