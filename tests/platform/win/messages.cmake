# Message targets, queues, timers, named objects, threads and processes.
if(KDW_TESTS AND NOT KDW_FUZZ)
  # The second process of the tests that cross processes.
  kdw_executable(test_messages_helper
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_helper.cpp
    LIBS kdw_platform_win)
  kdw_test(test_platform_win_messages
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/messages_cross_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/sync_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    LIBS kdw_platform_win)
  kdw_built_files(test_platform_win_messages PRIVATE KDW_MESSAGES_HELPER test_messages_helper)
  add_dependencies(test_platform_win_messages test_messages_helper)
endif()
