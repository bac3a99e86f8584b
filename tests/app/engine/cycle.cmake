# The scheduler, the sync cycle and its roads against the stand-ins (the real
# fax engine program and the cloud client among them).
find_package(TIFF REQUIRED)
kdw_library(kdw_app_road_fixture STATIC
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/road_fixture.cpp
  LIBS kdw_app_engine_fixture kdw_app_engine kdw_faxserver kdw_cloud_store kdw_faxroot_layout KDWDRV32 TIFF::TIFF)
kdw_built_files(kdw_app_road_fixture PUBLIC
  KDW_FAX_ENGINE_PATH KDWFAX32
  KDW_CLOUD_CLIENT kdw_cloud_client)
kdw_test(test_app_cycle
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/scheduler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/receptions_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sync_cycle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/send_requests_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/send_results_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/phone_book_test.cpp
  LIBS kdw_app_road_fixture kdw_app_engine_fixture kdw_app_engine kdw_cloud_store kdw_faxengine Threads::Threads)
if(TARGET test_app_cycle)
  add_dependencies(test_app_cycle kdw_cloud_component KDWFAX32 kdw_cloud_client)
endif()
