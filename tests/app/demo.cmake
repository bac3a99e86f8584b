# scripts/demo headless for a few seconds, as a first start with its wizard and with an
# account stored: window shown, engine running, clean stop.
if(KDW_TESTS AND NOT KDW_FUZZ)
  add_test(NAME demo_runs_headless COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_runs_headless PROPERTIES LABELS window TIMEOUT 180)
endif()
