# bench_routinedocs: opening and saving a 10,000-line routine against a
# private GT.M server, beside a native zsystem "cat" of the same file and the
# request floor (an empty Evaluate), measured in the same run.
if(TARGET oskroutineeditor AND TARGET oskmarks AND TARGET osktestsupport)
  add_executable(bench_routinedocs ${CMAKE_CURRENT_SOURCE_DIR}/bench_routinedocs.cpp)
  target_link_libraries(bench_routinedocs PRIVATE oskroutineeditor oskmarks osktestsupport benchmark::benchmark)
  target_include_directories(bench_routinedocs PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
endif()
