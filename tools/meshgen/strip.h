// Joins a mesh's pieces into the single triangle strip that the demo
// draws, with exactly the number of vertices and of repeated vertices that
// the mesh's record promises.
#ifndef MESHGEN_STRIP_H
#define MESHGEN_STRIP_H

#include <vector>

#include "mesh.h"

struct strip_layout {
  std::vector<int> index;  // the strip, repeats included
  int runs;
  int fixups;  // joins that repeat the next run's first vertex a third time
};

// The pieces are cut into runs, shared out by length, until the joins (two
// repeats each, three where the next run would start on the wrong parity)
// add up to `repeats`. Returns false, after a message, when no cut of these
// pieces gives `vertices` and `repeats`.
bool strip_assemble(const mesh* m, int vertices, int repeats, strip_layout* out);

#endif
