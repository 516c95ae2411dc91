# bench_locks: the client CPU of one refresh of an open Locks window (50
# locks held by a job, against a private GT.M server) beside the request
# alone; goal: at most 2 ms of client CPU a refresh.
add_executable(bench_locks ${CMAKE_CURRENT_SOURCE_DIR}/bench_locks.cpp)
target_link_libraries(bench_locks PRIVATE oskjobsui osktestsupport osksession Qt6::Widgets benchmark::benchmark)
target_include_directories(bench_locks PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
