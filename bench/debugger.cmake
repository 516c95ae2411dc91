# bench_debugger: 1,000 steps through a loop under the debugger beside the
# debug connection's request round trip, against the real GT.M server.
add_executable(bench_debugger ${CMAKE_CURRENT_SOURCE_DIR}/bench_debugger.cpp)
target_link_libraries(bench_debugger PRIVATE osktestsupport oskdebugger benchmark::benchmark)
target_include_directories(bench_debugger PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_debugger PRIVATE OSK_DEBUG_FIXTURES="${CMAKE_SOURCE_DIR}/tests/debugger/fixtures")
