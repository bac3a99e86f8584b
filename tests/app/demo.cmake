# scripts/demo headless, as a first start with its wizard and with an account
# stored, and ended as users end it: window shown, engine running, the printed
# commands those of the README, everything it started ended.
if(KDW_TESTS AND NOT KDW_FUZZ)
  add_test(NAME demo_runs_headless COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(demo_runs_headless PROPERTIES LABELS window TIMEOUT 600)
endif()

# scripts/demo's build interrupted, on a small project of its own. It runs no
# code of ours, so once, in the normal build.
if(KDW_TESTS AND NOT KDW_FUZZ AND NOT KDW_SANITIZE AND NOT KDW_TSAN)
  add_test(NAME demo_build_survives_interrupts COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_build_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(demo_build_survives_interrupts PROPERTIES LABELS headless TIMEOUT 600)
endif()

# The Release build's compiler warnings from inside the standard library are
# silenced for those lines only.
if(KDW_TESTS AND NOT KDW_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_test(NAME release_build_quiet_in_system_headers
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/system_headers_test.sh ${CMAKE_CXX_COMPILER} ${KDW_SYSTEM_HEADER_PRELUDE})
  set_tests_properties(release_build_quiet_in_system_headers PROPERTIES LABELS headless TIMEOUT 120)
endif()
