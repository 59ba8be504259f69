// The ALSA sink: plays through an ALSA PCM device with a short ring of
// about 40 ms, so that the renderer's own queue stays the one that matters
// (the player keeps little more than that in flight in all).
//
// The device never stops by itself: when it runs dry it plays silence and
// goes on (a stop would make ALSA's pulse plugin build a new stream on the
// server, which takes its time to start). And before the first sound it
// plays silence until the device takes sound at its own pace, since an
// idle sound server may first play out a long stretch it rendered ahead;
// while the device takes nothing, that silence goes in small pieces, which
// make PulseAudio drop that stretch instead (see alsa_start).
//
// Writes never block for long: a device that takes nothing for
// alsa_stall_us (a frozen sound server, a stalled HDMI sink) is reported
// as failed, so that the renderer goes on without it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <alsa/asoundlib.h>

#include "audio_sink.h"
#include "device_access.h"

enum {
  alsa_buffer_us = 40000,
  alsa_start_fill_us = 20000,   // silence kept ahead of the first sound
  alsa_period_us = 5000,
  alsa_low_us = 6000,           // less than this in the ring is about to run dry
  alsa_steady_us = 40000,       // steady pace that shows the device is started
  alsa_start_limit_us = 4000000, // the longest a start waits for it
  alsa_piece_frames = 2,         // silence written at once while the device takes nothing
  alsa_piece_gap_us = 250,       // between those pieces, so that each arrives on its own
  alsa_wait_ms = 100,            // a wait for room, between looks at the clock
  // Taking nothing this long, the device has stopped. A sound server
  // starved of the processor by a busy machine has been seen to take
  // nothing for 2 s and then go on: giving it up costs the rest of the
  // song, so only a far longer silence counts.
  alsa_stall_us = 5000000
};

struct alsa_sink {
  audio_sink base;
  snd_pcm_t* pcm;
  snd_pcm_uframes_t buffer_frames;
  uint8_t* silence;  // a period of it
  uint64_t written;  // frames put into the ring (or skipped over) since it opened
  uint64_t taken;    // of those, taken by the device when last seen to move
  uint64_t taken_at_us;
};

// ALSA prints its own complaints about missing cards on stderr; the
// renderer reports the one line that matters itself.
static void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

static pthread_once_t alsa_quiet_once = PTHREAD_ONCE_INIT;

static void alsa_silence_library(void) { snd_lib_error_set_handler(alsa_quiet); }

// Frames written and not yet taken by the device, or -1 when it failed.
static snd_pcm_sframes_t alsa_ring_fill(alsa_sink* s) {
  snd_pcm_sframes_t avail = snd_pcm_avail(s->pcm);
  return avail < 0 ? -1 : (snd_pcm_sframes_t)s->buffer_frames - avail;
}

// Whether the device has taken nothing for alsa_stall_us. Marks the sink
// stalled, with the moment it last took sound.
static bool alsa_stalled(alsa_sink* s) {
  // Counted from the room in the ring, which passes its size when the
  // device has played it out and goes on in silence.
  snd_pcm_sframes_t avail = snd_pcm_avail(s->pcm);
  uint64_t now = audio_sink_now_us();
  uint64_t taken = avail < 0 ? s->taken : s->written + (uint64_t)avail - s->buffer_frames;
  if (taken != s->taken) {
    s->taken = taken;
    s->taken_at_us = now;
  }
  if (now - s->taken_at_us < alsa_stall_us)
    return false;
  s->base.stalled_since_us = s->taken_at_us;
  return true;
}

static int alsa_write(audio_sink* sink, const uint8_t* data, uint32_t frames, bool* ran_dry) {
  alsa_sink* s = (alsa_sink*)sink;
  // A device that has played out everything goes on in silence; what comes
  // now is to be heard now, not where the device's pointer was left.
  snd_pcm_sframes_t avail = snd_pcm_avail(s->pcm);
  if (avail >= (snd_pcm_sframes_t)s->buffer_frames &&
      snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING) {
    *ran_dry = true;
    if (avail > (snd_pcm_sframes_t)s->buffer_frames) {
      snd_pcm_sframes_t skipped =
          snd_pcm_forward(s->pcm, (snd_pcm_uframes_t)avail - s->buffer_frames);
      if (skipped > 0)
        s->written += (uint64_t)skipped;
    }
  }
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(s->pcm, data, frames);
    if (n == -EAGAIN) {
      // The ring is full: wait for room, but not for ever.
      snd_pcm_wait(s->pcm, alsa_wait_ms);
      if (alsa_stalled(s))
        return -1;
      continue;
    }
    if (n == -EPIPE) {
      *ran_dry = true;
      if (snd_pcm_prepare(s->pcm) < 0)
        return -1;
      continue;
    }
    if (n < 0) {
      if (snd_pcm_recover(s->pcm, (int)n, 1) < 0)
        return -1;
      continue;
    }
    data += (size_t)n * s->base.frame_bytes;
    frames -= (uint32_t)n;
    s->written += (uint64_t)n;
  }
  return 0;
}

