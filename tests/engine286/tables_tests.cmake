# Tests of tables, indices and records.
varnel_test(engine_tables_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/datetime_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/array_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/class_test.cpp
  LIBS varnel_engine)
