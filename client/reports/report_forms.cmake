# The report forms' core: reply readers, grid rules and dates, without Qt.
add_library(varnel_report_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/report_dates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_reply_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_table.cpp
)
target_include_directories(varnel_report_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnel_report_core PUBLIC varnel_engine varnel_platform ZLIB::ZLIB)

