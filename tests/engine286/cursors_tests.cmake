# Tests of cursors, positioned cursors and selection.
varnel_test(engine_cursor_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cursor_walk_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_oid_check_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_position_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/oid_table_map_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
varnel_test(engine_select_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cursor_select_test.cpp ${CMAKE_CURRENT_LIST_DIR}/evaluation_budget_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
