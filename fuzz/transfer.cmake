# fuzz_transfer_routine, fuzz_transfer_global, fuzz_transfer_zwr: random
# bytes through the routine, global and ZWR file readers (Qt Core only).
foreach(_t routine global zwr)
  add_executable(fuzz_transfer_${_t}
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_transfer_${_t}.cpp
    ${CMAKE_SOURCE_DIR}/transfer/core/linereader.cpp
    ${CMAKE_SOURCE_DIR}/transfer/core/routinefile.cpp
    ${CMAKE_SOURCE_DIR}/transfer/core/globalfile.cpp
    ${CMAKE_SOURCE_DIR}/transfer/core/zwrfile.cpp)
  target_include_directories(fuzz_transfer_${_t} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_transfer_${_t} PRIVATE Qt6::Core)
  target_compile_options(fuzz_transfer_${_t} PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_transfer_${_t} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_transfer_${_t} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endforeach()
