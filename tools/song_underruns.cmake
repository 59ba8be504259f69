# song-underruns: plays the song through the song player and the audio
# output, and reports the renderer's under-runs (see tools/underrun-report
# for the run under load).
add_executable(song-underruns ${CMAKE_CURRENT_LIST_DIR}/song_underruns.cpp)
target_link_libraries(song-underruns PRIVATE demo_core tool_common)
target_compile_definitions(song-underruns PRIVATE DEMO_SONG_PATH="${DEMO_SONG_PATH}")
set_target_properties(song-underruns PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(song-underruns demo_generated_assets)
