# Tests of the server window's forms, offscreen (varnel_qt_test comes from
# tests/platform/forms).
if(VARNEL_GUI)
  varnel_qt_test(server_dialogs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_dialogs_test.cpp
                 LIBS varnel_server_forms)
  varnel_qt_test(settings_form_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_form_test.cpp
                 LIBS varnel_server_forms)
  varnel_qt_test(backup_form_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_form_test.cpp
                 LIBS varnel_server_forms varnel_engine_test_support)
  varnel_qt_test(folder_select_form_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_select_form_test.cpp
                 LIBS varnel_server_forms)
  varnel_qt_test(midnight_job_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/midnight_job_test.cpp
                 LIBS varnel_server_forms)
  varnel_qt_test(server_form_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_form_test.cpp
                 LIBS varnel_server_forms)
  # Real clients, with the end-to-end tests' client code.
  varnel_qt_test(server_clients_form_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_clients_form_test.cpp
                 LIBS varnel_server_forms varnel_end_to_end_support)
  target_include_directories(server_clients_form_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/end_to_end)
  varnel_test(server_window_program_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_window_program_test.cpp
              LIBS varnel_server_operations varnel_end_to_end_support)
  target_include_directories(server_window_program_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/end_to_end)
  target_compile_definitions(server_window_program_test PRIVATE
                             VARNEL_SERVER_WINDOW="$<TARGET_FILE:VarnelServer>"
                             VARNEL_FAILING_FDATASYNC="$<TARGET_FILE:varnel_failing_fdatasync>"
                             DISPLAY_LEAK_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/display_leaks.supp")
  add_dependencies(server_window_program_test VarnelServer varnel_failing_fdatasync)
endif()
