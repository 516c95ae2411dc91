# bench_startup: the routine editor from OK in the connection chooser to a
# filled routine list of 5,000 names, beside `osk routines '*'` on the same
# private GT.M server, in turns.
add_executable(bench_startup ${CMAKE_CURRENT_SOURCE_DIR}/bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE oskroutineeditor osktestsupport benchmark::benchmark)
target_include_directories(bench_startup PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_startup PRIVATE OSK_PROGRAM="$<TARGET_FILE:osk>")
add_dependencies(bench_startup osk)
