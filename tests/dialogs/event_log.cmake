# The event log viewer: alone on a laid-out root, and opened by the main window
# (that process on an X display of its own, as the main window's tests).
kdw_test(test_dialogs_event_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_log_test.cpp
  LIBS kdw_dialogs kdw_app_engine_fixture kdw_resources kdw_resources_uitest kdw_ui_test_main
  WINDOW NO_MAIN)
add_dependencies(test_dialogs_event_log kdw_cloud_component)

find_package(PkgConfig REQUIRED)
pkg_check_modules(KDW_EVENT_LOG_X11 REQUIRED IMPORTED_TARGET x11)
kdw_test(test_dialogs_event_log_frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_log_frame_test.cpp
          ${KDW_ROOT_DIR}/tests/app/main_window_fixture.cpp ${KDW_ROOT_DIR}/tests/app/desktop.cpp
          ${KDW_ROOT_DIR}/tests/app/window_test_main.cpp
  LIBS kdw_app kdw_resources kdw_resources_uitest kdw_app_engine_fixture PkgConfig::KDW_EVENT_LOG_X11
  WINDOW NO_MAIN)
add_dependencies(test_dialogs_event_log_frame kdw_cloud_component)
