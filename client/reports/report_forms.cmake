# The report forms' core: reply readers, grid rules and dates, without Qt.
add_library(varnel_report_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/report_dates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_reply_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_table.cpp
)
target_include_directories(varnel_report_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnel_report_core PUBLIC varnel_protocol varnel_platform ZLIB::ZLIB)

if(VARNEL_GUI)
  # The report forms on the form layer.
  add_library(varnel_report_forms STATIC
    ${CMAKE_CURRENT_LIST_DIR}/branch_report_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detail_report_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/product_move_report_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_form_base.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_output.cpp
    ${CMAKE_CURRENT_LIST_DIR}/summary_report_form.cpp
  )
  # The main window and the settings menu open these forms, which read the
  # program-wide state the main window keeps: the two libraries need each other.
  target_link_libraries(varnel_report_forms PUBLIC varnel_report_core varnel_client_reports varnel_client_forms)
endif()
