# The print preview every list, editor and report prints through, and the
# report forms' workbook writer.
if(VARNEL_GUI)
  add_library(varnel_client_reports STATIC
    ${CMAKE_CURRENT_LIST_DIR}/grid_export.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_preview_controls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_preview_export.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_preview_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tarvo_excel.cpp
  )
  target_link_libraries(varnel_client_reports PUBLIC varnel_forms varnel_print varnel_export)
endif()
