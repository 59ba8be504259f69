# capture: the demo rendered offline, beside the demo at the build root.
add_executable(capture ${CMAKE_CURRENT_SOURCE_DIR}/capture/capture.cpp)
target_link_libraries(capture PRIVATE demo_core tool_common)
target_compile_definitions(capture PRIVATE DEMO_SONG_PATH="${DEMO_SONG_PATH}")
set_target_properties(capture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
