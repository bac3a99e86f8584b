# The main road in the program's own window: its tick, the real fax engine and
# the synchronizer stand-in (the road test that CI runs).
kdw_test(test_app_road
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/road_test.cpp
  LIBS kdw_app kdw_resources kdw_resources_uitest kdw_app_road_fixture kdw_app_engine_fixture PkgConfig::KDW_X11
  WINDOW NO_MAIN)
if(TARGET test_app_road)
  add_dependencies(test_app_road kdw_cloud_component KDWFAX32 kdw_cloud_client)
endif()
