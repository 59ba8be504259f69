# Sound servers of a script's own, each with only a null sink and its
# sockets in a folder of its own, so that it meets no other server or
# client on the machine. Sourced by tools/sound-offset and
# tools/underrun-report:
#
#   start_sound_server KIND DIR   KIND: pulse or pipewire. Sets PULSE_SERVER
#                                 (what ALSA's pulse plugin and libpulse
#                                 clients use) and sound_server_pids.
#                                 Returns 1, with the reason in
#                                 sound_server_why, when it cannot.
#   stop_sound_server             ends what start_sound_server started
#
# PulseAudio runs with its null sink alone. PipeWire runs as Debian ships it
# (pipewire, wireplumber on a private session bus, pipewire-pulse), with
# the configuration copied less its "vm.overrides": inside a virtual
# machine those raise the shortest period to 1024 frames, which a Pi does
# not do; the null sink is added through pipewire-pulse.

sound_server_pids=()
sound_server_why=

_sound_wait_socket() {  # path: waits up to 10 s
  for _ in $(seq 100); do [ -S "$1" ] && return 0; sleep 0.1; done
  return 1
}

_start_pulse() {
  local dir=$1
  if [ ! -x /usr/bin/pulseaudio ]; then sound_server_why="pulseaudio is not installed"; return 1; fi
  HOME=$dir XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir \
    /usr/bin/pulseaudio ${PULSE_LOG_FLAGS:-} -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L module-null-sink \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    >"$dir/pulseaudio.log" 2>&1 &
  sound_server_pids+=($!)
  if ! _sound_wait_socket "$dir/native"; then
    sound_server_why="pulseaudio did not start (see $dir/pulseaudio.log)"; return 1
  fi
  export PULSE_SERVER=unix:$dir/native
}

_start_pipewire() {
  local dir=$1 p
  for p in pipewire pipewire-pulse wireplumber dbus-daemon pactl; do
    if ! command -v $p >/dev/null; then sound_server_why="$p is not installed"; return 1; fi
  done
  mkdir -p "$dir/conf" "$dir/state"
  for p in /usr/share/pipewire/*.conf; do
    sed '/vm.overrides = {/,/}/d' "$p" >"$dir/conf/$(basename "$p")"
  done
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" \
    >"$dir/dbus.log" 2>&1 &
  sound_server_pids+=($!)
  _sound_wait_socket "$dir/bus" || { sound_server_why="dbus-daemon did not start"; return 1; }
  local env=(HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir"
             XDG_STATE_HOME="$dir/state" PIPEWIRE_CONFIG_DIR="$dir/conf"
             PIPEWIRE_RUNTIME_DIR="$dir/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
             PULSE_RUNTIME_PATH="$dir/run/pulse" DISABLE_RTKIT=1)
  env "${env[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
  sound_server_pids+=($!)
  _sound_wait_socket "$dir/run/pipewire-0" || { sound_server_why="pipewire did not start (see $dir/pipewire.log)"; return 1; }
  env "${env[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
  sound_server_pids+=($!)
  env "${env[@]}" pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  sound_server_pids+=($!)
  _sound_wait_socket "$dir/run/pulse/native" || { sound_server_why="pipewire-pulse did not start (see $dir/pipewire-pulse.log)"; return 1; }
  export PULSE_SERVER=unix:$dir/run/pulse/native
  pactl load-module module-null-sink sink_name=null >/dev/null &&
    pactl set-default-sink null ||
    { sound_server_why="pipewire-pulse did not make a null sink"; return 1; }
  # wireplumber makes the new sink the default a moment later.
  for _ in $(seq 50); do
    [ "$(pactl get-default-sink 2>/dev/null)" = null ] && return 0
    sleep 0.1
  done
  sound_server_why="the null sink did not become the default"; return 1
}

start_sound_server() {  # kind dir
  mkdir -p "$2/run"
  chmod 700 "$2/run"
  sound_server_why=
  case $1 in
    pulse) _start_pulse "$2" ;;
    pipewire) _start_pipewire "$2" ;;
    *) sound_server_why="no sound server called $1"; return 1 ;;
  esac
}

stop_sound_server() {
  local pid
  for pid in "${sound_server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sound_server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  sound_server_pids=()
  unset PULSE_SERVER
}