static void alsa_delay(audio_sink* sink, audio_sink_delay* out) {
  alsa_sink* s = (alsa_sink*)sink;
  snd_pcm_sframes_t frames = 0;
  bool running = snd_pcm_state(s->pcm) == SND_PCM_STATE_RUNNING;
  if (!running || snd_pcm_delay(s->pcm, &frames) < 0 || frames < 0)
    frames = 0;
  out->at_us = audio_sink_now_us();
  out->epoch_us = out->at_us;
  out->frames = (uint32_t)frames;
  out->running = running && frames > 0;
  out->exact = false;
}

static int alsa_write_silence(alsa_sink* s) {
  bool ran_dry = false;
  return alsa_write(&s->base, s->silence, s->base.period_frames, &ran_dry);
}

// Judged by what the device has yet to take from its ring, not by its
// delay: a sound server's figure for the delay takes in its own buffers
// and can jump by several milliseconds as its timing is updated.
static int alsa_fill(audio_sink* sink) {
  alsa_sink* s = (alsa_sink*)sink;
  snd_pcm_sframes_t low = (snd_pcm_sframes_t)((uint64_t)alsa_low_us * sink->rate / 1000000u);
  if (alsa_stalled(s))
    return -1;
  if (alsa_ring_fill(s) >= low)
    return 0;
  return alsa_write_silence(s) < 0 ? -1 : 1;
}

// Frames the device has taken since it opened, or -1 when it failed.
static int64_t alsa_taken(alsa_sink* s) {
  snd_pcm_sframes_t fill = alsa_ring_fill(s);
  return fill < 0 ? -1 : (int64_t)s->written - fill;
}

// Before the device takes any sound, silence goes in pieces of a few
// frames, up to keep frames in all. PulseAudio's null sink (a desktop
// without a card, the tests' servers) renders up to 2 s ahead while no
// one asks for less, and a new stream can make it take back only as much
// as its own latency, one of our periods, each time its sound arrives
// while it has yet to play: written a period at a time, the start would
// wait out that stretch (1.2 to 2 s). Each piece takes back a period
// more, so that the stream plays within a tenth of a second. Any other
// device takes the pieces as silence like any other. Returns the device's
// frames taken, or -1 when it failed.
static int64_t alsa_start_in_pieces(alsa_sink* s, snd_pcm_sframes_t keep, uint64_t began) {
  bool ran_dry = false;
  int64_t taken;
  while ((taken = alsa_taken(s)) == 0 && alsa_ring_fill(s) + alsa_piece_frames <= keep &&
         audio_sink_now_us() - began < alsa_start_limit_us) {
    if (alsa_write(&s->base, s->silence, alsa_piece_frames, &ran_dry) < 0)
      return -1;
    s->base.started.pieces++;
    usleep(alsa_piece_gap_us);
  }
  return taken;
}

// Writes silence, a period at a time, until the device has taken it at
// its own pace for alsa_steady_us: waiting much longer than a period for
// room means the device (or its server) was not playing yet. Only
// alsa_start_fill_us of silence is kept ahead, so that the first sound is
// heard soon after it is written.
static void alsa_start(audio_sink* sink) {
  alsa_sink* s = (alsa_sink*)sink;
  uint32_t period = s->base.period_frames;
  uint64_t period_us = (uint64_t)period * 1000000u / s->base.rate;
  snd_pcm_sframes_t keep =
      (snd_pcm_sframes_t)((uint64_t)alsa_start_fill_us * s->base.rate / 1000000u);
  uint64_t began = audio_sink_now_us(), first_take = 0;
  int64_t taken = alsa_start_in_pieces(s, keep, began);
  if (taken < 0)
    return;
  // The pace is judged from here: taking the pieces is not playing at it.
  uint64_t steady_since = audio_sink_now_us();
  if (taken > 0)
    first_take = steady_since;
  for (;;) {
    if (alsa_write_silence(s) < 0)
      return;
    uint64_t before = audio_sink_now_us(), after = before;
    snd_pcm_sframes_t fill;
    while ((fill = alsa_ring_fill(s)) > keep - (snd_pcm_sframes_t)period &&
           after - began < alsa_start_limit_us) {
      usleep((useconds_t)(period_us / 2));
      after = audio_sink_now_us();
    }
    if (fill < 0)
      return;
    if (!first_take && (int64_t)s->written - fill > 0)
      first_take = after;
    if (after - before > 3 * period_us)
      steady_since = after;
    if ((after - steady_since >= alsa_steady_us &&
         after - began >= alsa_start_fill_us + alsa_steady_us) ||
        after - began >= alsa_start_limit_us)
      break;
  }
  // A slow start is not a stall: the device has alsa_stall_us from here.
  s->taken_at_us = audio_sink_now_us();
  s->base.started.idle_us = (first_take ? first_take : s->taken_at_us) - began;
  s->base.started.total_us = s->taken_at_us - began;
}

