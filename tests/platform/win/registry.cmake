kdw_test(test_platform_win_registry
  SOURCES registry_test.cpp
  LIBS kdw_platform_win)
