// Placing a finished shape in its box: each axis is stretched onto the
// box and then bent, keeping both ends, until the mean of the strip's
// vertices lands on the wanted centroid.
#ifndef MESHGEN_FIT_H
#define MESHGEN_FIT_H

#include <vector>

#include "mesh.h"

// How many times each vertex occurs in the strip.
std::vector<double> strip_weights(const mesh* m, const std::vector<int>& index);
vec3 mesh_weighted_mean(const mesh* m, const std::vector<double>& weight);
void mesh_bounds(const mesh* m, vec3* lo, vec3* hi);
// How much placing the mesh in the box from lo to hi stretches each axis.
vec3 box_stretch(const mesh* m, vec3 lo, vec3 hi);
// Where p lies within the box, 0 to 1 on each axis.
vec3 relative_point(vec3 p, vec3 lo, vec3 hi);
// Where the weighted mean vertex lies within the mesh's own box: what the
// box fit below keeps.
vec3 mesh_relative_centroid(const mesh* m, const std::vector<double>& weight);
// Returns the bend of each axis: u becomes u + k u (1 - u) over the box,
// so |k| says how far the shape had to be pushed (0: not at all).
vec3 fit_to_box(mesh* m, const std::vector<double>& weight, vec3 lo, vec3 hi, vec3 centroid);

#endif