// A stalled pulse plugin's drop (which closing does too) waits for its
// frozen server to answer: the caller closes such a device where that
// wait holds nothing up.
static void alsa_close(audio_sink* sink) {
  alsa_sink* s = (alsa_sink*)sink;
  snd_pcm_drop(s->pcm);
  snd_pcm_close(s->pcm);
  free(s->silence);
  free(s);
}

static const audio_sink_ops alsa_sink_ops = {alsa_write, alsa_delay, alsa_start, alsa_fill,
                                             alsa_close};

static int alsa_configure(snd_pcm_t* pcm, const audio_sink_format* format,
                          snd_pcm_uframes_t* period, snd_pcm_uframes_t* buffer) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned buffer_us = alsa_buffer_us, period_us = alsa_period_us;
  int dir = 0;
  int err;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
      (err = snd_pcm_hw_params_set_format(
           pcm, hw, format->bits == 32 ? SND_PCM_FORMAT_S32_LE : SND_PCM_FORMAT_S16_LE)) < 0 ||
      (err = snd_pcm_hw_params_set_channels(pcm, hw, format->channels)) < 0 ||
      (err = snd_pcm_hw_params_set_rate(pcm, hw, format->rate, 0)) < 0 ||
      (err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, &dir)) < 0 ||
      (err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, &dir)) < 0 ||
      (err = snd_pcm_hw_params(pcm, hw)) < 0 ||
      (err = snd_pcm_hw_params_get_period_size(hw, period, &dir)) < 0 ||
      (err = snd_pcm_hw_params_get_buffer_size(hw, buffer)) < 0)
    return err;

  // Start at the first frame: the renderer writes as long as it holds
  // sound, and a short last piece must not wait for a threshold. Never
  // stop: run on in silence when the sound runs out.
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_uframes_t boundary = 0;
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_get_boundary(sw, &boundary)) < 0 ||
      (err = snd_pcm_sw_params_set_start_threshold(pcm, sw, 1)) < 0 ||
      (err = snd_pcm_sw_params_set_stop_threshold(pcm, sw, boundary)) < 0 ||
      (err = snd_pcm_sw_params_set_silence_threshold(pcm, sw, 0)) < 0 ||
      (err = snd_pcm_sw_params_set_silence_size(pcm, sw, boundary)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw, *period)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw)) < 0)
    return err;
  // Left prepared by snd_pcm_hw_params: preparing again would make the
  // pulse plugin build its stream anew.
  return 0;
}

// Adds child to parent, or deletes it when it cannot be added: either way
// the caller no longer has it to free.
static int add_or_delete(snd_config_t* parent, snd_config_t* child) {
  int err = snd_config_add(parent, child);
  if (err < 0)
    snd_config_delete(child);
  return err;
}

// ALSA's pulse plugin (ALSA into PulseAudio or pipewire-pulse) reports an
// under-run of its stream on the server as an ALSA under-run by default,
// and the only way out of that makes it build a new stream, which an idle
// server may start seconds late. A device of that type is opened with the
// reporting off (handle_underrun): it then never stops, as configured.
// Returns -ENOENT when the device is of another type.
static int alsa_open_pulse(snd_pcm_t** pcm, const char* device) {
  snd_config_t* global = nullptr;
  snd_config_t* definition = nullptr;
  snd_config_t* type = nullptr;
  const char* type_name = nullptr;
  int err = snd_config_update_ref(&global);
  if (err >= 0)
    err = snd_config_search_definition(global, "pcm", device, &definition);
  if (global)
    snd_config_unref(global);
  if (err < 0)
    return -ENOENT;
  if (snd_config_search(definition, "type", &type) < 0 ||
      snd_config_get_string(type, &type_name) < 0 || strcmp(type_name, "pulse") != 0) {
    snd_config_delete(definition);
    return -ENOENT;
  }
  snd_config_t* old_flag = nullptr;
  if (snd_config_search(definition, "handle_underrun", &old_flag) >= 0)
    snd_config_delete(old_flag);
  // The definition as "pcm.sink" of a configuration of its own. Each node
  // belongs to its parent once added, and until then is deleted on its own.
  snd_config_t *flag = nullptr, *pcms = nullptr, *top = nullptr;
  if ((err = snd_config_imake_integer(&flag, "handle_underrun", 0)) < 0 ||
      (err = add_or_delete(definition, flag)) < 0 ||
      (err = snd_config_set_id(definition, "sink")) < 0 ||
      (err = snd_config_make_compound(&pcms, "pcm", 0)) < 0) {
    snd_config_delete(definition);
    return err;
  }
  if ((err = add_or_delete(pcms, definition)) < 0 || (err = snd_config_top(&top)) < 0) {
    snd_config_delete(pcms);
    return err;
  }
  if ((err = add_or_delete(top, pcms)) < 0) {
    snd_config_delete(top);
    return err;
  }
  err = snd_pcm_open_lconf(pcm, "sink", SND_PCM_STREAM_PLAYBACK, 0, top);
  snd_config_delete(top);
  return err;
}

