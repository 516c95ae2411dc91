# bench_routinedocs: osk get, the editor's read and put at 1,000, 10,000 and
# 100,000 lines beside cat and cp of the same file, and opening a 10,000-line
# routine into an editor window beside cat, each pair timed in turns against a
# private GT.M server; where the time goes, and get and put again through a
# relay with a 128 KiB buffer.
add_executable(bench_routinedocs ${CMAKE_CURRENT_SOURCE_DIR}/bench_routinedocs.cpp ${CMAKE_CURRENT_SOURCE_DIR}/interleave.h)
target_link_libraries(bench_routinedocs PRIVATE oskroutineeditor oskmarks osktestsupport Qt6::Network benchmark::benchmark)
target_include_directories(bench_routinedocs PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
