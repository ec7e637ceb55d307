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

# The build settings' checks, each case a fresh configure of a tiny project
# that uses the same module: a good value configures, a bad one stops with its
# message.
set(build_settings_cases
  # name | expected message ("" = configures) | -D arguments, split by ^
  "passcode_0042||-DPENMOOR_RESET_PASSCODE=0042"
  "defaults||"
  "all_set||-DPENMOOR_SUPPORT_ADDRESS=help@penmoor.example.org^-DPENMOOR_HELP_URL=https://penmoor.example.org/help?from=app#top^-DPENMOOR_TERMS_URL=http://example.org:8080/terms"
  "passcode_letters|PENMOOR_RESET_PASSCODE must be four decimal digits|-DPENMOOR_RESET_PASSCODE=abc1"
  "passcode_five_digits|PENMOOR_RESET_PASSCODE must be four decimal digits|-DPENMOOR_RESET_PASSCODE=12345"
  "passcode_empty|PENMOOR_RESET_PASSCODE must be four decimal digits|-DPENMOOR_RESET_PASSCODE="
  "address_ftp|PENMOOR_DOWNLOAD_URL must be an http or https address|-DPENMOOR_DOWNLOAD_URL=ftp://example.org/penmoor"
  "address_no_host|PENMOOR_PRIVACY_URL must be an http or https address|-DPENMOOR_PRIVACY_URL=https:///privacy"
  "address_javascript|PENMOOR_HELP_URL must be an http or https address|-DPENMOOR_HELP_URL=javascript:alert(1)"
  "address_space|PENMOOR_WEBSITE_URL must be an http or https address|-DPENMOOR_WEBSITE_URL=https://example.org/a b"
  "support_two|PENMOOR_SUPPORT_ADDRESS must be one e-mail address|-DPENMOOR_SUPPORT_ADDRESS=a@example.org,b@example.org"
  "support_named|PENMOOR_SUPPORT_ADDRESS must be one e-mail address|-DPENMOOR_SUPPORT_ADDRESS=Help <help@example.org>"
  "support_no_domain|PENMOOR_SUPPORT_ADDRESS must be one e-mail address|-DPENMOOR_SUPPORT_ADDRESS=help")
foreach(case IN LISTS build_settings_cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 expected)
  list(GET parts 2 arguments)
  string(REPLACE "^" ";" arguments "${arguments}")
  add_test(NAME build_settings_configure_${name}
    COMMAND ${CMAKE_COMMAND} --fresh
      -S ${CMAKE_CURRENT_LIST_DIR}/data/build-settings-project
      -B ${CMAKE_CURRENT_BINARY_DIR}/build-settings/${name}
      -DPENMOOR_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${arguments})
  if(expected)
    set_tests_properties(build_settings_configure_${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${expected}" LABELS core)
  else()
    set_tests_properties(build_settings_configure_${name} PROPERTIES
      FAIL_REGULAR_EXPRESSION "CMake Error" LABELS core)
  endif()
endforeach()
