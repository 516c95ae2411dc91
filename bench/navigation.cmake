# bench_navigation: find references over a 1,000-routine environment beside
# the plain Search in Files of the label over the same routines, in the same
# run against a private GT.M server.
add_executable(bench_navigation ${CMAKE_CURRENT_SOURCE_DIR}/bench_navigation.cpp)
target_link_libraries(bench_navigation PRIVATE osknavigation osktestsupport benchmark::benchmark)
target_include_directories(bench_navigation PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
