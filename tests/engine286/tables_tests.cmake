# Tests of tables, indices and records.
varnel_test(engine_tables_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/datetime_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/array_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/class_test.cpp
  LIBS varnel_engine)
varnel_test(engine_index_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/hash_index_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ttree_test.cpp
  LIBS varnel_engine)
varnel_test(engine_record_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/record_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
varnel_test(engine_schema_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/schema_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
varnel_test(engine_damage_check_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/damage_check_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
varnel_test(engine_table_model_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/table_model_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
varnel_test(engine_group_commit_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/group_commit_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
varnel_test(engine_commit_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/commit_readers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dropped_batch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unwritable_file_test.cpp
  LIBS varnel_engine varnel_engine_test_support)
