# The locator on recordings made up here (sound_locate_test), and the whole
# offset measurement through each sound path (tools/sound-offset) on ten
# seconds of the song: the servers start, the player's sound reaches them
# and the song is found in what they played. The figures are printed, not
# judged: on a busy machine a starved player makes them wander; the judged
# figures come from the documented command (--check). A path whose server
# is not installed is skipped (77).
target_link_libraries(sound_locate_test PRIVATE sound_locate)

if(NOT CMAKE_CROSSCOMPILING)
  foreach(path null pulse pipewire)
    add_test(NAME sound_offset_${path}
             COMMAND ${PROJECT_SOURCE_DIR}/tools/sound-offset --build ${CMAKE_BINARY_DIR}
                     --buffers 430 ${path})
    set_tests_properties(sound_offset_${path} PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
                         RUN_SERIAL TRUE)
  endforeach()
endif()
