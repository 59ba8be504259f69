// Frame-time statistics, whole, at each activation and by part of the run.
#include "statistics.h"

#include <stdio.h>

#include <algorithm>
#include <string>

#include "chompy.h"
#include "sundown.h"

static double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

static const char* effect_name(const effect_methods* m) {
  if (m == &sundown_methods)
    return "sundown";
  if (m == &chompy_methods)
    return "chompy";
  return "black";
}

void print_times(const char* what, const frame_costs& t) {
  if (t.seconds.empty())
    return;
  fprintf(stderr, "  %-36s %5zu frames: median %6.2f ms, 99th percentile %6.2f ms, worst %6.2f ms; CPU median %6.2f ms\n",
          what, t.seconds.size(), 1000.0 * percentile(t.seconds, 0.5),
          1000.0 * percentile(t.seconds, 0.99),
          1000.0 * *std::max_element(t.seconds.begin(), t.seconds.end()),
          1000.0 * percentile(t.cpu_seconds, 0.5));
}

// The parts of the run that cost differently, told apart the way the
// scenes tell them: by the timeline entry and by the bar.
enum scene_part { PHOTOGRAPH, TEETH_BEFORE_JAWS, TEETH_WITH_JAWS, GREETINGS, OTHER, PART_COUNT };

static scene_part chompy_part(int bar) {
  if (bar <= chompy_jaws_after_bar)
    return TEETH_BEFORE_JAWS;
  return bar <= chompy_greetings_after_bar ? TEETH_WITH_JAWS : GREETINGS;
}

static scene_part part_at(const do_thing_at* seq, unsigned count, uint32_t ms) {
  sync_info sync;
  musical_clock(ms, &sync);
  for (unsigned e = 0; e < count; e++) {
    if (ms < seq[e].start_time || ms >= seq[e].end_time)
      continue;
    if (seq[e].methods == &sundown_methods)
      return PHOTOGRAPH;
    if (seq[e].methods == &chompy_methods)
      return chompy_part(sync.bar);
  }
  return OTHER;
}

// "11-60 s" for an entry from 11000 ms to 60000 ms.
static std::string entry_seconds(const do_thing_at& entry) {
  char text[64];
  snprintf(text, sizeof text, "%g-%g s", (double)entry.start_time / 1000.0,
           (double)entry.end_time / 1000.0);
  return text;
}

// The bar of the entry's last millisecond.
static int entry_last_bar(const do_thing_at& entry) {
  sync_info sync;
  musical_clock((uint32_t)entry.end_time - 1, &sync);
  return sync.bar;
}

// Each part's name with its seconds, or its bars, as the timeline's
// entries and the chompy scene's bars set them. The parts of a scene only
// have frames when its entry is there; frames outside every entry are
// black.
static void name_parts(const do_thing_at* seq, unsigned count, std::string names[PART_COUNT]) {
  names[TEETH_BEFORE_JAWS] =
      "teeth before the jaws (to bar " + std::to_string(chompy_jaws_after_bar) + ")";
  names[TEETH_WITH_JAWS] = "teeth with the jaws (bars " +
                           std::to_string(chompy_jaws_after_bar + 1) + "-" +
                           std::to_string(chompy_greetings_after_bar) + ")";
  names[OTHER] = "black";
  for (unsigned e = 0; e < count; e++) {
    if (seq[e].methods == &sundown_methods)
      names[PHOTOGRAPH] = "photograph (" + entry_seconds(seq[e]) + ")";
    else if (seq[e].methods == &chompy_methods)
      names[GREETINGS] = "greetings (bars " + std::to_string(chompy_greetings_after_bar + 1) + "-" +
                         std::to_string(entry_last_bar(seq[e])) + ")";
    else
      names[OTHER] = "black (" + entry_seconds(seq[e]) + ")";
  }
}

void report_statistics(const frame_costs& costs, const std::vector<uint32_t>& times_ms,
                       const capture_options& opt, const do_thing_at* seq, unsigned count) {
  const std::vector<double>& t = costs.seconds;
  if (t.empty())
    return;
  fprintf(stderr, "frame times over %zu frames at %dx%d%s: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
          t.size(), opt.width, opt.height, opt.no_scenes ? " (clear and swap only)" : "",
          1000.0 * percentile(t, 0.5), 1000.0 * percentile(t, 0.99),
          1000.0 * *std::max_element(t.begin(), t.end()));
  std::vector<bool> activation(t.size(), false);
  for (unsigned e = 0; e < count; e++) {
    for (size_t f = 0; f < times_ms.size(); f++) {
      if (times_ms[f] < seq[e].start_time)
        continue;
      if (times_ms[f] < seq[e].end_time) {
        fprintf(stderr, "  %s activated in frame %zu (%u ms): %.2f ms (CPU %.2f ms)\n",
                effect_name(sequence[e].methods), f, times_ms[f], 1000.0 * t[f],
                1000.0 * costs.cpu_seconds[f]);
        activation[f] = true;
      }
      break;
    }
  }
  if (opt.no_scenes)
    return;
  std::string names[PART_COUNT];
  name_parts(seq, count, names);
  frame_costs by_part[PART_COUNT];
  for (size_t f = 0; f < t.size(); f++)
    if (!activation[f])
      by_part[part_at(seq, count, times_ms[f])].add(t[f], costs.cpu_seconds[f]);
  fprintf(stderr, "by scene, without the activation frames:\n");
  for (int p = 0; p < PART_COUNT; p++)
    print_times(names[p].c_str(), by_part[p]);
}
