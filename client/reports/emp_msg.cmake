# Staff messages: the list, the editor and their rules.
add_library(varnel_emp_msg_core STATIC ${CMAKE_CURRENT_LIST_DIR}/emp_msg_page.cpp)
target_include_directories(varnel_emp_msg_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnel_emp_msg_core PUBLIC varnel_client varnel_protocol varnel_platform)

if(VARNEL_GUI)
  add_library(varnel_emp_msg_forms STATIC
    ${CMAKE_CURRENT_LIST_DIR}/emp_msg_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/emp_msg_list_form.cpp
  )
  # The main window opens the list, which reads the program-wide state the main
  # window keeps: the two libraries need each other.
  target_link_libraries(varnel_emp_msg_forms PUBLIC varnel_emp_msg_core varnel_client_reports varnel_client_forms)
endif()
