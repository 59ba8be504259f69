# The broken-assets table runs the real demo on damaged copies of its
# assets. The song is read from a compiled-in path, so the song cases run
# demo_songtest: the same entry point and modules, with the song path
# "zore3.wav" relative to the folder it is started from, so that each case
# has a song of its own and the cases can run side by side.
add_executable(demo_songtest ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(demo_songtest PRIVATE demo_core)
target_compile_definitions(demo_songtest PRIVATE DEMO_SONG_PATH="zore3.wav")
add_dependencies(broken_assets_test demo_songtest adpcm-decode)
target_compile_definitions(broken_assets_test PRIVATE
  DEMO_SONGTEST_BINARY="$<TARGET_FILE:demo_songtest>"
  ADPCM_DECODE_TOOL="$<TARGET_FILE:adpcm-decode>"
  FUZZ_REGRESSIONS_DIR="${PROJECT_SOURCE_DIR}/fuzz/regressions")
