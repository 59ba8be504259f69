# The decoder tests compare our PCM with ffmpeg's through the adpcm-decode
# tool.
add_dependencies(adpcm_test adpcm-decode)
target_compile_definitions(adpcm_test PRIVATE ADPCM_DECODE_TOOL="$<TARGET_FILE:adpcm-decode>")
