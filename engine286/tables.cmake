# Tables, indices and records: descriptors, dates, hash and T-tree indices,
# record packing and the stored schema.
target_sources(varnel_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datetime.cpp
)
