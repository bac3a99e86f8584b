# The settings wizard in the program's own main window, against the cloud stand-in.
kdw_test(test_app_wizard
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/wizard_test.cpp
  LIBS kdw_app kdw_resources kdw_resources_uitest kdw_app_engine_fixture PkgConfig::KDW_X11
  WINDOW NO_MAIN)
add_dependencies(test_app_wizard kdw_cloud_component)
