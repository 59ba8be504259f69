# adpcm-decode: the song decoder as a command-line tool (whole file to raw
# s16le stereo), used to check the decoder against other decoders.
add_executable(adpcm-decode ${CMAKE_CURRENT_LIST_DIR}/adpcm_decode.cpp)
target_link_libraries(adpcm-decode PRIVATE demo_core)
set_target_properties(adpcm-decode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
