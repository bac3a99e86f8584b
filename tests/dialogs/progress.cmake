# The "処理中" progress window.
kdw_test(test_dialogs_progress
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exec_check_item_dlg_test.cpp
  LIBS kdw_dialogs kdw_resources kdw_resources_uitest kdw_ui_test_main
  WINDOW NO_MAIN)
