# bench_globaleditor: the global tree over a node with 10,000 children: the
# whole level through Fetch Next and the first batch, each pass interleaved
# with the same $ORDER walk done on the server in one request, against a
# private GT.M server; prints medians, ratios and the load average. Then the
# scaling to 200,000 children (1,000,000 with OSK_BENCH_MILLION=1) with a view,
# against zwrite of the global, with the client's heap per row.
add_executable(bench_globaleditor ${CMAKE_CURRENT_SOURCE_DIR}/bench_globaleditor.cpp)
target_link_libraries(bench_globaleditor PRIVATE oskglobaltree osktestsupport osksession benchmark::benchmark Qt6::Widgets)
target_include_directories(bench_globaleditor PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
