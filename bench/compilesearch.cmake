# bench_compilesearch: Search in Files over 1,000 and 5,000 routines (plain
# text with the server's pre-filter, and as a regular expression) beside grep
# -n of the same files (also as the first search of a new session), and the
# routine list beside one SILENT^%RSEL run, each
# pair timed in turns against a private GT.M server.
add_executable(bench_compilesearch ${CMAKE_CURRENT_SOURCE_DIR}/bench_compilesearch.cpp ${CMAKE_CURRENT_SOURCE_DIR}/interleave.h)
target_link_libraries(bench_compilesearch PRIVATE oskroutinecore osktestsupport osksession benchmark::benchmark)
target_include_directories(bench_compilesearch PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
