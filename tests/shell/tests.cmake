# The shell's tests start the real program (second starts, signals).
if(TARGET test_shell AND TARGET penmoor)
  add_dependencies(test_shell penmoor)
  target_compile_definitions(test_shell PRIVATE PENMOOR_EXECUTABLE="$<TARGET_FILE:penmoor>")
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
