# sound-locate: finds the song in a recording by cross-correlation.
# sound-record: records what a PulseAudio or pipewire-pulse server plays,
# with the moments its frames were heard (needs libpulse).
# tools/sound-offset runs them around song-underruns for each sound path.
add_library(sound_locate STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_locate/locate.cpp)
target_include_directories(sound_locate PUBLIC ${CMAKE_CURRENT_LIST_DIR}/sound_locate)

add_executable(sound-locate ${CMAKE_CURRENT_LIST_DIR}/sound_locate/main.cpp)
target_link_libraries(sound-locate PRIVATE sound_locate demo_core)
set_target_properties(sound-locate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

pkg_check_modules(PULSE IMPORTED_TARGET libpulse)
if(PULSE_FOUND)
  add_executable(sound-record ${CMAKE_CURRENT_LIST_DIR}/sound_record.cpp)
  target_link_libraries(sound-record PRIVATE PkgConfig::PULSE)
  set_target_properties(sound-record PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
else()
  message(STATUS "libpulse not found: sound-record is left out")
endif()
