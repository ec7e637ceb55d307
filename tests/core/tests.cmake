# libFuzzer target for the RTF reader; only in a clang build with -DPENMOOR_FUZZ=ON.
# The rich-text sources are compiled into it so that they carry the coverage
# instrumentation the fuzzer steers by. Run it on a scratch copy of the seeds:
#   fuzz_rtf_reader -dict=tests/core/fuzz/rtf.dict -max_len=65536 WORKDIR tests/core/data/rtf-corpus
# and add any input it fails on to tests/core/data/rtf-corpus, which ctest replays.
if(PENMOOR_FUZZ)
  file(GLOB fuzz_richtext_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/richtext/*.cpp)
  add_executable(fuzz_rtf_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz/RtfReaderFuzzer.cpp ${fuzz_richtext_sources})
  target_include_directories(fuzz_rtf_reader PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fuzz_rtf_reader PRIVATE Qt6::Core Qt6::Gui ICU::uc ICU::i18n)
  target_compile_options(fuzz_rtf_reader PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_rtf_reader PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
