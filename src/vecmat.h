// Single-precision points and 3x3 matrices shared by the math module and
// the scenes.
#ifndef VECMAT_H
#define VECMAT_H

struct ttd_point2d {
  float x;
  float y;
};

// w rides along for the caller's use: the math module never reads it and
// leaves a destination's w as it was.
struct ttd_point3d {
  float x;
  float y;
  float z;
  float w;
};

// Three columns; element (i, j) is component i of col[j]. The columns of a
// rotation are the images of the x, y and z axes.
struct ttd_matrix {
  ttd_point3d col[3];
};

#endif
