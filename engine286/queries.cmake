# Queries: the builder, the compiler, the interpreter and the sorting of
# selections.
target_sources(varnel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/compiler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evaluation_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sort.cpp
)
