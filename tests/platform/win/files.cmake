# Files, directory search, atomic writes and settings files. The test binary is
# also its own second process (see files_main.cpp), so share modes and settings
# writes are tried across processes too.
kdw_test(test_platform_win_files
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/files_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_child.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_search_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS kdw_platform_win
  NO_MAIN)

# Settings-file text as it may be found on disk (edited by hand, damaged), in memory.
kdw_fuzzer(fuzz_profile
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_fuzz.cpp
  LIBS kdw_platform_win kdw_cloud_store)
