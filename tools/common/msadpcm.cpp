#include "msadpcm.h"

#include <string.h>
#include <vector>

const int msadpcm_adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                    768, 614, 512, 409, 307, 230, 230, 230};
const int msadpcm_coeff1[msadpcm_num_coeffs] = {256, 512, 0, 192, 240, 460, 392};
const int msadpcm_coeff2[msadpcm_num_coeffs] = {0, -256, 0, 64, 0, -208, -232};

const msadpcm_search msadpcm_default_search = {8, 1, 24};

static const int preamble_bytes = 14;  // stereo: 7 bytes per channel

int msadpcm_frames_per_block(int block_align) { return block_align - preamble_bytes + 2; }

static int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// C++ integer division rounds toward zero, as the decoder does.
static int predict(int predictor, int sample1, int sample2) {
  return (sample1 * msadpcm_coeff1[predictor] + sample2 * msadpcm_coeff2[predictor]) / 256;
}

static int adapt(int delta, int code) {
  int next = msadpcm_adaptation[code & 15] * delta / 256;
  return next < 16 ? 16 : next;
}

int msadpcm_step(msadpcm_channel* ch, int code) {
  int signed_code = code > 7 ? code - 16 : code;
  int sample = clamp16(predict(ch->predictor, ch->sample1, ch->sample2) + signed_code * ch->delta);
  ch->sample2 = ch->sample1;
  ch->sample1 = sample;
  ch->delta = adapt(ch->delta, code);
  return sample;
}

// ------------------------------------------------------------------ search

// The signed code nearest to diff / delta. Only near the 16-bit rails can
// a neighbour do better, and the callers look at neighbours anyway.
static int nearest_code(int diff, int delta) {
  int q = diff >= 0 ? (diff + delta / 2) / delta : -((-diff + delta / 2) / delta);
  return q < -8 ? -8 : q > 7 ? 7 : q;
}

struct coder_state {
  int sample1, sample2, delta;
};

// Squared error of coding x[2..n) greedily, one nearest code per sample;
// stops early once it reaches give_up.
static int64_t greedy_error(const int* x, int n, int predictor, int delta, int64_t give_up) {
  coder_state s = {x[1], x[0], delta};
  int64_t error = 0;
  for (int i = 2; i < n && error < give_up; ++i) {
    int pred = predict(predictor, s.sample1, s.sample2);
    int code = nearest_code(x[i] - pred, s.delta);
    int out = clamp16(pred + code * s.delta);
    int e = x[i] - out;
    error += (int64_t)e * e;
    s.sample2 = s.sample1;
    s.sample1 = out;
    s.delta = adapt(s.delta, code & 15);
  }
  return error;
}

struct beam_step {
  uint8_t parent;  // index of the path this one grew from
  uint8_t code;    // 4-bit code taken
};

struct beam_path {
  coder_state state;
  int64_t cost;
  beam_step step;
};

// Keeps the `width` cheapest distinct paths in cost order; returns how many
// are kept.
static int keep_path(beam_path* kept, int count, int width, const beam_path* candidate) {
  // No cheaper than every kept path: not kept, and not cheaper than any
  // kept path that it might duplicate either.
  if (count == width && candidate->cost >= kept[width - 1].cost)
    return count;
  for (int k = 0; k < count; ++k) {
    const coder_state& s = kept[k].state;
    if (s.sample1 == candidate->state.sample1 && s.sample2 == candidate->state.sample2 &&
        s.delta == candidate->state.delta) {
      // The same decoder state: only the cheaper way there matters.
      if (candidate->cost >= kept[k].cost)
        return count;
      for (--count; k < count; ++k)
        kept[k] = kept[k + 1];
      break;
    }
  }
  int at = count < width ? count++ : width - 1;
  while (at > 0 && kept[at - 1].cost > candidate->cost) {
    kept[at] = kept[at - 1];
    --at;
  }
  kept[at] = *candidate;
  return count;
}

// Beam search over the codes of one channel of one block: at every sample
// each kept path tries the nearest code and its two neighbours, and the
// cheapest `width` distinct decoder states go on. Looking past the nearest
// code lets the coder trade a little error now for a better step size
// later. Writes the codes of the best path; returns its squared error.
static int64_t beam_encode(const int* x, int n, int predictor, int delta, int width,
                           std::vector<beam_step>* trail, uint8_t* codes) {
  const int max_width = 16;
  if (width > max_width)
    width = max_width;
  if (width < 1)
    width = 1;
  trail->resize((size_t)n * width);
  beam_path paths[max_width], next[max_width];
  int count = 1;
  paths[0].state = {x[1], x[0], delta};
  paths[0].cost = 0;
  for (int i = 2; i < n; ++i) {
    int next_count = 0;
    for (int k = 0; k < count; ++k) {
      const coder_state& s = paths[k].state;
      int pred = predict(predictor, s.sample1, s.sample2);
      int diff = x[i] - pred;
      int nearest = nearest_code(diff, s.delta);
      // The two codes either side of the exact quotient.
      int other = diff > nearest * s.delta ? nearest + 1 : nearest - 1;
      for (int code : {nearest, other}) {
        if (code < -8 || code > 7)
          continue;
        int out = clamp16(pred + code * s.delta);
        int e = x[i] - out;
        beam_path candidate;
        candidate.state = {out, s.sample1, adapt(s.delta, code & 15)};
        candidate.cost = paths[k].cost + (int64_t)e * e;
        candidate.step = {(uint8_t)k, (uint8_t)(code & 15)};
        next_count = keep_path(next, next_count, width, &candidate);
      }
    }
    beam_step* steps = &(*trail)[(size_t)i * width];
    for (int k = 0; k < next_count; ++k) {
      paths[k] = next[k];
      steps[k] = next[k].step;
    }
    count = next_count;
  }
  // Paths are kept in cost order: the first is the best. Walk its trail back.
  int k = 0;
  for (int i = n - 1; i >= 2; --i) {
    const beam_step& step = (*trail)[(size_t)i * width + k];
    codes[i - 2] = step.code;
    k = step.parent;
  }
  return paths[0].cost;
}

