kdw_test(test_platform_win_registry
  SOURCES registry_test.cpp
  LIBS kdw_platform_win)

# Hive files as they may be found on disk (edited by hand, damaged).
kdw_fuzzer(fuzz_registry_hive
  SOURCES registry_fuzz.cpp
  LIBS kdw_platform_win)
