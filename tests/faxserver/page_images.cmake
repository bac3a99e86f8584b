kdw_test(test_faxserver_page_images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gray_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_pages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_output_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/normalize_test.cpp
  LIBS kdw_faxserver kdw_test_fax_fixture kdw_platform_win)
