# The account and device dialogs under Xvfb against the synchronizer stand-in.
kdw_library(kdw_dialogs_test_fixture STATIC
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_fixture.cpp
  LIBS kdw_dialogs kdw_app_engine_fixture kdw_platform_ui GTest::gtest)
kdw_test(test_dialogs_windows
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/progress_dlgs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unexpected_dlg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/login_dlg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/change_group_dlg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/regist_group_dlg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/entry_license_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/templates_test.cpp
  LIBS kdw_dialogs_test_fixture kdw_dialogs kdw_resources kdw_resources_uitest kdw_cloud_store kdw_ui_test_main
  WINDOW NO_MAIN)
add_dependencies(test_dialogs_windows kdw_cloud_component)
