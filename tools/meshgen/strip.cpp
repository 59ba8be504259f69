#include "strip.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <bitset>

// A strip of n triangles has n + 2 vertices. With joins of two repeats,
// vertices = triangles + 2 * runs + fixups + 2 * (runs - 1), so the
// triangle count fixes how many runs and how many parity fix-ups the
// strip must have.

namespace {

struct run {
  std::vector<int> index;
  int parity;
};

int triangles(const run& r) { return (int)r.index.size() - 2; }

// Shares out `total` runs among the pieces in proportion to the cuts each
// could take (one fewer than its triangles), at least one run each;
// rounding the running sum spreads the odd ones evenly along the strip.
std::vector<int> share_runs(const std::vector<run>& pieces, int total) {
  int cuts = 0;
  for (const run& p : pieces)
    cuts += triangles(p) - 1;
  int spare = total - (int)pieces.size();
  std::vector<int> count(pieces.size());
  double sum = 0.0;
  int given = 0;
  for (size_t i = 0; i < pieces.size(); i++) {
    sum += (double)spare * (triangles(pieces[i]) - 1) / cuts;
    int upto = (int)floor(sum + 0.5);
    count[i] = 1 + (upto - given);
    given = upto;
  }
  return count;
}

// Cuts a piece into `parts` runs of nearly equal length; with prefer_odd,
// of odd lengths where possible: an odd run can be listed backwards to start
// on either parity, which is what lets the joins hit a high count of
// fix-ups.
void cut_piece(const run& whole, int parts, bool prefer_odd, std::vector<run>* out) {
  int left = triangles(whole), start = 0;
  for (int k = parts; k > 0; k--) {
    int n = k == 1 ? left : (int)(left / (double)k + 0.5);
    if (prefer_odd && k > 1 && n % 2 == 0)
      n += (n - 1 >= 1 && (left - (n - 1)) >= k - 1) ? -1 : 1;
    if (k > 1 && left - n < k - 1)
      n = left - (k - 1);
    out->push_back(run{std::vector<int>(whole.index.begin() + start, whole.index.begin() + start + n + 2),
                       (whole.parity + start) & 1});
    start += n;
    left -= n;
  }
}

const int MAX_FIXUPS = 1024;
typedef std::bitset<MAX_FIXUPS> counts;

// A run may be listed as built (0) or backwards (1). Backwards, an odd run
// starts on the other parity and an even run on the same one; either way
// its triangles turn as before.
int start_parity(const run& r, int backwards) { return r.parity ^ (backwards & triangles(r) & 1); }
int first_vertex(const run& r, int backwards) { return backwards ? r.index.back() : r.index.front(); }
int last_vertex(const run& r, int backwards) { return backwards ? r.index.front() : r.index.back(); }

int fixup(const run& r, int backwards, const run& next, int next_backwards) {
  return (start_parity(r, backwards) + triangles(r) + start_parity(next, next_backwards)) & 1;
}

// A join must not start a run on the vertex that ended the one before, or
// it would repeat once more than the joins allow for.
bool may_follow(const run& r, int backwards, const run& next, int next_backwards) {
  return last_vertex(r, backwards) != first_vertex(next, next_backwards);
}

// Cuts the pieces into runs and chooses each run's direction so that the
// joins need exactly nfix fix-ups.
bool plan_runs(const std::vector<run>& pieces, int nruns, int nfix, int tris, bool prefer_odd,
               std::vector<run>* runs_out, std::vector<int>* backwards_out) {
  std::vector<run>& runs = *runs_out;
  runs.clear();
  std::vector<int> parts = share_runs(pieces, nruns);
  for (size_t i = 0; i < pieces.size(); i++)
    cut_piece(pieces[i], parts[i], prefer_odd, &runs);
  // The strip starts on an even triangle, so it must open with a run that
  // can: an even run built that way, or any odd run.
  for (size_t i = 0; i < runs.size(); i++)
    if (start_parity(runs[i], 0) == 0 || start_parity(runs[i], 1) == 0) {
      std::rotate(runs.begin(), runs.begin() + i, runs.begin() + i + 1);
      break;
    }
  // Every join adds two repeats and every fix-up one more, so the fix-ups'
  // count has the parity of the triangles plus the parity on which the
  // strip ends: when that is wrong, end with an odd run instead, which can
  // be turned to end on either parity.
  const run& last = runs.back();
  if ((nfix + tris + last.parity + triangles(last)) % 2 != 0)
    for (size_t i = runs.size(); i-- > 1;)
      if (triangles(runs[i]) & 1) {
        std::rotate(runs.begin() + i, runs.begin() + i + 1, runs.end());
        break;
      }

  // reach[i][o]: the fix-up counts possible up to run i when it is listed
  // in direction o. The strip itself starts on parity 0.
  size_t n = runs.size();
  std::vector<counts> reach(2 * n);
  for (int o = 0; o < 2; o++)
    if (start_parity(runs[0], o) == 0)
      reach[o].set(0);
  for (size_t i = 1; i < n; i++)
    for (int o = 0; o < 2; o++)
      for (int p = 0; p < 2; p++)
        if (reach[2 * (i - 1) + p].any() && may_follow(runs[i - 1], p, runs[i], o))
          reach[2 * i + o] |= reach[2 * (i - 1) + p] << fixup(runs[i - 1], p, runs[i], o);
  // Keep every run as built if that gives the count; otherwise walk back,
  // spreading the fix-ups evenly along the strip (so that the repeats do not
  // pull the mesh's mean vertex to one side).
  std::vector<int>& backwards = *backwards_out;
  backwards.assign(n, 0);
  int as_built = 0;
  bool joins_ok = start_parity(runs[0], 0) == 0;
  for (size_t i = 1; i < n; i++) {
    as_built += fixup(runs[i - 1], 0, runs[i], 0);
    joins_ok = joins_ok && may_follow(runs[i - 1], 0, runs[i], 0);
  }
  if (joins_ok && as_built == nfix)
    return true;
  int want = nfix;
  backwards[n - 1] = reach[2 * (n - 1)].test(want) ? 0 : 1;
  if (!reach[2 * (n - 1) + backwards[n - 1]].test(want))
    return false;
  double rate = n > 1 ? (double)nfix / (n - 1) : 0.0;
  for (size_t i = n - 1; i > 0; i--) {
    int o = backwards[i];
    int prefer = want > rate * (i - 1) + 0.5 ? 1 : 0;
    bool done = false;
    for (int pass = 0; pass < 2 && !done; pass++)
      for (int p = 0; p < 2 && !done; p++) {
        int f = fixup(runs[i - 1], p, runs[i], o);
        if ((pass == 0) != (f == prefer))
          continue;
        if (may_follow(runs[i - 1], p, runs[i], o) && want - f >= 0 &&
            reach[2 * (i - 1) + p].test(want - f)) {
          backwards[i - 1] = p;
          want -= f;
          done = true;
        }
      }
  }

  return true;
}

}  // namespace

