# bench_compilesearch: Search in Files over all routines of a 1,000-routine
# environment (the batched reading, and one request per routine) beside the
# same search done natively on the server with grep, in the same run against
# a private GT.M server.
if(TARGET oskroutinecore AND TARGET osktestsupport)
  add_executable(bench_compilesearch ${CMAKE_CURRENT_SOURCE_DIR}/bench_compilesearch.cpp)
  target_link_libraries(bench_compilesearch PRIVATE oskroutinecore osktestsupport osksession benchmark::benchmark)
  target_include_directories(bench_compilesearch PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
endif()
