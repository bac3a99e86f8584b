# The dialogs' logic without windows: result tables, input checks, the progress
# dialogs' job blocks, the lent references and request tokens, the terms file.
kdw_test(test_dialogs_logic
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/results_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terms_test.cpp
  LIBS kdw_dialogs_logic kdw_app_engine_fixture kdw_app_engine kdw_cloud_store Threads::Threads)
add_dependencies(test_dialogs_logic kdw_cloud_component)
