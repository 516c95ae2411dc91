# fuzz_highlighter: random bytes through the M tokenizer and the terminal
# rendering over a colour scheme (plain C++, no Qt).
add_executable(fuzz_highlighter
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_highlighter.cpp
  ${CMAKE_SOURCE_DIR}/highlighter/gtmtokenizer.cpp
  ${CMAKE_SOURCE_DIR}/highlighter/colourscheme.cpp
  ${CMAKE_SOURCE_DIR}/highlighter/terminalcolours.cpp)
target_include_directories(fuzz_highlighter PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(fuzz_highlighter PRIVATE
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(fuzz_highlighter PRIVATE -fsanitize=fuzzer,address,undefined)
set_target_properties(fuzz_highlighter PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
