// Vector and matrix math: 3-D points and 3x3 matrices, and the 4x4
// column-major GL matrices handed to the shaders. A function that makes a
// point or a matrix writes it through its first pointer argument
// (transform_rotatetovector through its last two); the lengths and the dot
// product are returned, and the write functions print. Unless noted, a
// function reads all of its inputs before it writes, so the result may
// overwrite an input.
#ifndef TRANSFORM_H
#define TRANSFORM_H

#include <stdio.h>
#include <GLES2/gl2.h>

#include "vecmat.h"

// 3-D points and 3x3 matrices. Points are column vectors: M.p.
void transform_identitymatrix(ttd_matrix* mat);
void transform_zerovector(ttd_point3d* vec);
void transform_point(ttd_point3d* dest, ttd_matrix* mat, ttd_point3d* src);
void transform_matrix(ttd_matrix* dest, ttd_matrix* a, ttd_matrix* b);
// Rotation by angle (radians, right-handed) about a unit axis.
void transform_genmatrix(ttd_matrix* dest, ttd_point3d* axis, float angle);
void transform_rotate2d(ttd_point2d* dest, ttd_point2d* src, float angle);
// Writes while it reads: dest and src must be different matrices.
void transform_transposematrix(ttd_matrix* dest, ttd_matrix* src);
// A singular matrix gives its adjugate, unscaled.
void transform_invertmatrix(ttd_matrix* dest, ttd_matrix* src);
void transform_crossprod(ttd_point3d* r, const ttd_point3d* u, const ttd_point3d* v);
float transform_dotprod(const ttd_point3d* a, const ttd_point3d* b);
void transform_addvec(ttd_point3d* dest, const ttd_point3d* src1, const ttd_point3d* src2);
void transform_subvec(ttd_point3d* dest, const ttd_point3d* src1, const ttd_point3d* src2);
// A zero vector becomes NaNs.
void transform_normalize(ttd_point3d* dest, ttd_point3d* pt);
float transform_veclength(ttd_point3d* vec);
float transform_distance(ttd_point3d* a, ttd_point3d* b);
// Rebuilds col[0] and col[2] around col[1] and normalises all three.
void transform_cleanmatrix(ttd_matrix* m);
// From two unit vectors: the axis along to x from and the angle pi - theta,
// which turns from onto -to. Aborts when the inputs are not unit vectors.
void transform_rotatetovector(ttd_point3d* from, ttd_point3d* to, ttd_point3d* axis,
                              float* angle);
void transform_writevector(FILE* to, ttd_point3d* vec);
void transform_writematrix(FILE* to, ttd_matrix* mat);

// 4x4 matrices: 16 GLfloat, column-major (row r, column c at 4*c + r).
void transform_identity4(GLfloat* out);
// out = a.b; out may be a, b or both.
void transform_mul4(GLfloat* out, GLfloat* a, GLfloat* b);
void transform_frustum4(GLfloat* mat, GLfloat left, GLfloat right, GLfloat bottom,
                        GLfloat top, GLfloat near, GLfloat far);
// fovy is the full vertical field of view in degrees.
void transform_perspective4(GLfloat* mat, GLfloat fovy, GLfloat aspect, GLfloat nearz,
                            GLfloat farz);
void transform_ortho4(GLfloat* mat, GLfloat left, GLfloat right, GLfloat bottom,
                      GLfloat top, GLfloat near, GLfloat far);
// dst = mat.T: the translation acts in mat's local frame.
void transform_translate4(GLfloat* dst, GLfloat* mat, GLfloat dx, GLfloat dy, GLfloat dz);
void transform_translate4_mat(GLfloat* dst, GLfloat dx, GLfloat dy, GLfloat dz);
void transform_lookat4(GLfloat* dst, const ttd_point3d* eye, const ttd_point3d* centre,
                       const ttd_point3d* up);
// dst = R.mat: the rotation acts after mat.
void transform_rotate4(GLfloat* dst, GLfloat* mat, GLfloat ax, GLfloat ay, GLfloat az,
                       GLfloat angle);
void transform_rotate4_mat(GLfloat* dst, GLfloat ax, GLfloat ay, GLfloat az, GLfloat angle);
// Keeps the upper-left 3x3 only.
void transform_rot_only4(GLfloat* dst, GLfloat* src);
// No check for a singular matrix: that gives infinities and NaNs.
void transform_invert4(GLfloat* dst, GLfloat* mat);
void transform_glmatrix_from_matrix(GLfloat* out, ttd_matrix* mat, ttd_point3d* translation);
// Affine transform of (x, y, z, 1), no division by w.
void transform_point4(ttd_point3d* dest, GLfloat* mat, ttd_point3d* src);
void transform_transpose_point4(ttd_point3d* dest, GLfloat* mat, ttd_point3d* src);
// The full product of mat and a homogeneous point.
void transform_glpoint4(GLfloat* dest, GLfloat* mat, GLfloat* src);

#endif
