# bench_server: Evaluate round trips through the session client against the
# real GT.M server, beside a raw loopback round trip and a bare request
# through socat to a trivial M loop, measured in the same run.
add_executable(bench_server ${CMAKE_CURRENT_SOURCE_DIR}/bench_server.cpp)
target_link_libraries(bench_server PRIVATE osktestsupport osksession benchmark::benchmark)
target_include_directories(bench_server PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
