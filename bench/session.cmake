# bench_session: Evaluate round trips through the session client against a
# fast echo server on loopback, beside raw socket round trips of the same
# byte sizes to the same server, measured in the same run.
add_executable(bench_session ${CMAKE_CURRENT_SOURCE_DIR}/bench_session.cpp)
target_link_libraries(bench_session PRIVATE osksession benchmark::benchmark)
target_include_directories(bench_session PRIVATE ${CMAKE_SOURCE_DIR})
