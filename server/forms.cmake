# The server window's forms: its dialogs, the settings dialog and the backup
# and restore form, on the form layer.
if(VARNEL_GUI)
  add_library(varnel_server_forms STATIC
    ${CMAKE_CURRENT_LIST_DIR}/server_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restore_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/database_replacement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folder_select_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midnight_job.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_form.cpp
  )
  target_include_directories(varnel_server_forms PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(varnel_server_forms PUBLIC
    varnel_forms varnel_server_startup varnel_server_operations varnel_records varnel_engine varnel_platform)

  # The server program with its window; run offscreen it serves unattended.
  add_executable(VarnelServer ${CMAKE_CURRENT_LIST_DIR}/server_window_main.cpp)
  target_link_libraries(VarnelServer PRIVATE varnel_server_forms)
endif()
