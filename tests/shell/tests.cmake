# The shell's tests start the real program (second starts, signals), and hold
# the companion to what the man page tells its authors.
if(TARGET test_shell AND TARGET penmoor)
  add_dependencies(test_shell penmoor)
  target_compile_definitions(test_shell PRIVATE PENMOOR_EXECUTABLE="$<TARGET_FILE:penmoor>"
    PENMOOR_MAN_PAGE_SOURCE="${PROJECT_SOURCE_DIR}/src/resources/penmoor.1.in")
endif()
# A watch companion of its own: talks to the watch socket the way a real one would.
add_executable(watch_companion_client ${CMAKE_CURRENT_LIST_DIR}/companion/WatchCompanionClient.cpp)
target_link_libraries(watch_companion_client PRIVATE Qt6::Core Qt6::Network)
target_compile_definitions(watch_companion_client PRIVATE PENMOOR_COMPANION_BUILD="${PENMOOR_BUILD}")
foreach(target test_shell test_app)
  if(TARGET ${target})
    add_dependencies(${target} watch_companion_client)
    target_compile_definitions(${target} PRIVATE
      PENMOOR_WATCH_COMPANION_CLIENT="$<TARGET_FILE:watch_companion_client>"
      PENMOOR_COMPANION_BUILD="${PENMOOR_BUILD}")
  endif()
endforeach()

# libFuzzer target for the watch companion's frames; only in a clang build with
# -DPENMOOR_FUZZ=ON. It links the shell's libraries: configure that build with
# -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined so they carry the
# coverage the fuzzer steers by. Run it on a scratch copy of the seeds:
#   fuzz_watch_frame -max_len=65536 WORKDIR tests/shell/data/watch-frames
# and add any input it fails on to tests/shell/data/watch-frames, which ctest replays.
if(PENMOOR_FUZZ)
  add_executable(fuzz_watch_frame ${CMAKE_CURRENT_LIST_DIR}/fuzz/WatchFrameFuzzer.cpp)
  target_include_directories(fuzz_watch_frame PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fuzz_watch_frame PRIVATE penmoor_shell)
  target_compile_options(fuzz_watch_frame PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_watch_frame PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
