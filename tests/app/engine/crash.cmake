# Crash safety: the sync cycle in a child process, killed at named points and
# at random moments, and started from every state a power loss can leave.
kdw_executable(kdw_cycle_child
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cycle_child.cpp
  LIBS kdw_app_engine kdw_platform_win Threads::Threads
  OUTPUT_NAME kdw-cycle-child)
kdw_test(test_app_crash NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_test.cpp ${CMAKE_CURRENT_LIST_DIR}/power_loss_test.cpp
  LIBS kdw_app_road_fixture kdw_app_engine_fixture kdw_app_engine kdw_cloud_store Threads::Threads)
if(TARGET test_app_crash)
  add_dependencies(test_app_crash kdw_cycle_child kdw_cloud_component KDWFAX32 kdw_cloud_client)
  kdw_built_files(test_app_crash PRIVATE KDW_CYCLE_CHILD kdw_cycle_child)
  # The sanitizer builds run fewer kills (the normal build runs them all): under
  # the thread sanitizer, three tests to a core, the full run passed its time-out.
  target_compile_definitions(test_app_crash PRIVATE $<$<OR:$<BOOL:${KDW_SANITIZE}>,$<BOOL:${KDW_TSAN}>>:KDW_CRASH_LIGHT>)
endif()
