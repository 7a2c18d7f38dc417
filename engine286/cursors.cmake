# Cursors: selections, typed and positioned cursors, and the map of which
# table each record belongs to.
target_sources(varnel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oid_table_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tarvo_cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/select_query.cpp
)