bool strip_assemble(const mesh* m, int vertices, int repeats, strip_layout* out) {
  int tris = mesh_triangle_count(m);
  int distinct = vertices - repeats;
  int nruns = (distinct - tris) / 2;
  int nfix = repeats - 2 * (nruns - 1);
  if ((distinct - tris) % 2 != 0 || nruns < (int)m->pieces.size() || nruns > tris || nfix < 0 ||
      nfix >= nruns || nfix >= MAX_FIXUPS) {
    fprintf(stderr, "meshgen: %d triangles in %zu pieces can't make %d vertices with %d repeats\n", tris,
            m->pieces.size(), vertices, repeats);
    return false;
  }
  std::vector<run> pieces;
  for (const piece& p : m->pieces)
    pieces.push_back(run{p.index, p.parity});
  std::vector<run> runs;
  std::vector<int> backwards;
  if (!plan_runs(pieces, nruns, nfix, tris, false, &runs, &backwards) &&
      !plan_runs(pieces, nruns, nfix, tris, true, &runs, &backwards)) {
    fprintf(stderr, "meshgen: no run directions give %d fix-ups\n", nfix);
    return false;
  }
  size_t n = runs.size();

  out->index.clear();
  out->runs = (int)n;
  out->fixups = 0;
  for (size_t i = 0; i < n; i++) {
    std::vector<int> r = runs[i].index;
    int parity = start_parity(runs[i], backwards[i]);
    if (backwards[i])
      std::reverse(r.begin(), r.end());
    if (i > 0) {
      out->index.push_back(out->index.back());
      out->index.push_back(r[0]);
      out->index.push_back(r[0]);
      if ((int)(out->index.size() - 1) % 2 != parity) {
        out->index.push_back(r[0]);
        out->fixups++;
      }
      r.erase(r.begin());
    }
    out->index.insert(out->index.end(), r.begin(), r.end());
  }
  int same = 0;
  for (size_t i = 1; i < out->index.size(); i++)
    same += out->index[i] == out->index[i - 1];
  if ((int)out->index.size() != vertices || out->fixups != nfix || same != repeats) {
    fprintf(stderr, "meshgen: strip came out with %zu vertices, %d repeats and %d fix-ups\n",
            out->index.size(), same, out->fixups);
    return false;
  }
  return true;
}
