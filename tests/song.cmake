# The song tests decode with the coder's own model, regenerate the song in
# process, and compare with ffmpeg through the demo's adpcm-decode tool.
target_link_libraries(song_test PRIVATE songgen_lib)
if(TARGET adpcm-decode)
  add_dependencies(song_test adpcm-decode)
  target_compile_definitions(song_test PRIVATE ADPCM_DECODE_TOOL="$<TARGET_FILE:adpcm-decode>")
endif()
