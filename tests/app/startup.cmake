# The application object: start-up gates, the command line, a second instance,
# the About box, help and the end on CRVNOTI_EXIT; the program itself as a
# second process.
kdw_test(test_app_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  LIBS kdw_app kdw_resources kdw_app_engine_fixture kdw_ui_test_main
  WINDOW NO_MAIN)
add_dependencies(test_app_startup kdw_crv kdw_cloud_component)
kdw_built_files(test_app_startup PRIVATE KDW_CRV_PROGRAM kdw_crv)
