# fuzz_messageframer: random server bytes through the protocol reader, fed in
# splits the first byte chooses, checked against one feed of the whole stream.
add_executable(fuzz_messageframer
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_messageframer.cpp
  ${CMAKE_SOURCE_DIR}/session/messageframer.cpp)
target_include_directories(fuzz_messageframer PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(fuzz_messageframer PRIVATE Qt6::Core)
target_compile_options(fuzz_messageframer PRIVATE
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
target_link_options(fuzz_messageframer PRIVATE -fsanitize=fuzzer,address,undefined)
set_target_properties(fuzz_messageframer PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
