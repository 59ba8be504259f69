# ThreadSanitizer build only (DEMO_TSAN): the song player, the audio output
# and the stand-in renderer through the whole song on the null sink, with
# the player thread, the renderer's thread and the main thread all live.
# A race ends the run with ThreadSanitizer's report (halt_on_error).
if(DEMO_TSAN)
  add_test(NAME song_player_whole_song COMMAND song-underruns --device null)
  set_tests_properties(song_player_whole_song PROPERTIES TIMEOUT 300
                       ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endif()
