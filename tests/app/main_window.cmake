# The main window, form view, tray icon and controls, each test process on an
# X display of its own with the tray host trayer when a test starts it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KDW_X11 REQUIRED IMPORTED_TARGET x11)
kdw_test(test_app_main_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/form_view_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/edit_ex_test.cpp ${CMAKE_CURRENT_LIST_DIR}/screenshots_test.cpp
  LIBS kdw_app kdw_resources kdw_resources_uitest kdw_app_engine_fixture PkgConfig::KDW_X11
  WINDOW NO_MAIN)
add_dependencies(test_app_main_window kdw_cloud_component)
