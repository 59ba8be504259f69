// Vector and matrix math: aliasing, the sense of rotations and products,
// the degenerate inputs and the text output.
#include "transform.h"

#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"

namespace {

const float kPi = 3.14159265358979f;
const float kNaN = NAN;

// Inputs carry NaN in every w, so any operation that reads w shows NaNs in
// its results.
ttd_point3d pt(float x, float y, float z, float w = kNaN) { return {x, y, z, w}; }

// Takes columns, so a literal at a call site reads as the transpose of the matrix on paper.
ttd_matrix mat3(ttd_point3d c0, ttd_point3d c1, ttd_point3d c2) { return {{c0, c1, c2}}; }

// A well-conditioned matrix with no symmetry, so swapped indices show.
ttd_matrix sample3() {
  // The determinant is 19.1875, well away from zero, so inverting this matrix loses little
  // precision.
  return mat3(pt(2.0f, 0.5f, -1.0f), pt(0.25f, 3.0f, 0.75f), pt(-0.5f, 1.5f, 4.0f));
}

// Column-major: elements 12 to 14 are the translation (1, -2, 3). The bottom row, elements 3, 7,
// 11 and 15, is deliberately not 0 0 0 1, so an operation that assumes it is gives a visibly
// different result.
void sample4(GLfloat* m) {
  const GLfloat v[16] = {2.0f, 0.5f, -1.0f, 0.25f, 0.3f, 3.0f, 0.75f, -0.2f,
                         -0.5f, 1.5f, 4.0f, 0.1f, 1.0f, -2.0f, 3.0f, 1.5f};
  memcpy(m, v, sizeof v);
}

// A second factor unrelated to sample4(), so that a product taken in the wrong order gives other
// numbers.
void sample4b(GLfloat* m) {
  const GLfloat v[16] = {1.0f, -0.5f, 0.2f, 0.0f, 0.7f, 1.2f, -0.3f, 0.4f,
                         0.1f, 0.9f, 2.0f, -0.6f, 4.0f, 5.0f, -6.0f, 1.0f};
  memcpy(m, v, sizeof v);
}

// Includes w, so a bitwise comparison also notices when an operation writes to it.
std::vector<float> floats(const ttd_point3d& p) { return {p.x, p.y, p.z, p.w}; }

// Goes column by column, which puts the w values at indices 3, 7 and 11.
std::vector<float> floats(const ttd_matrix& m) {
  std::vector<float> out;
  for (const ttd_point3d& c : m.col) {
    std::vector<float> f = floats(c);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

std::vector<float> floats(const GLfloat* m, int n) { return std::vector<float>(m, m + n); }

std::vector<float> floats(const ttd_point2d& p) { return {p.x, p.y}; }

// Compares bytes because NaN is unequal to itself, and the w slots usually hold NaN. It is also
// stricter than ==, since it tells 0 from -0.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Leaves w unchecked; tests that care about it look at it themselves. A tolerance of 0 asks for
// exact equality.
void expect_point_near(const ttd_point3d& p, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

void expect_identity4(const GLfloat* m, float tol) {
  // In a 4x4 array the diagonal is at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0f : 0.0f, tol) << "element " << i;
}

// Each case runs one operation twice: into a separate destination, and with
// the destination standing on one of its inputs. The results must agree bit
// for bit.
struct AliasCase {
  const char* name;
  bool point_result;  // a ttd_point3d or ttd_matrix: every fourth float is a w
  // Returns the whole destination. Each call builds its inputs afresh, so an aliased run that
  // overwrites one cannot affect another run.
  std::function<std::vector<float>(bool aliased)> run;
};

// In each name the first argument is the destination, so matrix(b, a, b) writes the product over
// its right factor.
const AliasCase kAliasCases[] = {
    {"point(p, m, p)", true,
     [](bool aliased) {
       ttd_matrix m = sample3();
       ttd_point3d p = pt(1.0f, -2.0f, 3.0f), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &p : &d;
       transform_point(dest, &m, &p);
       return floats(*dest);
     }},
    {"matrix(a, a, b)", true,
     [](bool aliased) {
       ttd_matrix a = sample3(), b = mat3(pt(1, 2, 3), pt(0, 1, 4), pt(5, 6, 0)), d = {};
       ttd_matrix* dest = aliased ? &a : &d;
       // The aliased destination starts with NaN in each w, while d = {} starts with zeros. Giving
       // d the same NaN keeps the bitwise comparison equal when the operation leaves w alone.
       if (!aliased)
         for (ttd_point3d& c : d.col) c.w = kNaN;
       transform_matrix(dest, &a, &b);
       return floats(*dest);
     }},
    {"matrix(b, a, b)", true,
     [](bool aliased) {
       // Each element of the product needs a whole column of b, so storing x into b before y is
       // computed would spoil y.
       ttd_matrix a = sample3(), b = mat3(pt(1, 2, 3), pt(0, 1, 4), pt(5, 6, 0)), d = {};
       ttd_matrix* dest = aliased ? &b : &d;
       if (!aliased)
         for (ttd_point3d& c : d.col) c.w = kNaN;
       transform_matrix(dest, &a, &b);
       return floats(*dest);
     }},
    {"invertmatrix(m, m)", true,
     [](bool aliased) {
       // The cofactors mix elements from different columns, so results stored too early would be
       // read back as input.
       ttd_matrix m = sample3(), d = {};
       ttd_matrix* dest = aliased ? &m : &d;
       if (!aliased)
         for (ttd_point3d& c : d.col) c.w = kNaN;
       transform_invertmatrix(dest, &m);
       return floats(*dest);
     }},
    {"crossprod(u, u, v)", true,
     [](bool aliased) {
       // The true product is (-14, -12.5, 13). If x were stored into u first, y would become 3 *
       // -4 + 14 * 0.5 = -5, and the comparison would fail.
       ttd_point3d u = pt(1, 2, 3), v = pt(-4, 5, 0.5f), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &u : &d;
       transform_crossprod(dest, &u, &v);
       return floats(*dest);
     }},
    {"crossprod(v, u, v)", true,
     [](bool aliased) {
       ttd_point3d u = pt(1, 2, 3), v = pt(-4, 5, 0.5f), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &v : &d;
       transform_crossprod(dest, &u, &v);
       return floats(*dest);
     }},
    {"addvec(a, a, b)", true,
     [](bool aliased) {
       ttd_point3d a = pt(1, 2, 3), b = pt(-4, 5, 0.5f), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &a : &d;
       transform_addvec(dest, &a, &b);
       return floats(*dest);
     }},
    {"subvec(b, a, b)", true,
     [](bool aliased) {
       ttd_point3d a = pt(1, 2, 3), b = pt(-4, 5, 0.5f), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &b : &d;
       transform_subvec(dest, &a, &b);
       return floats(*dest);
     }},
    {"normalize(v, v)", true,
     [](bool aliased) {
       // All three components are divided by the length of the original vector, so it must not be
       // taken from a half-written one.
       ttd_point3d v = pt(1, -2, 2.5f), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &v : &d;
       transform_normalize(dest, &v);
       return floats(*dest);
     }},
    {"rotate2d(p, p)", false,
     [](bool aliased) {
       // The new y depends on the old x, so the in-place run fails if x is stored first. A 2-D
       // point has no w, hence no slot is excused from the NaN check.
       ttd_point2d p = {1.5f, -0.5f}, d = {0, 0};
       ttd_point2d* dest = aliased ? &p : &d;
       transform_rotate2d(dest, &p, 0.7f);
       return floats(*dest);
     }},
    {"mul4(a, a, b)", false,
     [](bool aliased) {
       // d is not initialised, so the comparison relies on the operation writing all sixteen
       // elements.
       GLfloat a[16], b[16], d[16];
       sample4(a);
       sample4b(b);
       GLfloat* out = aliased ? a : d;
       transform_mul4(out, a, b);
       return floats(out, 16);
     }},
    {"mul4(b, a, b)", false,
     [](bool aliased) {
       GLfloat a[16], b[16], d[16];
       sample4(a);
       sample4b(b);
       GLfloat* out = aliased ? b : d;
       transform_mul4(out, a, b);
       return floats(out, 16);
     }},
    {"mul4(a, a, a)", false,
     [](bool aliased) {
       // Here both factors and the destination are one array, so protecting only one of the inputs
       // is not enough.
       GLfloat a[16], d[16];
       sample4(a);
       GLfloat* out = aliased ? a : d;
       transform_mul4(out, a, a);
       return floats(out, 16);
     }},
    {"translate4(m, m)", false,
     [](bool aliased) {
       GLfloat m[16], d[16];
       sample4(m);
       GLfloat* out = aliased ? m : d;
       transform_translate4(out, m, 1.5f, -2.0f, 0.25f);
       return floats(out, 16);
     }},
    {"rotate4(m, m)", false,
     [](bool aliased) {
       // The axis (0.6, 0, 0.8) has length 1, as 0.36 + 0.64 = 1.
       GLfloat m[16], d[16];
       sample4(m);
       GLfloat* out = aliased ? m : d;
       transform_rotate4(out, m, 0.6f, 0.0f, 0.8f, 1.1f);
       return floats(out, 16);
     }},
    {"rot_only4(m, m)", false,
     [](bool aliased) {
       GLfloat m[16], d[16];
       sample4(m);
       GLfloat* out = aliased ? m : d;
       transform_rot_only4(out, m);
       return floats(out, 16);
     }},
    {"invert4(m, m)", false,
     [](bool aliased) {
       GLfloat m[16], d[16];
       sample4(m);
       GLfloat* out = aliased ? m : d;
       transform_invert4(out, m);
       return floats(out, 16);
     }},
    {"point4(p, m, p)", true,
     [](bool aliased) {
       // The bottom row of this matrix is not 0 0 0 1 and p.w is NaN, so reading w would turn the
       // coordinates into NaN.
       GLfloat m[16];
       sample4(m);
       ttd_point3d p = pt(1, -2, 3), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &p : &d;
       transform_point4(dest, m, &p);
       return floats(*dest);
     }},
    {"transpose_point4(p, m, p)", true,
     [](bool aliased) {
       GLfloat m[16];
       sample4(m);
       ttd_point3d p = pt(1, -2, 3), d = pt(0, 0, 0);
       ttd_point3d* dest = aliased ? &p : &d;
       transform_transpose_point4(dest, m, &p);
       return floats(*dest);
     }},
    {"glpoint4(p, m, p)", false,
     [](bool aliased) {
       // Here w is a genuine input of 0.5 and not NaN, so all four results must be numbers and the
       // case is not marked as a point result.
       GLfloat m[16], p[4] = {1, -2, 3, 0.5f}, d[4];
       sample4(m);
       GLfloat* out = aliased ? p : d;
       transform_glpoint4(out, m, p);
       return floats(out, 4);
     }},
};

// The NaN check looks only at the separate result; bitwise equality carries its outcome over to
// the aliased one.
TEST(TransformAliasing, ResultMayOverwriteAnInput) {
  for (const AliasCase& c : kAliasCases) {
    std::vector<float> separate = c.run(false);
    std::vector<float> aliased = c.run(true);
    EXPECT_TRUE(same_bits(separate, aliased)) << c.name;
    // Only the w slots (every fourth of a 3-D result) may hold the NaN the
    // inputs carry there; NaN anywhere else means w was read.
    for (size_t i = 0; i < separate.size(); i++) {
      // Skips index 3 of a point and 3, 7 and 11 of a matrix. Those slots may hold NaN but need
      // not.
      if (!(c.point_result && i % 4 == 3)) {
        EXPECT_FALSE(isnan(separate[i])) << c.name << " element " << i;
      }
    }
  }
}

TEST(TransformVector, GenmatrixTurnsCounterClockwiseAboutTheAxis) {
  ttd_matrix m;
  ttd_point3d z_axis = pt(0, 0, 1);
  transform_genmatrix(&m, &z_axis, kPi / 2);
  // The zeros are the single-precision cosine of pi/2, not exact zeros.
  const float c = cosf(kPi / 2);
  // kPi / 2 rounds to slightly more than a quarter turn, so c is about -4.4e-8. Were it exactly 0,
  // the comparisons below could not tell a computed cosine from a hard-coded zero.
  EXPECT_NE(c, 0.0f);
  EXPECT_EQ(m.col[0].x, c);
  // The first column is the image of the x axis: it lands on +y, which is counter-clockwise seen
  // from +z.
  EXPECT_FLOAT_EQ(m.col[0].y, 1.0f);
  EXPECT_FLOAT_EQ(m.col[1].x, -1.0f);
  EXPECT_EQ(m.col[1].y, c);
  EXPECT_EQ(m.col[2].x, 0.0f);
  EXPECT_EQ(m.col[2].y, 0.0f);
  EXPECT_FLOAT_EQ(m.col[2].z, 1.0f);

  // About x, y goes to z; about y, z goes to x.
  struct { ttd_point3d axis, from, to; } cases[] = {
      {pt(1, 0, 0), pt(0, 1, 0), pt(0, 0, 1)},
      {pt(0, 1, 0), pt(0, 0, 1), pt(1, 0, 0)},
      {pt(0, 0, 1), pt(1, 0, 0), pt(0, 1, 0)},
  };
  // The three cases are cyclic, so a sign error in the terms for just one axis shows up here.
  for (auto& k : cases) {
    ttd_point3d out;
    transform_genmatrix(&m, &k.axis, kPi / 2);
    transform_point(&out, &m, &k.from);
    expect_point_near(out, k.to.x, k.to.y, k.to.z);
  }

  // A general axis stays fixed and the angle is kept.
  ttd_point3d axis = pt(2.0f / 3, -1.0f / 3, 2.0f / 3);
  // The axis is a unit vector, as 4/9 + 1/9 + 4/9 = 1, and has no zero component, so every term of
  // the rotation formula takes part.
  transform_genmatrix(&m, &axis, 0.8f);
  ttd_point3d fixed;
  transform_point(&fixed, &m, &axis);
  expect_point_near(fixed, axis.x, axis.y, axis.z);
  ttd_point3d perp = pt(1.0f / 3, 2.0f / 3, 0), turned;  // at right angles to axis
  transform_point(&turned, &m, &perp);
  // perp is not a unit vector (its square is 5/9), so dividing by that turns the dot product into
  // a cosine. The cosine is the same for either sense of turning; the cases above settle the
  // sense.
  EXPECT_NEAR(transform_dotprod(&perp, &turned) / transform_dotprod(&perp, &perp),
              cosf(0.8f), 1e-6f);
}

TEST(TransformVector, MatrixProductAppliesTheRightFactorFirst) {
  ttd_matrix a, b = sample3(), ab;
  ttd_point3d x_axis = pt(1, 0, 0);
  transform_genmatrix(&a, &x_axis, 0.4f);
  // The product must act as b first and then a. The two routes round differently, hence the looser
  // tolerance below.
  transform_matrix(&ab, &a, &b);
  ttd_point3d p = pt(0.5f, -1.0f, 2.0f), bp, abp, direct;
  transform_point(&bp, &b, &p);
  transform_point(&abp, &a, &bp);
  transform_point(&direct, &ab, &p);
  expect_point_near(direct, abp.x, abp.y, abp.z, 1e-5f);
}

TEST(TransformVector, Rotate2dTurnsCounterClockwise) {
  ttd_point2d p = {1.0f, 0.0f}, out;
  transform_rotate2d(&out, &p, kPi / 2);
  EXPECT_NEAR(out.x, 0.0f, 1e-6f);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f);
}

TEST(TransformVector, TransposeSwapsRowsAndColumns) {
  ttd_matrix m = sample3(), t;
  transform_transposematrix(&t, &m);
  // sample3() has 0.25 at col[1].x but 0.5 at col[0].y, so a plain copy fails here.
  EXPECT_EQ(t.col[0].y, m.col[1].x);
  EXPECT_EQ(t.col[1].x, m.col[0].y);
  EXPECT_EQ(t.col[2].x, m.col[0].z);
  EXPECT_EQ(t.col[0].z, m.col[2].x);
  EXPECT_EQ(t.col[1].z, m.col[2].y);
  EXPECT_EQ(t.col[1].y, m.col[1].y);
}

TEST(TransformVector, InvertmatrixDiagonalSingularAndGeneral) {
  // The first determinant is 16 and the first cofactor 2 * 4 = 8, giving 0.5; the last is 4 / 16 =
  // 0.25. Powers of two keep this exact.
  struct { ttd_matrix in; float d0, d1, d2; } cases[] = {
      {mat3(pt(2, 0, 0), pt(0, 2, 0), pt(0, 0, 4)), 0.5f, 0.5f, 0.25f},
      // Singular: the adjugate, unscaled and unreported.
      {mat3(pt(1, 0, 0), pt(0, 1, 0), pt(0, 0, 0)), 0.0f, 0.0f, 1.0f},
  };
  for (auto& k : cases) {
    for (bool aliased : {false, true}) {
      // Works on a copy, so the aliased pass leaves the case's input as it was.
      ttd_matrix src = k.in, sep;
      ttd_matrix* dest = aliased ? &src : &sep;
      transform_invertmatrix(dest, &src);
      EXPECT_EQ(dest->col[0].x, k.d0);
      EXPECT_EQ(dest->col[1].y, k.d1);
      EXPECT_EQ(dest->col[2].z, k.d2);
      EXPECT_EQ(dest->col[0].y, 0.0f);
      EXPECT_EQ(dest->col[2].x, 0.0f);
      EXPECT_EQ(dest->col[1].z, 0.0f);
    }
  }

  // Every off-diagonal cofactor in place: inverse times matrix is identity.
  ttd_matrix m = sample3(), inv, prod;
  // The diagonal cases cannot show a misplaced or wrongly signed off-diagonal cofactor; this
  // matrix has no zeros to hide one.
  transform_invertmatrix(&inv, &m);
  transform_matrix(&prod, &inv, &m);
  expect_point_near(prod.col[0], 1, 0, 0, 1e-6f);
  expect_point_near(prod.col[1], 0, 1, 0, 1e-6f);
  expect_point_near(prod.col[2], 0, 0, 1, 1e-6f);
}

TEST(TransformVector, NormalizeKeepsWAndTurnsZeroIntoNaN) {
  ttd_point3d v = pt(3, 0, 4, 9.0f), out = pt(0, 0, 0, -5.0f);
  // The length is 5, giving (0.6, 0, 0.8). The destination's own w stays at -5 and the source's 9
  // is not copied over.
  transform_normalize(&out, &v);
  EXPECT_FLOAT_EQ(out.x, 0.6f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_FLOAT_EQ(out.z, 0.8f);
  EXPECT_EQ(out.w, -5.0f);
  transform_normalize(&v, &v);
  EXPECT_EQ(v.w, 9.0f);

  // A zero vector has length 0 and each component becomes 0 / 0. Nothing is reported, so a caller
  // that may have a zero vector must test for it beforehand.
  ttd_point3d zero = pt(0, 0, 0, 2.0f);
  transform_normalize(&zero, &zero);
  EXPECT_TRUE(isnan(zero.x));
  EXPECT_TRUE(isnan(zero.y));
  EXPECT_TRUE(isnan(zero.z));
  EXPECT_EQ(zero.w, 2.0f);
}

TEST(TransformVector, LengthsAndProducts) {
  ttd_point3d a = pt(3, 4, 12), b = pt(1, 1, 1), c;
  // 9 + 16 + 144 = 169, whose root is exactly 13. The differences below are 2, 3 and 11, and the
  // dot product is 3 + 4 + 12.
  EXPECT_EQ(transform_veclength(&a), 13.0f);
  EXPECT_EQ(transform_distance(&a, &b), sqrtf(4 + 9 + 121));
  EXPECT_EQ(transform_dotprod(&a, &b), 19.0f);
  ttd_point3d x = pt(1, 0, 0), y = pt(0, 1, 0);
  transform_crossprod(&c, &x, &y);
  expect_point_near(c, 0, 0, 1, 0);
}

TEST(TransformVector, CleanmatrixRebuildsAroundColumnOne) {
  // The columns are neither unit length nor at right angles: col[0] leans towards col[1], whose
  // length is 2.
  ttd_matrix m = mat3(pt(1.0f, 1.0f, 0.5f), pt(0, 2, 0), pt(0.3f, 0.0f, 7.0f));
  transform_cleanmatrix(&m);
  // Column 1 keeps its direction and is only scaled to length 1; the other two have to give way to
  // it.
  expect_point_near(m.col[1], 0, 1, 0);
  for (int j = 0; j < 3; j++)
    EXPECT_NEAR(transform_veclength(&m.col[j]), 1.0f, 1e-6f) << "column " << j;
  EXPECT_NEAR(transform_dotprod(&m.col[0], &m.col[1]), 0.0f, 1e-6f);
  EXPECT_NEAR(transform_dotprod(&m.col[0], &m.col[2]), 0.0f, 1e-6f);
  EXPECT_NEAR(transform_dotprod(&m.col[1], &m.col[2]), 0.0f, 1e-6f);
  // Right-handed, with col[0] still on the side it started.
  ttd_point3d z;
  transform_crossprod(&z, &m.col[0], &m.col[1]);
  expect_point_near(z, m.col[2].x, m.col[2].y, m.col[2].z);
  EXPECT_GT(m.col[0].x, 0.0f);
}

TEST(TransformVector, RotatetovectorGivesAxisToCrossFromAndSupplement) {
  // One acute and one obtuse angle, so a result that silently folds angles into a quarter turn
  // fails for one of them.
  for (float theta : {0.3f, 2.5f}) {
    ttd_point3d from = pt(1, 0, 0), to = pt(cosf(theta), sinf(theta), 0), axis = pt(0, 0, 0, 4.0f);
    float angle = 0;
    transform_rotatetovector(&from, &to, &axis, &angle);
    // to x from has z = -sin(theta), negative for both angles, so the unit axis is (0, 0, -1).
    expect_point_near(axis, 0, 0, -1);
    EXPECT_EQ(axis.w, 4.0f);
    // For theta 0.3 the angle returned is about 2.84, not 0.3.
    EXPECT_NEAR(angle, kPi - theta, 1e-6f) << "theta " << theta;
    // Turned by the result, from lands on -to.
    ttd_matrix r;
    ttd_point3d landed;
    // Turning by 2.84 about -z takes from to the direction 0.3 - pi, which is opposite to. A
    // caller that wants to arrive at to itself must allow for this half turn.
    transform_genmatrix(&r, &axis, angle);
    transform_point(&landed, &r, &from);
    expect_point_near(landed, -to.x, -to.y, -to.z, 1e-6f);
  }

  ttd_point3d x = pt(1, 0, 0), y = pt(0, 1, 0), neg_x = pt(-1, 0, 0), axis;
  float angle = 0;
  // At a right angle the supplement equals the angle itself, so only the axis shows the convention
  // here.
  transform_rotatetovector(&x, &y, &axis, &angle);
  expect_point_near(axis, 0, 0, -1);
  EXPECT_FLOAT_EQ(angle, kPi / 2);

  // Parallel vectors: the angle is pi (same) or 0 (opposite), the axis NaN.
  transform_rotatetovector(&x, &x, &axis, &angle);
  EXPECT_FLOAT_EQ(angle, kPi);
  // The cross product of parallel vectors is zero, and normalising it gives NaN. The angle is
  // still usable, but the axis must not be passed on.
  EXPECT_TRUE(isnan(axis.x) && isnan(axis.y) && isnan(axis.z));
  transform_rotatetovector(&x, &neg_x, &axis, &angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_TRUE(isnan(axis.x) && isnan(axis.y) && isnan(axis.z));
}

TEST(TransformVector, RotatetovectorReportsNaNAndCarriesOn) {
  ttd_point3d from = pt(kNaN, 0, 0), to = pt(0, 1, 0), axis;
  float angle = 0;
  // Capturing has to begin before the call. A NaN is reported in two lines on stderr and the
  // function still returns, unlike the abort on vectors that are too long.
  testing::internal::CaptureStderr();
  transform_rotatetovector(&from, &to, &axis, &angle);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "rotate is nan\ntemp=nan\n");
  EXPECT_TRUE(isnan(angle));
}

TEST(TransformVectorDeathTest, RotatetovectorAbortsOnLongVectors) {
  // The dot product of these vectors is 0, a valid cosine, so the abort has to come from a check
  // on their size. The ^ in the pattern requires the message to come first on stderr.
  ttd_point3d from = pt(2, 0, 0), to = pt(0, 2, 0), axis;
  float angle = 0;
  EXPECT_DEATH(transform_rotatetovector(&from, &to, &axis, &angle),
               "^Bad vectors! Normalise first\\.\n");
}

// Runs a writer on a temporary file and returns the text. The rewind() is needed between writing
// and reading the same stream; a failed tmpfile() returns a text that no expectation matches.
std::string written(const std::function<void(FILE*)>& write) {
  FILE* f = tmpfile();
  if (f == nullptr)
    return "tmpfile failed";
  write(f);
  rewind(f);
  std::string text = read_rest(f);
  fclose(f);
  return text;
}

TEST(TransformVector, WritesFourDecimals) {
  ttd_point3d v = pt(1, 2.5f, -3);
  EXPECT_EQ(written([&](FILE* f) { transform_writevector(f, &v); }),
            "(1.0000 2.5000 -3.0000)\n");

  // The identity is symmetric, so it checks only the format; the next matrix tells rows from
  // columns.
  ttd_matrix id;
  transform_identitymatrix(&id);
  EXPECT_EQ(written([&](FILE* f) { transform_writematrix(f, &id); }),
            "(1.0000 0.0000 0.0000)\n(0.0000 1.0000 0.0000)\n(0.0000 0.0000 1.0000)\n");
  // Rows, not columns.
  ttd_matrix m = mat3(pt(1, 2, 3), pt(4, 5, 6), pt(7, 8, 9.5f));
  EXPECT_EQ(written([&](FILE* f) { transform_writematrix(f, &m); }),
            "(1.0000 4.0000 7.0000)\n(2.0000 5.0000 8.0000)\n(3.0000 6.0000 9.5000)\n");
}

// ---- 4x4 ----

TEST(Transform4, Mul4AppliesTheRightFactorFirst) {
  GLfloat a[16], b[16], ab[16];
  sample4(a);
  sample4b(b);
  transform_mul4(ab, a, b);
  // Both bottom rows differ from 0 0 0 1, so w changes on the way. transform_glpoint4() carries it
  // from one step to the next, which transform_point4() would not.
  GLfloat p[4] = {0.5f, -1.0f, 2.0f, 1.0f}, bp[4], abp[4], direct[4];
  transform_glpoint4(bp, b, p);
  transform_glpoint4(abp, a, bp);
  transform_glpoint4(direct, ab, p);
  for (int i = 0; i < 4; i++)
    EXPECT_NEAR(direct[i], abp[i], 1e-5f) << i;
}

TEST(Transform4, ProjectionValues) {
  GLfloat m[16];
  // The arguments are the vertical angle in degrees, the aspect, near and far. With 1 / tan(45
  // degrees) = 1, element 0 is 1 / 2, element 10 is (1 + 3) / (1 - 3) = -2 and element 14 is 2 * 1
  // * 3 / (1 - 3) = -3.
  transform_perspective4(m, 90, 2, 1, 3);
  for (int i = 0; i < 16; i++) {
    switch (i) {
      case 0: EXPECT_NEAR(m[i], 0.5f, 1e-6f); break;
      case 5: EXPECT_NEAR(m[i], 1.0f, 1e-6f); break;
      case 10: EXPECT_EQ(m[i], -2.0f); break;
      case 11: EXPECT_EQ(m[i], -1.0f); break;
      case 14: EXPECT_EQ(m[i], -3.0f); break;
      default: EXPECT_EQ(m[i], 0.0f) << i;
    }
  }

  GLfloat f[16], p[16];
  // At near distance 1, a 90 degree view reaches tan(45 degrees) = 1 to each side, so both calls
  // describe the same volume.
  transform_frustum4(f, -1, 1, -1, 1, 1, 3);
  transform_perspective4(p, 90, 1, 1, 3);
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(f[i], p[i], 1e-6f) << i;
  EXPECT_EQ(f[15], 0.0f);
  // An off-centre frustum shears by its centre.
  transform_frustum4(f, 0, 2, -1, 3, 1, 3);
  // Element 8 is (2 + 0) / (2 - 0) = 1 and element 9 is (3 - 1) / (3 + 1) = 0.5.
  EXPECT_EQ(f[8], 1.0f);
  EXPECT_EQ(f[9], 0.5f);

  // The scales are 2 / 4, 2 / 2 and -2 / 2, and the depth offset is -(3 + 1) / (3 - 1) = -2.
  transform_ortho4(m, -2, 2, -1, 1, 1, 3);
  const GLfloat ortho[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -2, 1};
  // EXPECT_EQ accepts -0 for 0, which a centred volume may well produce; same_bits() would reject
  // it.
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(m[i], ortho[i]) << i;
  transform_ortho4(m, 0, 4, 0, 2, 1, 3);
  // A box from 0 to 4 and 0 to 2 has to move its centre to the origin: -4 / 4 and -2 / 2.
  EXPECT_EQ(m[12], -1.0f);
  EXPECT_EQ(m[13], -1.0f);
}

TEST(Transform4, LookatPutsEyeAtOriginAndCentreOnMinusZ) {
  GLfloat m[16];
  ttd_point3d eye = pt(0, 0, 15), centre = pt(0, 0, 0), up = pt(0, 1, 0);
  // This eye already looks along -z with y up, so no rotation remains and the matrix is a pure
  // translation.
  transform_lookat4(m, &eye, &centre, &up);
  GLfloat expected[16];
  transform_translate4_mat(expected, 0, 0, -15);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(m[i], expected[i]) << i;

  // Looking along -x from (10, 2, 0): centre ahead, up stays up, x-z turned.
  eye = pt(10, 2, 0);
  centre = pt(0, 2, 0);
  // up has length 3 on purpose: above lies 3 units over the eye and must stay at 3, so the length
  // of up must not scale the view.
  up = pt(0, 3, 0);
  transform_lookat4(m, &eye, &centre, &up);
  ttd_point3d out, above = pt(10, 5, 0), left = pt(10, 2, 4);
  transform_point4(&out, m, &eye);
  expect_point_near(out, 0, 0, 0);
  transform_point4(&out, m, &centre);
  expect_point_near(out, 0, 0, -10);
  transform_point4(&out, m, &above);
  expect_point_near(out, 0, 3, 0);
  // Looking along -x with y up, the viewer's right is -z, so a point 4 units towards +z appears at
  // x = -4.
  transform_point4(&out, m, &left);
  expect_point_near(out, -4, 0, 0);
}

TEST(Transform4, TranslateActsInTheLocalFrame) {
  GLfloat id[16], a[16], b[16];
  transform_identity4(id);
  transform_translate4(a, id, 1.5f, -2, 3);
  transform_translate4_mat(b, 1.5f, -2, 3);
  EXPECT_TRUE(same_bits(floats(a, 16), floats(b, 16)));

  GLfloat r[16];
  transform_rotate4_mat(r, 0, 0, 1, kPi / 2);
  // The matrix is r times the translation: the step along x is taken in the turned frame and ends
  // at (0, 1, 0). In the opposite order it would end at (1, 0, 0).
  transform_translate4(a, r, 1, 0, 0);
  ttd_point3d origin = pt(0, 0, 0), out;
  transform_point4(&out, a, &origin);
  expect_point_near(out, 0, 1, 0);
}

TEST(Transform4, RotateIsAppliedAfterTheMatrix) {
  GLfloat r[16];
  transform_rotate4_mat(r, 0, 0, 1, kPi / 2);
  ttd_point3d x = pt(1, 0, 0), out;
  transform_point4(&out, r, &x);
  expect_point_near(out, 0, 1, 0);
  EXPECT_EQ(r[3], 0.0f);
  EXPECT_EQ(r[12], 0.0f);
  EXPECT_EQ(r[15], 1.0f);

  // R.T moves the origin to (5, 0, 0) and then turns it to (0, 5, 0).
  GLfloat t[16], rt[16], expected[16];
  transform_translate4_mat(t, 5, 0, 0);
  // The rotation goes on the left, whereas transform_translate4() puts its translation on the
  // right. Multiplied on the right, it would leave the origin at (5, 0, 0).
  transform_rotate4(rt, t, 0, 0, 1, kPi / 2);
  transform_mul4(expected, r, t);
  // Bitwise equality ties transform_rotate4() to the rounding of transform_mul4(), so a rewrite
  // that adds the terms in another order can fail here.
  EXPECT_TRUE(same_bits(floats(rt, 16), floats(expected, 16)));
  ttd_point3d origin = pt(0, 0, 0);
  transform_point4(&out, rt, &origin);
  expect_point_near(out, 0, 5, 0, 1e-5f);
}

TEST(Transform4, RotOnlyDropsTranslationAndBottomRow) {
  GLfloat m[16], out[16];
  sample4(m);
  transform_rot_only4(out, m);
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
    EXPECT_EQ(out[i], m[i]) << i;
  for (int i : {3, 7, 11, 12, 13, 14})
    EXPECT_EQ(out[i], 0.0f) << i;
  // The corner is set to 1, not copied: sample4() has 1.5 there.
  EXPECT_EQ(out[15], 1.0f);
}

TEST(Transform4, GlmatrixFromMatrixPlacesColumnsAndTranslation) {
  ttd_matrix m = sample3();
  ttd_point3d t = pt(7, 8, 9);
  GLfloat out[16];
  // Every w in m and t is NaN, so the fourth element of each column must come from the constants
  // 0, 0, 0, 1 and not from the inputs.
  transform_glmatrix_from_matrix(out, &m, &t);
  const GLfloat expected[16] = {2.0f, 0.5f, -1.0f, 0, 0.25f, 3.0f, 0.75f, 0,
                                -0.5f, 1.5f, 4.0f, 0, 7, 8, 9, 1};
  EXPECT_TRUE(same_bits(floats(out, 16), floats(expected, 16)));
}

TEST(Transform4, Invert4RoundTripAndSingular) {
  GLfloat inputs[2][16];
  sample4(inputs[0]);
  // A typical model-view: rotation and translation.
  GLfloat r[16];
  transform_rotate4_mat(r, 0.6f, 0.0f, 0.8f, 1.1f);
  transform_translate4(inputs[1], r, 3, -4, 5);
  for (GLfloat* m : inputs) {
    for (bool aliased : {false, true}) {
      GLfloat copy[16], sep[16], prod[16];
      // The aliased pass overwrites its input, and the original m is still needed for the products
      // below.
      memcpy(copy, m, sizeof copy);
      GLfloat* inv = aliased ? copy : sep;
      transform_invert4(inv, copy);
      transform_mul4(prod, inv, m);
      expect_identity4(prod, 1e-5f);
      // Checks the product in both orders.
      transform_mul4(prod, m, inv);
      expect_identity4(prod, 1e-5f);
    }
  }

  // Two equal rows (small integers, so the determinant is exactly 0):
  // silently infinite or NaN.
  GLfloat singular[16] = {1, 1, 3, 0, 2, 2, -1, 1, 0, 0, 4, 2, 5, 5, 1, 1};
  GLfloat inv[16];
  transform_invert4(inv, singular);
  bool degenerate = false;
  // One infinite or NaN element is enough. No error is returned, so callers must look for this
  // themselves.
  for (GLfloat v : inv)
    degenerate = degenerate || !isfinite(v);
  EXPECT_TRUE(degenerate);
}

TEST(Transform4, Point4SkipsTheDivisionGlpoint4KeepsW) {
  GLfloat proj[16];
  transform_perspective4(proj, 90, 1, 1, 3);
  ttd_point3d p = pt(1, 2, -2, 6.0f), out = pt(0, 0, 0, -1.0f);
  // z becomes -2 * -2 - 3 = 1. Dividing by the resulting w of 2 would give (0.5, 1, 0.5), and
  // using p.w = 6 would give z = -14.
  transform_point4(&out, proj, &p);
  expect_point_near(out, 1, 2, 1);
  EXPECT_EQ(out.w, -1.0f);

  GLfloat hp[4] = {1, 2, -2, 1}, hout[4];
  transform_glpoint4(hout, proj, hp);
  EXPECT_NEAR(hout[0], 1.0f, 1e-6f);
  EXPECT_NEAR(hout[1], 2.0f, 1e-6f);
  EXPECT_EQ(hout[2], 1.0f);
  // The undivided w, here 2, is handed back, so the perspective division is left to the caller.
  EXPECT_EQ(hout[3], 2.0f);

  // The homogeneous w weighs the translation column.
  GLfloat t[16], dir[4] = {1, 2, 3, 0};
  transform_translate4_mat(t, 5, 6, 7);
  // With w = 0 the input is a direction and passes through unchanged; with w = 1 it would become
  // (6, 8, 10).
  transform_glpoint4(hout, t, dir);
  EXPECT_TRUE(same_bits(floats(hout, 4), floats(dir, 4)));
}

TEST(Transform4, TransposePoint4ReadsTheTranspose) {
  GLfloat m[16], t[16];
  sample4(m);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      t[4 * c + r] = m[4 * r + c];
  ttd_point3d p = pt(1, -2, 3), a = pt(0, 0, 0, 0), b = pt(0, 0, 0, 0);
  transform_point4(&a, t, &p);
  // The bottom row of m takes the place of the translation here: x is 2 - 1 - 3 + 0.25 = -1.75,
  // the last term being m[3].
  transform_transpose_point4(&b, m, &p);
  EXPECT_TRUE(same_bits(floats(a), floats(b)));
}

}  // namespace
