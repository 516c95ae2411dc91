# bench_globaleditor: the global tree over a node with 10,000 children: the
# first level and the walk through all of it, beside the one-value-at-a-time form of
# four requests a row and the same $ORDER walk done on the server in one
# request, measured in the same run against a private GT.M server.
if(TARGET oskglobaltree AND TARGET osktestsupport)
  add_executable(bench_globaleditor ${CMAKE_CURRENT_SOURCE_DIR}/bench_globaleditor.cpp)
  target_link_libraries(bench_globaleditor PRIVATE oskglobaltree osktestsupport osksession benchmark::benchmark)
  target_include_directories(bench_globaleditor PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
endif()
