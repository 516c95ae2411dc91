# bench_transfer: global export and import through the session (the four
# item layouts and ZWR) beside mupip extract and mupip load of the same
# global, at 10,000, 100,000 and 1,000,000 nodes, against a private GT.M server.
add_executable(bench_transfer ${CMAKE_CURRENT_SOURCE_DIR}/bench_transfer.cpp)
target_link_libraries(bench_transfer PRIVATE osktransfer osktestsupport osksession benchmark::benchmark)
target_include_directories(bench_transfer PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
