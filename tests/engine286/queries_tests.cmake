# Tests of the query builder, compiler, interpreter and sorting.

# The engine lists the query sources through engine286/queries.cmake; should
# the engine's own list not include it yet, add them here so the tests link.
get_target_property(_varnel_engine_sources varnel_engine SOURCES)
list(FILTER _varnel_engine_sources INCLUDE REGEX "compiler\\.cpp$")
if(NOT _varnel_engine_sources)
  include(${CMAKE_SOURCE_DIR}/engine286/queries.cmake)
endif()

varnel_test(engine_query_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/query_builder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query_compiler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query_fields_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query_interpreter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query_property_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/query_sort_test.cpp
  LIBS varnel_engine)
