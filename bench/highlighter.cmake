# bench_highlighter: the M tokenizer alone, and whole-document styling through
# the QScintilla adapter beside QScintilla's own C++ lexer, on the routines of
# the GT.M distribution.
add_executable(bench_highlighter ${CMAKE_CURRENT_SOURCE_DIR}/bench_highlighter.cpp)
target_link_libraries(bench_highlighter PRIVATE oskhighlighter benchmark::benchmark)
target_include_directories(bench_highlighter PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(bench_highlighter PRIVATE OSK_GTM_DIST_DIR="/usr/lib/x86_64-linux-gnu/fis-gtm")
