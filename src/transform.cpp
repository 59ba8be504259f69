// Vector and matrix math in single precision. The few steps that need the
// extra range or accuracy (reciprocal lengths and determinants, the arc sine
// of rotatetovector, the perspective cotangent) are done in double precision
// and rounded back; everything else stays float, with float literals and the
// float library calls, so nothing is silently widened.
#include "transform.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

const double kPi = 3.141592653589793;

// Element (row, column) of a 3x3 matrix: component row of col[column].
float get3(const ttd_matrix* m, int row, int column) {
  // Any row other than 0 or 1 reads z, and the column must be 0 to 2. Neither is checked.
  const ttd_point3d& c = m->col[column];
  return row == 0 ? c.x : row == 1 ? c.y : c.z;
}

// The counterpart of get3, with the same fallback to z. The column's w is left alone.
void set3(ttd_matrix* m, int row, int column, float value) {
  ttd_point3d& c = m->col[column];
  if (row == 0)
    c.x = value;
  else if (row == 1)
    c.y = value;
  else
    c.z = value;
}

// The three values are computed by the caller before the first store. Functions that pass
// expressions of their inputs straight in can therefore write their result over one of those
// inputs. w is never touched.
void set_xyz(ttd_point3d* p, float x, float y, float z) {
  p->x = x;
  p->y = y;
  p->z = z;
}

}  // namespace

// ---- 3-D points and 3x3 matrices ----

void transform_identitymatrix(ttd_matrix* mat) {
  set_xyz(&mat->col[0], 1.0f, 0.0f, 0.0f);
  set_xyz(&mat->col[1], 0.0f, 1.0f, 0.0f);
  set_xyz(&mat->col[2], 0.0f, 0.0f, 1.0f);
}

void transform_zerovector(ttd_point3d* vec) {
  set_xyz(vec, 0.0f, 0.0f, 0.0f);
}

// Computes mat times src as a sum of the matrix columns weighted by x, y and z. dest may be src.
void transform_point(ttd_point3d* dest, ttd_matrix* mat, ttd_point3d* src) {
  const ttd_point3d* c = mat->col;
  float x = src->x, y = src->y, z = src->z;
  set_xyz(dest, c[0].x * x + c[1].x * y + c[2].x * z,
          c[0].y * x + c[1].y * y + c[2].y * z,
          c[0].z * x + c[1].z * y + c[2].z * z);
}

// The result is a times b, so applied to a point it does b first and then a.
void transform_matrix(ttd_matrix* dest, ttd_matrix* a, ttd_matrix* b) {
  // All three columns are formed before dest is touched, so dest may be a
  // or b; the columns' w stay as they were.
  ttd_point3d result[3];
  for (int j = 0; j < 3; j++)
    transform_point(&result[j], a, &b->col[j]);
  for (int j = 0; j < 3; j++)
    set_xyz(&dest->col[j], result[j].x, result[j].y, result[j].z);
}

// Rodrigues' rotation formula, with angle in radians and axis of unit length; another length does
// not give a pure rotation. For axis (0, 0, 1) and a quarter turn, s = 1, c = 0 and v = 1, so
// col[0] becomes (0, 1, 0): x turns towards y.
void transform_genmatrix(ttd_matrix* dest, ttd_point3d* axis, float angle) {
  float s, c;
  sincosf(angle, &s, &c);
  float v = 1.0f - c;
  float x = axis->x, y = axis->y, z = axis->z;
  set_xyz(&dest->col[0], c + x * x * v, x * y * v + z * s, x * z * v - y * s);
  set_xyz(&dest->col[1], x * y * v - z * s, c + y * y * v, y * z * v + x * s);
  set_xyz(&dest->col[2], x * z * v + y * s, y * z * v - x * s, c + z * z * v);
}

void transform_rotate2d(ttd_point2d* dest, ttd_point2d* src, float angle) {
  float s, c;
  sincosf(angle, &s, &c);
  // Both coordinates are saved first because dest may be src, and dest->y still needs the old x.
  float x = src->x, y = src->y;
  dest->x = x * c - y * s;
  dest->y = x * s + y * c;
}

// dest must be a different matrix from src: in place, writing element (0, 1) would destroy the
// value that (1, 0) is filled from later.
void transform_transposematrix(ttd_matrix* dest, ttd_matrix* src) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      set3(dest, i, j, get3(src, j, i));
}