struct channel_plan {
  int predictor;
  int delta;
  int64_t error;
};

// The starting step matters only for the first few samples, so it is chosen
// on a short prefix; the predictor is then judged on the whole block.
static channel_plan plan_predictor(const int* x, int n, int predictor, int delta_trials,
                                   int64_t give_up) {
  const int prefix = n < 24 ? n : 24;
  channel_plan best = {predictor, 16, -1};
  int delta = 16;
  int64_t best_prefix = -1;
  for (int t = 0; t < delta_trials; ++t) {
    int64_t e =
        greedy_error(x, prefix, predictor, delta, best_prefix < 0 ? INT64_MAX : best_prefix);
    if (best_prefix < 0 || e < best_prefix) {
      best_prefix = e;
      best.delta = delta;
    }
    delta = delta * 3 / 2;  // 16, 24, 36, ... up to about 16 bits
    if (delta > 32767)
      break;
  }
  best.error = greedy_error(x, n, predictor, best.delta, give_up);
  return best;
}

static int64_t encode_channel(const int* x, int n, const msadpcm_search* search, int* predictor,
                              int* delta, uint8_t* codes) {
  int tries = search->predictors;
  if (tries < 1)
    tries = 1;
  if (tries > msadpcm_num_coeffs)
    tries = msadpcm_num_coeffs;
  // Greedy plans for every predictor, kept in order of error. A plan that
  // cannot make the best `tries` gives up early.
  channel_plan plans[msadpcm_num_coeffs];
  for (int p = 0; p < msadpcm_num_coeffs; ++p) {
    int64_t give_up = p >= tries ? plans[tries - 1].error : INT64_MAX;
    plans[p] = plan_predictor(x, n, p, search->delta_trials, give_up);
    for (int j = p; j > 0 && plans[j].error < plans[j - 1].error; --j) {
      channel_plan t = plans[j];
      plans[j] = plans[j - 1];
      plans[j - 1] = t;
    }
  }
  // The beam refines the most promising plans.
  std::vector<uint8_t> trial((size_t)n);
  std::vector<beam_step> trail;
  int64_t best = -1;
  for (int i = 0; i < tries; ++i) {
    int64_t e = beam_encode(x, n, plans[i].predictor, plans[i].delta, search->beam_width, &trail,
                            trial.data());
    if (best < 0 || e < best) {
      best = e;
      *predictor = plans[i].predictor;
      *delta = plans[i].delta;
      memcpy(codes, trial.data(), (size_t)(n - 2));
    }
  }
  return best;
}

static void put16(uint8_t* p, int v) {
  p[0] = (uint8_t)(v & 0xff);
  p[1] = (uint8_t)((v >> 8) & 0xff);
}

void msadpcm_encode_block(const int16_t* frames, int block_align, const msadpcm_search* search,
                          uint8_t* block, int predictors_used[2]) {
  int n = msadpcm_frames_per_block(block_align);
  std::vector<int> x((size_t)n);
  std::vector<uint8_t> codes[2] = {std::vector<uint8_t>((size_t)n),
                                   std::vector<uint8_t>((size_t)n)};
  int predictor[2], delta[2];
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < n; ++i)
      x[(size_t)i] = frames[2 * i + c];
    encode_channel(x.data(), n, search, &predictor[c], &delta[c], codes[c].data());
    // The preamble: the first two samples travel as they are.
    block[c] = (uint8_t)predictor[c];
    put16(block + 2 + 2 * c, delta[c]);
    put16(block + 6 + 2 * c, frames[2 * 1 + c]);   // sample1: the second frame
    put16(block + 10 + 2 * c, frames[2 * 0 + c]);  // sample2: the first frame
    if (predictors_used)
      predictors_used[c] = predictor[c];
  }
  for (int i = 0; i < n - 2; ++i)
    block[preamble_bytes + i] = (uint8_t)(codes[0][(size_t)i] << 4 | codes[1][(size_t)i]);
}

static int get16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }

void msadpcm_decode_block(const uint8_t* block, int block_align, int16_t* frames) {
  msadpcm_channel ch[2];
  for (int c = 0; c < 2; ++c) {
    int p = block[c];
    ch[c].predictor = p < msadpcm_num_coeffs ? p : 0;
    ch[c].delta = get16(block + 2 + 2 * c);
    ch[c].sample1 = get16(block + 6 + 2 * c);
    ch[c].sample2 = get16(block + 10 + 2 * c);
    frames[c] = (int16_t)ch[c].sample2;
    frames[2 + c] = (int16_t)ch[c].sample1;
  }
  int n = msadpcm_frames_per_block(block_align);
  for (int i = 2; i < n; ++i) {
    uint8_t byte = block[preamble_bytes + i - 2];
    frames[2 * i] = (int16_t)msadpcm_step(&ch[0], byte >> 4);
    frames[2 * i + 1] = (int16_t)msadpcm_step(&ch[1], byte & 15);
  }
}
