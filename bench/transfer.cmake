# bench_transfer: export and import of a 100,000-node global through the
# session (batched, and one node per batch), beside GT.M's mupip extract and
# mupip load of the same global, measured in the same run against a private
# GT.M server.
if(TARGET osktransfer AND TARGET osktestsupport)
  add_executable(bench_transfer ${CMAKE_CURRENT_SOURCE_DIR}/bench_transfer.cpp)
  target_link_libraries(bench_transfer PRIVATE osktransfer osktestsupport osksession benchmark::benchmark)
  target_include_directories(bench_transfer PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
endif()