void transform_invertmatrix(ttd_matrix* dest, ttd_matrix* src) {
  // Working from a copy lets dest be src.
  float m[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      m[i][j] = get3(src, i, j);

  // The determinant, expanded down the first column. It is compared with exactly zero below, so a
  // tiny but nonzero value still gets divided by.
  float det = m[0][0] * m[1][1] * m[2][2] - m[0][0] * m[2][1] * m[1][2]
            + m[1][0] * m[2][1] * m[0][2] - m[1][0] * m[0][1] * m[2][2]
            + m[2][0] * m[0][1] * m[1][2] - m[2][0] * m[1][1] * m[0][2];
  // A singular matrix is taken on trust: it yields its adjugate, unscaled.
  float idet = det != 0.0f ? static_cast<float>(1.0 / static_cast<double>(det)) : 1.0f;

  // Each element is a cofactor, already transposed into place, times the reciprocal determinant.
  // For a diagonal of 2, 4 and 5 the determinant is 40 and element (0, 0) is 4 * 5 / 40 = 0.5.
  set3(dest, 0, 0, (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * idet);
  set3(dest, 0, 1, -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) * idet);
  set3(dest, 0, 2, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * idet);
  set3(dest, 1, 0, -(m[1][0] * m[2][2] - m[1][2] * m[2][0]) * idet);
  set3(dest, 1, 1, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * idet);
  set3(dest, 1, 2, -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) * idet);
  set3(dest, 2, 0, (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * idet);
  set3(dest, 2, 1, -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) * idet);
  set3(dest, 2, 2, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * idet);
}

// Right-handed: x cross y gives z, and swapping u and v flips the sign. The locals let r be u or
// v.
void transform_crossprod(ttd_point3d* r, const ttd_point3d* u, const ttd_point3d* v) {
  float x = u->y * v->z - u->z * v->y;
  float y = u->z * v->x - u->x * v->z;
  float z = u->x * v->y - u->y * v->x;
  set_xyz(r, x, y, z);
}

