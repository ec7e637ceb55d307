# libFuzzer target for the ZIP extractor; only in a clang build with -DPENMOOR_FUZZ=ON.
# The extractor is compiled into it so that it carries the coverage
# instrumentation the fuzzer steers by. Run it on a scratch copy of the seeds:
#   fuzz_zip_extractor -dict=tests/platform/fuzz/zip.dict -max_len=65536 WORKDIR tests/platform/data/zip-corpus
# and add any input it fails on to tests/platform/data/zip-corpus, which ctest replays.
if(PENMOOR_FUZZ)
  add_executable(fuzz_zip_extractor ${CMAKE_CURRENT_LIST_DIR}/fuzz/ZipExtractorFuzzer.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/ZipExtractor.cpp ${CMAKE_SOURCE_DIR}/src/platform/PlatformLog.cpp)
  target_include_directories(fuzz_zip_extractor PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fuzz_zip_extractor PRIVATE Qt6::Core PkgConfig::MINIZIP ZLIB::ZLIB ICU::uc)
  target_compile_options(fuzz_zip_extractor PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_zip_extractor PRIVATE -fsanitize=fuzzer,address,undefined)
endif()

# The child process of the keyring exit test: ends its application while a
# background job waits on a keyring that never answers.
penmoor_add_test_child(platform_keyring_exit_child test_platform PENMOOR_KEYRING_EXIT_CHILD
  ${CMAKE_CURRENT_LIST_DIR}/helpers/KeyringExitChild.cpp penmoor_platform)

# The child process of the GDBus type test: two threads register the GDBus
# connection type at once, one inside a class's initialisation.
penmoor_add_test_child(platform_gdbus_type_race_child test_platform PENMOOR_GDBUS_TYPE_RACE_CHILD
  ${CMAKE_CURRENT_LIST_DIR}/helpers/GDBusTypeRaceChild.cpp penmoor_platform PkgConfig::GIO)