// What the device is, as far as ALSA can tell: the sound server behind
// the pulse plugin, else the card and its device under the plugins.
static void alsa_describe(snd_pcm_t* pcm, bool pulse, char* what, size_t what_size) {
  if (pulse) {
    const char* server = getenv("PULSE_SERVER");
    if (server && *server)
      snprintf(what, what_size, "ALSA's pulse plugin, into the sound server at %s", server);
    else
      snprintf(what, what_size, "ALSA's pulse plugin, into the session's sound server");
    return;
  }
  snd_pcm_info_t* info;
  snd_pcm_info_alloca(&info);
  const char* type = snd_pcm_type_name(snd_pcm_type(pcm));
  if (snd_pcm_info(pcm, info) < 0 || snd_pcm_info_get_card(info) < 0) {
    snprintf(what, what_size, "an ALSA %s device", type ? type : "");
    return;
  }
  int card = snd_pcm_info_get_card(info);
  char* card_name = nullptr;
  if (snd_card_get_name(card, &card_name) < 0)
    card_name = nullptr;
  snprintf(what, what_size, "card %d \"%s\", device %u \"%s\" (%s)", card,
           card_name ? card_name : "", snd_pcm_info_get_device(info), snd_pcm_info_get_name(info),
           type ? type : "");
  free(card_name);
}

audio_sink* audio_sink_open_alsa(const char* device, const audio_sink_format* format,
                                 char* why, size_t why_size) {
  pthread_once(&alsa_quiet_once, alsa_silence_library);
  snd_pcm_t* pcm = nullptr;
  int err = alsa_open_pulse(&pcm, device);
  bool pulse = err != -ENOENT;
  if (!pulse)
    err = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
  snd_pcm_uframes_t period = 0, buffer = 0;
  if (err >= 0)
    err = alsa_configure(pcm, format, &period, &buffer);
  if (err >= 0)
    err = snd_pcm_nonblock(pcm, 1);
  alsa_sink* s = err >= 0 ? (alsa_sink*)calloc(1, sizeof(alsa_sink)) : nullptr;
  uint32_t frame_bytes = format->channels * format->bits / 8;
  if (s && !(s->silence = (uint8_t*)calloc(period, frame_bytes))) {
    free(s);
    s = nullptr;
  }
  if (!s) {
    snprintf(why, why_size, "%s", err < 0 ? snd_strerror(err) : "out of memory");
    if (pcm)
      snd_pcm_close(pcm);
    return nullptr;
  }
  s->base.ops = &alsa_sink_ops;
  s->base.kind = AUDIO_SINK_ALSA;
  s->base.rate = format->rate;
  s->base.frame_bytes = frame_bytes;
  s->base.period_frames = (uint32_t)period;
  s->pcm = pcm;
  s->buffer_frames = buffer;
  s->taken_at_us = audio_sink_now_us();
  alsa_describe(pcm, pulse, s->base.what, sizeof(s->base.what));
  return &s->base;
}

// A control device is opened and closed again, which claims nothing; a
// PCM device's open would claim the device, so its permission is asked of
// access(), which checks it as open() does.
std::string audio_sound_card_refusal(const char* folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder);
  while (struct dirent* entry = dir ? readdir(dir) : nullptr)
    if (!strncmp(entry->d_name, "controlC", 8) || !strncmp(entry->d_name, "pcmC", 4))
      names.push_back(entry->d_name);
  if (dir)
    closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = std::string(folder) + "/" + name;
    int err = 0;
    if (name[0] == 'c') {
      int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      err = fd < 0 ? errno : 0;
      if (fd >= 0)
        close(fd);
    } else if (access(path.c_str(), R_OK | W_OK) != 0) {
      err = errno;
    }
    if (device_refused(err))
      return device_refusal(path.c_str(), err);
  }
  return "";
}
