# The "処理中" progress window.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KDW_PROGRESS_X11 REQUIRED IMPORTED_TARGET x11)
kdw_test(test_dialogs_progress
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exec_check_item_dlg_test.cpp
  LIBS kdw_dialogs kdw_resources kdw_resources_uitest kdw_ui_test_main PkgConfig::KDW_PROGRESS_X11
  WINDOW NO_MAIN)