float transform_dotprod(const ttd_point3d* a, const ttd_point3d* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

void transform_addvec(ttd_point3d* dest, const ttd_point3d* src1, const ttd_point3d* src2) {
  set_xyz(dest, src1->x + src2->x, src1->y + src2->y, src1->z + src2->z);
}

void transform_subvec(ttd_point3d* dest, const ttd_point3d* src1, const ttd_point3d* src2) {
  set_xyz(dest, src1->x - src2->x, src1->y - src2->y, src1->z - src2->z);
}

// (3, 0, 4) has a sum of 25 and a reciprocal length of 0.2, giving (0.6, 0, 0.8). dest may be pt.
void transform_normalize(ttd_point3d* dest, ttd_point3d* pt) {
  float x = pt->x, y = pt->y, z = pt->z;
  float sum = x * x + y * y + z * z;
  // No guard for a zero vector: 0 times infinity makes it NaN.
  double length = sqrt(static_cast<double>(sum));
  float rlen = static_cast<float>(1.0 / length);
  set_xyz(dest, x * rlen, y * rlen, z * rlen);
}

float transform_veclength(ttd_point3d* vec) {
  return sqrtf(vec->x * vec->x + vec->y * vec->y + vec->z * vec->z);
}

float transform_distance(ttd_point3d* a, ttd_point3d* b) {
  float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
  return sqrtf(dx * dx + dy * dy + dz * dz);
}

void transform_cleanmatrix(ttd_matrix* m) {
  // col[1] keeps its direction; the other two are rebuilt around it.
  transform_crossprod(&m->col[2], &m->col[0], &m->col[1]);
  // col[2] is now perpendicular to both old columns, so this cross product gives a col[0] at right
  // angles to the other two. It must come second, since the line above needs the old col[0]. The
  // result is right-handed whatever the input was; parallel col[0] and col[1] give a zero product
  // and end as NaNs.
  transform_crossprod(&m->col[0], &m->col[1], &m->col[2]);
  for (int j = 0; j < 3; j++)
    transform_normalize(&m->col[j], &m->col[j]);
}

// Gives the axis and angle that, used with transform_genmatrix, turn from onto the negative of to.
// The angle is pi minus the one between the two vectors. For from (1, 0, 0) and to (0.6, 0.8, 0),
// perp is (0, 0, -0.8), the arc sine 0.927 and the angle 2.214. Both inputs must be of unit
// length.
void transform_rotatetovector(ttd_point3d* from, ttd_point3d* to, ttd_point3d* axis,
                              float* angle) {
  ttd_point3d perp = {0.0f, 0.0f, 0.0f, 0.0f};
  transform_crossprod(&perp, to, from);
  float temp = transform_veclength(&perp);
  // For unit vectors this length is the sine of the angle between them, and asin has no answer
  // above 1. A NaN compares false and passes on to the isnan test below.
  if (temp > 1.0f) {
    fputs("Bad vectors! Normalise first.\n", stderr);
    abort();
  }

  float dot = to->x * from->x + to->y * from->y + to->z * from->z;
  double arc = asin(static_cast<double>(temp));
  // The sine is the same for an angle and for pi minus it, so the sign of the dot product picks
  // between the two.
  float rotate = static_cast<float>(dot < 0.0f ? arc : kPi - arc);
  if (isnan(rotate)) {
    fputs("rotate is nan\n", stderr);
    fprintf(stderr, "temp=%f\n", static_cast<double>(temp));
  }

  // Parallel or opposite vectors leave perp at zero, so the axis becomes NaN although the angle is
  // finite.
  transform_normalize(axis, &perp);
  *angle = rotate;
}

void transform_writevector(FILE* to, ttd_point3d* vec) {
  fprintf(to, "(%.4f %.4f %.4f)\n", static_cast<double>(vec->x), static_cast<double>(vec->y),
          static_cast<double>(vec->z));
}

// Prints row by row, as the matrix is written on paper, although it is stored by columns.
void transform_writematrix(FILE* to, ttd_matrix* mat) {
  for (int i = 0; i < 3; i++)
    fprintf(to, "(%.4f %.4f %.4f)\n", static_cast<double>(get3(mat, i, 0)),
            static_cast<double>(get3(mat, i, 1)), static_cast<double>(get3(mat, i, 2)));
}

// ---- 4x4 column-major GL matrices ----

void transform_identity4(GLfloat* out) {
  // The diagonal of a 4x4 array sits at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; i++)
    out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The product a times b, which applies b to a point first. Element (r, c) is at index 4 * c + r,
// as glUniformMatrix4fv expects without transposing.
void transform_mul4(GLfloat* out, GLfloat* a, GLfloat* b) {
  // Built in a temporary and copied at the end, so out may be a or b.
  GLfloat result[16];
  for (int c = 0; c < 4; c++) {
    for (int r = 0; r < 4; r++) {
      GLfloat sum = 0.0f;
      for (int k = 0; k < 4; k++)
        sum += a[4 * k + r] * b[4 * c + k];
      result[4 * c + r] = sum;
    }
  }
  memcpy(out, result, sizeof result);
}

// near and far are positive distances along -z, and opposite planes must differ or the divisions
// fail. With near 1 and far 3, mat[10] is -2 and mat[14] is -3: a point at z = -1 gets depth -1,
// and one at z = -3 gets 3 / 3 = 1 after the division by w.
void transform_frustum4(GLfloat* mat, GLfloat left, GLfloat right, GLfloat bottom,
                        GLfloat top, GLfloat near, GLfloat far) {
  for (int i = 0; i < 16; i++)
    mat[i] = 0.0f;
  mat[0] = 2.0f * near / (right - left);
  mat[5] = 2.0f * near / (top - bottom);
  mat[8] = (right + left) / (right - left);
  mat[9] = (top + bottom) / (top - bottom);
  mat[10] = -(far + near) / (far - near);
  mat[11] = -1.0f;
  mat[14] = -2.0f * far * near / (far - near);
}

void transform_perspective4(GLfloat* mat, GLfloat fovy, GLfloat aspect, GLfloat nearz,
                            GLfloat farz) {
  // Half the field of view, in radians.
  float fov_rad = static_cast<float>(static_cast<double>(fovy) / 360.0 * kPi);
  // fovy is the full vertical angle in degrees. For 90 the half angle is 45 degrees and cot is 1;
  // an aspect of 2 then halves mat[0] to 0.5.
  float sine = sinf(fov_rad);
  float cot = static_cast<float>(cos(static_cast<double>(fov_rad)) / static_cast<double>(sine));
  float deltaz = farz - nearz;

  for (int i = 0; i < 16; i++)
    mat[i] = 0.0f;
  mat[0] = cot / aspect;
  mat[5] = cot;
  mat[10] = -(farz + nearz) / deltaz;
  mat[11] = -1.0f;
  mat[14] = -2.0f * nearz * farz / deltaz;
}

// Maps the box onto -1 to 1 on each axis. w stays 1, so distance does not shrink anything. With
// near 1 and far 200, z = -1 gives (2 - 201) / 199 = -1.
void transform_ortho4(GLfloat* mat, GLfloat left, GLfloat right, GLfloat bottom,
                      GLfloat top, GLfloat near, GLfloat far) {
  for (int i = 0; i < 16; i++)
    mat[i] = 0.0f;
  mat[0] = 2.0f / (right - left);
  mat[5] = 2.0f / (top - bottom);
  mat[10] = -2.0f / (far - near);
  mat[12] = -(right + left) / (right - left);
  mat[13] = -(top + bottom) / (top - bottom);
  mat[14] = -(far + near) / (far - near);
  mat[15] = 1.0f;
}

// Computes mat times a translation, so the shift happens before mat and along mat's own axes. Only
// the last column differs from mat.
void transform_translate4(GLfloat* dst, GLfloat* mat, GLfloat dx, GLfloat dy, GLfloat dz) {
  GLfloat column[4];
  for (int r = 0; r < 4; r++)
    column[r] = mat[r] * dx + mat[4 + r] * dy + mat[8 + r] * dz + mat[12 + r];
  // The first three columns are carried over unchanged. In place they are already there, and
  // memcpy must not be given overlapping ranges.
  if (dst != mat)
    memcpy(dst, mat, 12 * sizeof(GLfloat));
  for (int r = 0; r < 4; r++)
    dst[12 + r] = column[r];
}

void transform_translate4_mat(GLfloat* dst, GLfloat dx, GLfloat dy, GLfloat dz) {
  transform_identity4(dst);
  dst[12] = dx;
  dst[13] = dy;
  dst[14] = dz;
}

// eye and centre must differ and up must not be parallel to the line between them, or a
// normalisation turns the matrix into NaNs.
void transform_lookat4(GLfloat* dst, const ttd_point3d* eye, const ttd_point3d* centre,
                       const ttd_point3d* up) {
  ttd_point3d l = {0.0f, 0.0f, 0.0f, 0.0f};
  ttd_point3d s = {0.0f, 0.0f, 0.0f, 0.0f};
  ttd_point3d uq = {0.0f, 0.0f, 0.0f, 0.0f};
  transform_subvec(&l, centre, eye);
  transform_normalize(&l, &l);
  transform_crossprod(&s, &l, up);
  transform_normalize(&s, &s);
  // s and l are perpendicular unit vectors, so their product already has unit length.
  transform_crossprod(&uq, &s, &l);

  // Rows s, uq and -l: the view direction goes to -z, up to +y.
  GLfloat m[16] = {
      s.x, uq.x, -l.x, 0.0f,
      s.y, uq.y, -l.y, 0.0f,
      s.z, uq.z, -l.z, 0.0f,
      0.0f, 0.0f, 0.0f, 1.0f,
  };
  // The translation acts first, moving the eye to the origin before the axes are turned. An eye at
  // (0, 0, 15) looking at the origin with up along y gives an identity rotation and a z shift of
  // -15.
  transform_translate4(dst, m, -eye->x, -eye->y, -eye->z);
}

// Unlike transform_translate4, this puts the new transform on the left, so the rotation happens
// after mat. dst may be mat.
void transform_rotate4(GLfloat* dst, GLfloat* mat, GLfloat ax, GLfloat ay, GLfloat az,
                       GLfloat angle) {
  GLfloat rotation[16];
  transform_rotate4_mat(rotation, ax, ay, az, angle);
  transform_mul4(dst, rotation, mat);
}

// The axis must be of unit length and the angle is in radians, as for transform_genmatrix.
void transform_rotate4_mat(GLfloat* dst, GLfloat ax, GLfloat ay, GLfloat az, GLfloat angle) {
  ttd_point3d axis = {ax, ay, az, 0.0f};
  ttd_matrix rotation;
  transform_genmatrix(&rotation, &axis, angle);
  ttd_point3d origin = {0.0f, 0.0f, 0.0f, 0.0f};
  transform_glmatrix_from_matrix(dst, &rotation, &origin);
}

// Keeps the upper-left 3x3 block, including any scale in it, and drops the translation. Each
// element is read from the index it is written to, so dst may be src.
void transform_rot_only4(GLfloat* dst, GLfloat* src) {
  for (int c = 0; c < 3; c++) {
    for (int r = 0; r < 3; r++)
      dst[4 * c + r] = src[4 * c + r];
    dst[4 * c + 3] = 0.0f;
  }
  dst[12] = dst[13] = dst[14] = 0.0f;
  dst[15] = 1.0f;
}

void transform_invert4(GLfloat* dst, GLfloat* mat) {
  // Cramer's rule on the transpose, sharing the 2x2 products. mat is copied
  // first, so dst may be mat.
  GLfloat src[16];
  GLfloat tmp[12];
  for (int i = 0; i < 4; i++) {
    // src[0..3] becomes the first row of mat, src[4..7] the second, and so on.
    src[i] = mat[4 * i];
    src[i + 4] = mat[4 * i + 1];
    src[i + 8] = mat[4 * i + 2];
    src[i + 12] = mat[4 * i + 3];
  }

  // Products of the last two rows, src[8..15], which the cofactors in dst[0..7] are built from.
  tmp[0] = src[10] * src[15];
  tmp[1] = src[11] * src[14];
  tmp[2] = src[9] * src[15];
  tmp[3] = src[11] * src[13];
  tmp[4] = src[9] * src[14];
  tmp[5] = src[10] * src[13];
  tmp[6] = src[8] * src[15];
  tmp[7] = src[11] * src[12];
  tmp[8] = src[8] * src[14];
  tmp[9] = src[10] * src[12];
  tmp[10] = src[8] * src[13];
  tmp[11] = src[9] * src[12];

  dst[0] = tmp[0] * src[5] + tmp[3] * src[6] + tmp[4] * src[7];
  dst[0] -= tmp[1] * src[5];
  dst[0] -= tmp[2] * src[6];
  dst[0] -= tmp[5] * src[7];
  dst[1] = tmp[1] * src[4] + tmp[6] * src[6] + tmp[9] * src[7];
  dst[1] -= tmp[0] * src[4];
  dst[1] -= tmp[7] * src[6];
  dst[1] -= tmp[8] * src[7];
  dst[2] = tmp[2] * src[4] + tmp[7] * src[5] + tmp[10] * src[7];
  dst[2] -= tmp[3] * src[4];
  dst[2] -= tmp[6] * src[5];
  dst[2] -= tmp[11] * src[7];
  dst[3] = tmp[5] * src[4] + tmp[8] * src[5] + tmp[11] * src[6];
  dst[3] -= tmp[4] * src[4];
  dst[3] -= tmp[9] * src[5];
  dst[3] -= tmp[10] * src[6];
  dst[4] = tmp[1] * src[1] + tmp[2] * src[2] + tmp[5] * src[3];
  dst[4] -= tmp[0] * src[1];
  dst[4] -= tmp[3] * src[2];
  dst[4] -= tmp[4] * src[3];
  dst[5] = tmp[0] * src[0] + tmp[7] * src[2] + tmp[8] * src[3];
  dst[5] -= tmp[1] * src[0];
  dst[5] -= tmp[6] * src[2];
  dst[5] -= tmp[9] * src[3];
  dst[6] = tmp[3] * src[0] + tmp[6] * src[1] + tmp[11] * src[3];
  dst[6] -= tmp[2] * src[0];
  dst[6] -= tmp[7] * src[1];
  dst[6] -= tmp[10] * src[3];
  dst[7] = tmp[4] * src[0] + tmp[9] * src[1] + tmp[10] * src[2];
  dst[7] -= tmp[5] * src[0];
  dst[7] -= tmp[8] * src[1];
  dst[7] -= tmp[11] * src[2];

  // tmp is reused here for products of the first two rows, needed by dst[8..15], so dst[0..7] must
  // be finished by now.
  tmp[0] = src[2] * src[7];
  tmp[1] = src[3] * src[6];
  tmp[2] = src[1] * src[7];
  tmp[3] = src[3] * src[5];
  tmp[4] = src[1] * src[6];
  tmp[5] = src[2] * src[5];
  tmp[6] = src[0] * src[7];
  tmp[7] = src[3] * src[4];
  tmp[8] = src[0] * src[6];
  tmp[9] = src[2] * src[4];
  tmp[10] = src[0] * src[5];
  tmp[11] = src[1] * src[4];

  dst[8] = tmp[0] * src[13] + tmp[3] * src[14] + tmp[4] * src[15];
  dst[8] -= tmp[1] * src[13];
  dst[8] -= tmp[2] * src[14];
  dst[8] -= tmp[5] * src[15];
  dst[9] = tmp[1] * src[12] + tmp[6] * src[14] + tmp[9] * src[15];
  dst[9] -= tmp[0] * src[12];
  dst[9] -= tmp[7] * src[14];
  dst[9] -= tmp[8] * src[15];
  dst[10] = tmp[2] * src[12] + tmp[7] * src[13] + tmp[10] * src[15];
  dst[10] -= tmp[3] * src[12];
  dst[10] -= tmp[6] * src[13];
  dst[10] -= tmp[11] * src[15];
  dst[11] = tmp[5] * src[12] + tmp[8] * src[13] + tmp[11] * src[14];
  dst[11] -= tmp[4] * src[12];
  dst[11] -= tmp[9] * src[13];
  dst[11] -= tmp[10] * src[14];
  dst[12] = tmp[2] * src[10] + tmp[5] * src[11] + tmp[1] * src[9];
  dst[12] -= tmp[4] * src[11];
  dst[12] -= tmp[0] * src[9];
  dst[12] -= tmp[3] * src[10];
  dst[13] = tmp[8] * src[11] + tmp[0] * src[8] + tmp[7] * src[10];
  dst[13] -= tmp[6] * src[10];
  dst[13] -= tmp[9] * src[11];
  dst[13] -= tmp[1] * src[8];
  dst[14] = tmp[6] * src[9] + tmp[11] * src[11] + tmp[3] * src[8];
  dst[14] -= tmp[10] * src[11];
  dst[14] -= tmp[2] * src[8];
  dst[14] -= tmp[7] * src[9];
  dst[15] = tmp[10] * src[10] + tmp[4] * src[8] + tmp[9] * src[9];
  dst[15] -= tmp[8] * src[9];
  dst[15] -= tmp[11] * src[10];
  dst[15] -= tmp[5] * src[8];

  // No test for zero: a singular matrix turns into infinities and NaNs.
  GLfloat det = src[0] * dst[0] + src[1] * dst[1] + src[2] * dst[2] + src[3] * dst[3];
  // The determinant comes from the first row and its cofactors in dst[0..3], so it has to be taken
  // before dst is scaled. For a diagonal of 2, 2, 2 and 1 it is 8, and dst[0] goes from 4 to 0.5.
  det = 1.0f / det;
  for (int i = 0; i < 16; i++)
    dst[i] *= det;
}

// The columns' w is ignored and the bottom row set to 0, 0, 0, 1, so callers may leave w unset.
void transform_glmatrix_from_matrix(GLfloat* out, ttd_matrix* mat, ttd_point3d* translation) {
  for (int c = 0; c < 3; c++) {
    out[4 * c + 0] = mat->col[c].x;
    out[4 * c + 1] = mat->col[c].y;
    out[4 * c + 2] = mat->col[c].z;
    out[4 * c + 3] = 0.0f;
  }
  out[12] = translation->x;
  out[13] = translation->y;
  out[14] = translation->z;
  out[15] = 1.0f;
}

// Takes src as having w = 1 and ignores the matrix's bottom row: there is no division, so a
// projection matrix does not give projected points here.
void transform_point4(ttd_point3d* dest, GLfloat* mat, ttd_point3d* src) {
  float x = src->x, y = src->y, z = src->z;
  set_xyz(dest, mat[0] * x + mat[4] * y + mat[8] * z + mat[12],
          mat[1] * x + mat[5] * y + mat[9] * z + mat[13],
          mat[2] * x + mat[6] * y + mat[10] * z + mat[14]);
}

// Multiplies by the transpose of mat, so mat[3], mat[7] and mat[11] act as the translation. With a
// pure rotation this undoes transform_point4.
void transform_transpose_point4(ttd_point3d* dest, GLfloat* mat, ttd_point3d* src) {
  float x = src->x, y = src->y, z = src->z;
  set_xyz(dest, mat[0] * x + mat[1] * y + mat[2] * z + mat[3],
          mat[4] * x + mat[5] * y + mat[6] * z + mat[7],
          mat[8] * x + mat[9] * y + mat[10] * z + mat[11]);
}

// All four components go through, and w is left undivided for the caller. The copy in p lets dest
// be src.
void transform_glpoint4(GLfloat* dest, GLfloat* mat, GLfloat* src) {
  GLfloat p[4] = {src[0], src[1], src[2], src[3]};
  for (int r = 0; r < 4; r++)
    dest[r] = mat[r] * p[0] + mat[4 + r] * p[1] + mat[8 + r] * p[2] + mat[12 + r] * p[3];
}
