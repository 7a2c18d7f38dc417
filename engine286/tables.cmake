# Tables, indices and records: descriptors, dates, hash and T-tree indices,
# record packing and the stored schema.
target_sources(varnel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datetime_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hash_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ttree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_space.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpack_plan.cpp
)
