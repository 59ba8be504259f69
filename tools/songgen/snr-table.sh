#!/usr/bin/env bash
# Prints how faithfully MS-ADPCM coders keep the song: the signal-to-noise
# ratio of each decoded file against the synthesised PCM, for our coder and
# for sox's and ffmpeg's encoders given the very same PCM (all with
# 2048-byte blocks). Every file is decoded by ffmpeg, a standard decoder
# that divides toward zero as the demo's does; sox's file is also decoded
# by sox itself, whose decoder rounds down instead.
#
#   tools/songgen/snr-table.sh [BUILD_DIR]      (default: build)
set -euo pipefail
build=${1:-build}
tools=$build/host-tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tools/songgen" "$work/ours.wav" --pcm "$work/song.raw" > /dev/null
"$tools/songgen" "$work/ours-greedy.wav" --beam 1 > /dev/null
pcm=(-t raw -r 44100 -e signed -b 16 -c 2)
sox "${pcm[@]}" "$work/song.raw" -e ms-adpcm "$work/sox.wav"
for trellis in 0 8; do
  ffmpeg -v error -f s16le -ar 44100 -ac 2 -i "$work/song.raw" -c:a adpcm_ms -block_size 2048 \
    -trellis $trellis "$work/ffmpeg-trellis$trellis.wav"
done

row() {  # name, file, decoder
  if [ "$3" = sox ]; then
    sox "$2" -t raw -e signed -b 16 "$work/decoded.raw"
  else
    ffmpeg -v error -y -i "$2" -f s16le "$work/decoded.raw"
  fi
  printf '%-44s %s\n' "$1" "$("$tools/song-snr" "$work/song.raw" "$work/decoded.raw")"
}
echo "coder (decoder)                              SNR"
row "ours: songgen (ffmpeg)" "$work/ours.wav" ffmpeg
row "ours, greedy: songgen --beam 1 (ffmpeg)" "$work/ours-greedy.wav" ffmpeg
row "sox -e ms-adpcm (ffmpeg)" "$work/sox.wav" ffmpeg
row "sox -e ms-adpcm (sox)" "$work/sox.wav" sox
row "ffmpeg -c:a adpcm_ms (ffmpeg)" "$work/ffmpeg-trellis0.wav" ffmpeg
row "ffmpeg -c:a adpcm_ms -trellis 8 (ffmpeg)" "$work/ffmpeg-trellis8.wav" ffmpeg
