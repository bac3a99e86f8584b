# Settings, records, helper, sink and the request bridge against the stand-ins.
kdw_library(kdw_app_engine_fixture STATIC
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_fixture.cpp
  LIBS kdw_app_engine kdw_faxroot_layout kdw_cloud_store kdw_test_support GTest::gtest)
kdw_built_files(kdw_app_engine_fixture PRIVATE KDW_CLOUD_COMPONENT kdw_cloud_component)
kdw_test(test_app_engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sink_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/journal_test.cpp
  LIBS kdw_app_engine_fixture kdw_app_engine kdw_cloud_store Threads::Threads)
add_dependencies(test_app_engine kdw_cloud_component)
