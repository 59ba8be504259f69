# The soundtrack: songgen synthesises the song and encodes it with our own
# MS-ADPCM coder (tools/common) into ${DEMO_ASSETS_DIR}/zore3.wav.
set(SONGGEN_DIR ${CMAKE_CURRENT_LIST_DIR}/songgen)

add_library(songgen_lib STATIC
  ${SONGGEN_DIR}/synth.cpp
  ${SONGGEN_DIR}/instruments.cpp
  ${SONGGEN_DIR}/arrangement.cpp)
target_include_directories(songgen_lib PUBLIC ${SONGGEN_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(songgen_lib PUBLIC tool_common)
# Optimised even in debug and sanitizer builds, since it runs in every build;
# no fused multiply-add, so every host computes the very same song.
target_compile_options(songgen_lib PRIVATE -O2 -ffp-contract=off)

# The tools run on the build machine: a cross build takes them from
# DEMO_HOST_TOOLS_DIR (the song tests still link songgen_lib).
if(NOT DEMO_HOST_TOOLS_DIR)
  add_executable(songgen ${SONGGEN_DIR}/main.cpp)
  target_link_libraries(songgen PRIVATE songgen_lib)

  # Signal-to-noise ratio of a decoded song against its PCM (see
  # songgen/snr-table.sh).
  add_executable(song-snr ${SONGGEN_DIR}/snr.cpp)
endif()

demo_host_tool_path(SONGGEN_TOOL songgen)
if(DEMO_HOST_TOOLS_DIR)
  set(SONGGEN_DEPENDS ${SONGGEN_TOOL})
else()
  set(SONGGEN_DEPENDS songgen)
endif()
add_custom_command(
  OUTPUT ${DEMO_ASSETS_DIR}/zore3.wav
  COMMAND ${SONGGEN_TOOL} ${DEMO_ASSETS_DIR}/zore3.wav
  DEPENDS ${SONGGEN_DEPENDS}
  COMMENT "Synthesising and encoding the song zore3.wav")
add_custom_target(demo_song DEPENDS ${DEMO_ASSETS_DIR}/zore3.wav)
add_dependencies(demo_generated_assets demo_song)
