# The hand-over marks' file on its own.
kdw_test(test_app_hand_overs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hand_overs_test.cpp
  LIBS kdw_app_engine)
