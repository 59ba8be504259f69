// The compiled-in meshes read back through their public records only (the
// way any other module sees them), and draw_object on the real GL.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "files.h"
#include "gl_context.h"
#include "objects.h"
#include "png_write.h"
#include "scratch.h"

namespace {

// ---- What every mesh must be ---------------------------------------------

struct expected_mesh {
  const char* name;
  object_info* obj;
  int vertices;
  int repeats;
  double box_min[3];
  double box_max[3];
  double centroid[3];
};

// The generator's list of the meshes, with the layout each must meet.
#define EXPECTED_MESH(name, file, vertices, repeats, x0, y0, z0, x1, y1, z1, cx, cy, cz) \
  {#name, &name##_obj, vertices, repeats, {x0, y0, z0}, {x1, y1, z1}, {cx, cy, cz}},
const expected_mesh layout[] = {DEMO_MESHES(EXPECTED_MESH)};
#undef EXPECTED_MESH
const size_t mesh_count = sizeof layout / sizeof layout[0];

// Boxes and centroids are given to two places: each figure lies within
// half a unit in the last place of its entry, give or take float rounding.
const double tolerance = 0.005 + 1e-5;

// The glass: turned about x = 0.309, z = -2.160.
const double glass_x = 0.309, glass_z = -2.160;

bool is_lit(const object_info* obj) { return obj != &table_obj; }
bool is_denture(const object_info* obj) { return obj != &table_obj && obj != &glass_obj; }

// ---- Reading a mesh through its record -------------------------------------

struct vec3 {
  double x, y, z;
};

vec3 sub(vec3 a, vec3 b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) {
  return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(vec3 a) { return sqrt(dot(a, a)); }

const GLfloat* attribute(const object_info* obj, void* start, int i) {
  return (const GLfloat*)((const char*)start + (size_t)i * obj->vertex_size);
}
vec3 position(const object_info* obj, int i) {
  const GLfloat* p = attribute(obj, obj->data.pos, i);
  return vec3{p[0], p[1], p[2]};
}
vec3 normal(const object_info* obj, int i) {
  const GLfloat* n = attribute(obj, obj->data.norm, i);
  return vec3{n[0], n[1], n[2]};
}

// Entries that equal the one before them, whole vertex compared.
int count_repeats(const object_info* obj) {
  int repeats = 0;
  for (int i = 1; i < obj->striplength; i++)
    repeats +=
        memcmp(attribute(obj, obj->data.pos, i), attribute(obj, obj->data.pos, i - 1), obj->vertex_size) == 0;
  return repeats;
}

// Calls f(a, b, c) with the indices of each strip triangle turned the way
// the GL sees it: counter-clockwise as listed for even triangles, the first
// two swapped for odd ones.
template <class F> void each_triangle(const object_info* obj, F f) {
  for (int i = 0; i + 2 < obj->striplength; i++) {
    if (i & 1)
      f(i + 1, i, i + 2);
    else
      f(i, i + 1, i + 2);
  }
}

vec3 face(const object_info* obj, int a, int b, int c) {
  vec3 pa = position(obj, a);
  return cross(sub(position(obj, b), pa), sub(position(obj, c), pa));
}

// ---- The records --------------------------------------------------------

TEST(Objects, EachRecordDescribesItsVertexLayout) {
  for (const expected_mesh& m : layout) {
    SCOPED_TRACE(m.name);
    const object_info* o = m.obj;
    EXPECT_EQ(o->shader_program, 0u);
    EXPECT_EQ(o->attr.pos, 0);
    EXPECT_EQ(o->attr.norm, 1);
    EXPECT_EQ(o->attr.vtxcolour, -1);
    EXPECT_EQ(o->attr.binorm, -1);
    EXPECT_EQ(o->attr.tangent, -1);
    EXPECT_EQ(o->data.vtxcolour, nullptr);
    EXPECT_EQ(o->data.binorm, nullptr);
    EXPECT_EQ(o->data.tangent, nullptr);
    ASSERT_NE(o->data.pos, nullptr);
    EXPECT_EQ((const char*)o->data.norm, (const char*)o->data.pos + 12);
    if (is_lit(o)) {
      EXPECT_EQ(o->attrs, (unsigned)(ATTR_POS | ATTR_NORM));
      EXPECT_EQ(o->vertex_size, 24u);
      EXPECT_EQ(o->attr.texcoord, -1);
      EXPECT_EQ(o->data.texcoord, nullptr);
    } else {
      EXPECT_EQ(o->attrs, (unsigned)(ATTR_POS | ATTR_NORM | ATTR_TEXCOORD));
      EXPECT_EQ(o->vertex_size, 32u);
      EXPECT_EQ(o->attr.texcoord, 2);
      EXPECT_EQ((const char*)o->data.texcoord, (const char*)o->data.pos + 24);
    }
  }
}

TEST(Objects, CountsBoxesAndCentroidsMatchTheLayout) {
  size_t bytes = 0;
  for (const expected_mesh& m : layout) {
    SCOPED_TRACE(m.name);
    const object_info* o = m.obj;
    EXPECT_EQ(o->striplength, m.vertices);
    EXPECT_EQ(count_repeats(o), m.repeats);
    bytes += (size_t)o->striplength * o->vertex_size;
    // The centroid is the mean of the positions of the whole array, each
    // entry counted once, repeats included.
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, sum[3] = {0, 0, 0};
    for (int i = 0; i < o->striplength; i++) {
      const GLfloat* p = attribute(o, o->data.pos, i);
      for (int a = 0; a < 3; a++) {
        lo[a] = fmin(lo[a], p[a]);
        hi[a] = fmax(hi[a], p[a]);
        sum[a] += p[a];
      }
    }
    for (int a = 0; a < 3; a++) {
      EXPECT_NEAR(lo[a], m.box_min[a], tolerance) << "axis " << a;
      EXPECT_NEAR(hi[a], m.box_max[a], tolerance) << "axis " << a;
      EXPECT_NEAR(sum[a] / o->striplength, m.centroid[a], tolerance) << "axis " << a;
    }
  }
  EXPECT_EQ(bytes, 847568u);
}

bool same_vertex(const object_info* o, int i, int j) {
  return memcmp(attribute(o, o->data.pos, i), attribute(o, o->data.pos, j), o->vertex_size) == 0;
}

// Repeats come only in joins: the last vertex of a run twice, then the
// first vertex of the next run twice (three times where the parity of the
// strip asks for it). Whether each run then starts on the right parity shows
// in the windings below.
TEST(Objects, RepeatsOnlyJoinRuns) {
  for (const expected_mesh& m : layout) {
    SCOPED_TRACE(m.name);
    const object_info* o = m.obj;
    int in_joins = 0;
    for (int i = 1; i < o->striplength; i++) {
      if (!same_vertex(o, i, i - 1))
        continue;
      ASSERT_LT(i + 2, o->striplength) << "the strip ends on a repeat";
      // i - 1 and i end a run; i + 1 starts the next, repeated at i + 2.
      ASSERT_FALSE(same_vertex(o, i + 1, i)) << "a run's end repeated more than once at " << i;
      ASSERT_TRUE(same_vertex(o, i + 2, i + 1)) << "a run's start not repeated at " << i + 1;
      int next = i + 3;
      if (next < o->striplength && same_vertex(o, next, i + 1))
        next++;
      ASSERT_TRUE(next >= o->striplength || !same_vertex(o, next, i + 1)) << "at " << i;
      in_joins += next - i - 1;
      i = next;
    }
    EXPECT_EQ(in_joins, count_repeats(o));
  }
}

TEST(Objects, NormalsAreUnitAndAgreeWithTheWinding) {
  for (const expected_mesh& m : layout) {
    SCOPED_TRACE(m.name);
    const object_info* o = m.obj;
    for (int i = 0; i < o->striplength; i++)
      ASSERT_NEAR(length(normal(o, i)), 1.0, 1e-4) << "vertex " << i;
    int triangles = 0, against = 0;
    each_triangle(o, [&](int a, int b, int c) {
      vec3 f = face(o, a, b, c);
      if (length(f) < 1e-9)
        return;  // a join
      triangles++;
      vec3 n = normal(o, a);
      n = vec3{n.x + normal(o, b).x + normal(o, c).x, n.y + normal(o, b).y + normal(o, c).y,
               n.z + normal(o, b).z + normal(o, c).z};
      against += dot(f, n) <= 0.0;
    });
    EXPECT_GT(triangles, 0);
    EXPECT_EQ(against, 0);
  }
}

// Teeth and gums are shells whose counter-clockwise faces look out: their
// triangles enclose a positive volume.
TEST(Objects, TeethAndGumsTurnTheirFacesOutwards) {
  for (const expected_mesh& m : layout) {
    if (!is_denture(m.obj))
      continue;
    SCOPED_TRACE(m.name);
    const object_info* o = m.obj;
    double volume = 0.0;
    each_triangle(o, [&](int a, int b, int c) {
      volume += dot(position(o, a), cross(position(o, b), position(o, c))) / 6.0;
    });
    EXPECT_GT(volume, 0.05);
  }
}

// Every edge of the surface with the triangles that run along it each way,
// vertices at the same place taken as one and triangles without area (the
// joins, and one sliver that closes the palate) left out.
struct edge_count {
  int forwards = 0, backwards = 0;
  double lowest_y = 1e9;
};

std::map<std::pair<std::string, std::string>, edge_count> surface_edges(const object_info* o) {
  auto key = [o](int i) {
    return std::string((const char*)attribute(o, o->data.pos, i), 3 * sizeof(GLfloat));
  };
  std::map<std::pair<std::string, std::string>, edge_count> edges;
  each_triangle(o, [&](int a, int b, int c) {
    if (length(face(o, a, b, c)) < 1e-9)
      return;
    int v[3] = {a, b, c};
    for (int k = 0; k < 3; k++) {
      std::string from = key(v[k]), to = key(v[(k + 1) % 3]);
      bool forwards = from < to;
      edge_count& e = edges[forwards ? std::make_pair(from, to) : std::make_pair(to, from)];
      (forwards ? e.forwards : e.backwards)++;
      e.lowest_y = fmin(e.lowest_y, fmin(position(o, v[k]).y, position(o, v[(k + 1) % 3]).y));
    }
  });
  return edges;
}

// Teeth and gums are closed and turned one way: every edge is run once each
// way. The glass is a cup, the same but for its rim, whose sixteen edges
// have the wall on one side only.
TEST(Objects, DenturesAreClosedAndTheGlassIsOpenOnlyAtItsRim) {
  for (const expected_mesh& m : layout) {
    if (m.obj == &table_obj)
      continue;
    SCOPED_TRACE(m.name);
    int open = 0, open_at_rim = 0, misdirected = 0;
    for (const auto& entry : surface_edges(m.obj)) {
      const edge_count& e = entry.second;
      if (e.forwards > 1 || e.backwards > 1)
        misdirected++;
      else if (e.forwards + e.backwards == 1)
        (e.lowest_y > 12.366 ? open_at_rim : open)++;
    }
    EXPECT_EQ(misdirected, 0);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(open_at_rim, m.obj == &glass_obj ? 16 : 0);
  }
}

TEST(Objects, DenturesStayInsideTheGlass) {
  for (const expected_mesh& m : layout) {
    if (!is_denture(m.obj))
      continue;
    SCOPED_TRACE(m.name);
    double widest = 0.0;
    for (int i = 0; i < m.obj->striplength; i++) {
      vec3 p = position(m.obj, i);
      widest = fmax(widest, hypot(p.x - glass_x, p.z - glass_z));
    }
    EXPECT_LE(widest, 4.71);
  }
}

// Seven rings of sixteen vertices 22.5 degrees apart round the glass's axis,
// widening from 5.475 at the bottom to 7.599 at the rim; the flat bottom
// underneath is a fan round one middle vertex inside the lowest ring.
TEST(Objects, GlassIsATumblerTurnedAboutItsAxis) {
  const object_info* o = &glass_obj;
  std::set<float> ring_heights;
  double lowest = 1e9, highest = -1e9, r_low = 0.0, r_high = 0.0;
  for (int i = 0; i < o->striplength; i++) {
    vec3 p = position(o, i), n = normal(o, i);
    double dx = p.x - glass_x, dz = p.z - glass_z, r = hypot(dx, dz);
    if (n.y < -0.999 && r < 5.475 - 1e-3)
      continue;  // the bottom's middle
    double step = atan2(dz, dx) / (M_PI / 8.0);
    EXPECT_NEAR(step, round(step), 1e-3) << "vertex " << i;
    EXPECT_GE(r, 5.475 - 1e-3);
    EXPECT_LE(r, 7.599 + 1e-3);
    double radial = (n.x * dx + n.z * dz) / r;
    if (n.y < -0.999) {
      EXPECT_LT(fabs(radial), 1e-3);  // the bottom, facing down
      continue;
    }
    EXPECT_GT(radial, 0.9) << "the wall's normals point away from the axis";
    ring_heights.insert((float)p.y);
    if (p.y < lowest)
      lowest = p.y, r_low = r;
    if (p.y > highest)
      highest = p.y, r_high = r;
  }
  EXPECT_EQ(ring_heights.size(), 7u);
  EXPECT_NEAR(lowest, -5.464, 1e-3);
  EXPECT_NEAR(highest, 12.367, 1e-3);
  EXPECT_NEAR(r_low, 5.475, 1e-3);
  EXPECT_NEAR(r_high, 7.599, 1e-3);
  // The lowest ring stands 0.25 above the table top.
  EXPECT_NEAR(lowest - position(&table_obj, 0).y, 0.25, 1e-3);
  // The bottom faces down and lies on the lowest ring.
  bool bottom = false;
  for (int i = 0; i < o->striplength; i++)
    if (normal(o, i).y < -0.999) {
      bottom = true;
      EXPECT_NEAR(position(o, i).y, lowest, 1e-4);
    }
  EXPECT_TRUE(bottom);
}

// A figure of the glass's vertex shader: "const float NAME = VALUE;".
double glass_shader_figure(const std::string& source, const std::string& name) {
  std::string key = "const float " + name + " = ";
  size_t at = source.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "glass.vtx has no " << name;
    return 0.0;
  }
  return atof(source.c_str() + at + key.size());
}

// The glass's shader works its look out at the vertices; the water line,
// the meniscus round it and the lip under the rim stay sharp only where a
// ring sits at each height where their slope changes.
TEST(Objects, GlassHasRingsWhereItsLookChangesWithHeight) {
  std::string source = read_text_file(DEMO_SOURCE_DIR "/shaders/glass.vtx");
  ASSERT_FALSE(source.empty());
  double water = glass_shader_figure(source, "water_line");
  double meniscus = glass_shader_figure(source, "meniscus");
  double rim = glass_shader_figure(source, "rim");
  double lip = glass_shader_figure(source, "lip");
  std::set<double> heights;
  const object_info* o = &glass_obj;
  for (int i = 0; i < o->striplength; i++)
    if (normal(o, i).y > -0.999)
      heights.insert(position(o, i).y);
  for (double y : {water - meniscus, water, water + meniscus, rim - lip, rim}) {
    auto nearest = heights.lower_bound(y - 1e-4);
    EXPECT_TRUE(nearest != heights.end() && *nearest < y + 1e-4) << "no ring at y = " << y;
  }
}

TEST(Objects, TableIsTheGivenQuadFacingUp) {
  const float want[4][8] = {
      {45.0965f, -5.713585f, -47.11945f, 0, 1, 0, 0, 1},
      {-45.50262f, -5.713585f, -47.11945f, 0, 1, 0, 1, 1},
      {45.0965f, -5.713585f, 43.47965f, 0, 1, 0, 0, 0},
      {-45.5026f, -5.713585f, 43.47967f, 0, 1, 0, 1, 0},
  };
  ASSERT_EQ(table_obj.striplength, 4);
  for (int i = 0; i < 4; i++) {
    const GLfloat* p = attribute(&table_obj, table_obj.data.pos, i);
    for (int k = 0; k < 8; k++)
      EXPECT_EQ(p[k], want[i][k]) << "vertex " << i << " float " << k;
  }
  EXPECT_GT(face(&table_obj, 0, 1, 2).y, 0.0);
}

// ---- draw_object on the GL ---------------------------------------------

const int view_width = 320, view_height = 240;

GLuint compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  EXPECT_TRUE(ok);
  return s;
}

// A program with a_position, a_normal and a_texcoord on 0, 1 and 2.
GLuint make_program(const char* vertex, const char* fragment) {
  GLuint p = glCreateProgram();
  glAttachShader(p, compile(GL_VERTEX_SHADER, vertex));
  glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragment));
  glBindAttribLocation(p, 0, "a_position");
  glBindAttribLocation(p, 1, "a_normal");
  glBindAttribLocation(p, 2, "a_texcoord");
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  EXPECT_TRUE(ok);
  return p;
}

const char* const depth_vertex =
    "attribute vec3 a_position;\n"
    "attribute vec3 a_normal;\n"
    "attribute vec2 a_texcoord;\n"
    "uniform mat4 u_mvp;\n"
    "varying float v_keep;\n"
    "void main() {\n"
    "  v_keep = a_normal.x * 0.0 + a_texcoord.x * 0.0;\n"
    "  gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
const char* const depth_fragment =
    "precision mediump float;\n"
    "varying float v_keep;\n"
    "void main() { gl_FragColor = vec4(gl_FragCoord.z + v_keep, 0.0, 0.0, 1.0); }\n";

struct mat4 {
  GLfloat m[16];  // column-major, as the GL takes it
};

mat4 multiply(const mat4& a, const mat4& b) {
  mat4 r;
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++) {
      double s = 0;
      for (int k = 0; k < 4; k++)
        s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = (GLfloat)s;
    }
  return r;
}

mat4 identity() {
  mat4 r = {};
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}
mat4 translate(double x, double y, double z) {
  mat4 r = identity();
  r.m[12] = (GLfloat)x, r.m[13] = (GLfloat)y, r.m[14] = (GLfloat)z;
  return r;
}
mat4 scale(double x, double y, double z) {
  mat4 r = identity();
  r.m[0] = (GLfloat)x, r.m[5] = (GLfloat)y, r.m[10] = (GLfloat)z;
  return r;
}
mat4 rotate_x(double a) {
  mat4 r = identity();
  r.m[5] = (GLfloat)cos(a), r.m[6] = (GLfloat)sin(a), r.m[9] = (GLfloat)-sin(a), r.m[10] = (GLfloat)cos(a);
  return r;
}
mat4 rotate_y(double a) {
  mat4 r = identity();
  r.m[0] = (GLfloat)cos(a), r.m[2] = (GLfloat)-sin(a), r.m[8] = (GLfloat)sin(a), r.m[10] = (GLfloat)cos(a);
  return r;
}
mat4 perspective(double fov_degrees, double aspect, double near, double far) {
  double f = 1.0 / tan(fov_degrees * M_PI / 360.0);
  mat4 r = {};
  r.m[0] = (GLfloat)(f / aspect);
  r.m[5] = (GLfloat)f;
  r.m[10] = (GLfloat)((far + near) / (near - far));
  r.m[11] = -1;
  r.m[14] = (GLfloat)(2 * far * near / (near - far));
  return r;
}

bool array_enabled(GLuint index) {
  GLint on = 0;
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  return on != 0;
}
void* array_pointer(GLuint index) {
  void* p = nullptr;
  glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
  return p;
}
GLint array_stride(GLuint index) {
  GLint s = -1;
  glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &s);
  return s;
}

class DrawObject : public ::testing::Test {
 protected:
  void SetUp() override {
    make_test_gl_context(view_width, view_height);
    program_ = make_program(depth_vertex, depth_fragment);
    glUseProgram(program_);
    mat4 m = identity();
    glUniformMatrix4fv(glGetUniformLocation(program_, "u_mvp"), 1, GL_FALSE, m.m);
    glViewport(0, 0, view_width, view_height);
  }
  void TearDown() override {
    glUseProgram(0);
    glDeleteProgram(program_);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  GLuint program_ = 0;
};

TEST_F(DrawObject, FeedsTheTableOnThreeArraysThenALitMeshOnTwo) {
  draw_object(&table_obj);
  for (GLuint i = 0; i < 3; i++) {
    EXPECT_TRUE(array_enabled(i)) << i;
    EXPECT_EQ(array_stride(i), 32) << i;
  }
  EXPECT_EQ(array_pointer(0), table_obj.data.pos);
  EXPECT_EQ(array_pointer(1), table_obj.data.norm);
  EXPECT_EQ(array_pointer(2), table_obj.data.texcoord);

  draw_object(&tl1_obj);
  EXPECT_TRUE(array_enabled(0));
  EXPECT_TRUE(array_enabled(1));
  EXPECT_FALSE(array_enabled(2)) << "the table's texture coordinates must not feed a tooth";
  EXPECT_EQ(array_pointer(0), tl1_obj.data.pos);
  EXPECT_EQ(array_pointer(1), tl1_obj.data.norm);
  EXPECT_EQ(array_stride(0), 24);
  EXPECT_EQ(array_stride(1), 24);
}

TEST_F(DrawObject, AnEmptyMaskDrawsWithNoArrayEnabled) {
  draw_object(&table_obj);
  object_info bare = {
      0, {-1, -1, -1, -1, -1, -1}, 24, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, 3, 0};
  draw_object(&bare);
  for (GLuint i = 0; i < 3; i++)
    EXPECT_FALSE(array_enabled(i)) << i;
}

// Draws the mesh into a cleared frame and returns the mean depth of what
// covers it, or -1 when nothing does.
double mean_depth(GLuint program, object_info* obj, const mat4& mvp, GLenum cull) {
  glClearColor(0, 0, 0, 0);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_CULL_FACE);
  glCullFace(cull);
  glFrontFace(GL_CCW);
  glUniformMatrix4fv(glGetUniformLocation(program, "u_mvp"), 1, GL_FALSE, mvp.m);
  draw_object(obj);
  std::vector<uint8_t> px = read_test_pixels();
  double sum = 0;
  int covered = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i + 3] == 255) {
      sum += px[i];
      covered++;
    }
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  return covered > 20 ? sum / covered / 255.0 : -1.0;
}

// With back faces culled (counter-clockwise fronts, the GL's default) what
// shows of a mesh is nearer than what shows with front faces culled: the
// outside of every tooth, gum and glass faces the viewer, from every side.
TEST_F(DrawObject, TheOutsideOfEveryMeshFacesTheViewer) {
  for (const expected_mesh& m : layout) {
    if (!is_lit(m.obj))
      continue;
    SCOPED_TRACE(m.name);
    double size = 0;
    for (int a = 0; a < 3; a++)
      size = fmax(size, m.box_max[a] - m.box_min[a]);
    double s = 1.2 / size;
    mat4 fit = multiply(scale(s, s, s),
                        translate(-(m.box_min[0] + m.box_max[0]) / 2, -(m.box_min[1] + m.box_max[1]) / 2,
                                  -(m.box_min[2] + m.box_max[2]) / 2));
    // Round the sides; and from above and below, except into the open glass.
    std::vector<mat4> views;
    for (int k = 0; k < 4; k++)
      views.push_back(rotate_y(k * M_PI / 2 + 0.3));
    if (is_denture(m.obj)) {
      views.push_back(rotate_x(M_PI / 2));
      views.push_back(rotate_x(-M_PI / 2));
    }
    // Square pixels, and +z towards the viewer as in any camera's view.
    mat4 screen = scale(1, (double)view_width / view_height, -1);
    for (size_t v = 0; v < views.size(); v++) {
      mat4 mvp = multiply(screen, multiply(views[v], fit));
      double front = mean_depth(program_, m.obj, mvp, GL_BACK);
      double back = mean_depth(program_, m.obj, mvp, GL_FRONT);
      ASSERT_GT(front, 0.0) << "view " << v;
      ASSERT_GT(back, 0.0) << "view " << v;
      EXPECT_LT(front, back) << "view " << v;
    }
  }
}

// ---- A picture of the set, drawn on the GL as the scene's camera sees it --

const char* const lit_vertex =
    "attribute vec3 a_position;\n"
    "attribute vec3 a_normal;\n"
    "uniform mat4 u_mvp;\n"
    "uniform mat4 u_model;\n"
    "varying vec3 v_normal;\n"
    "void main() {\n"
    "  v_normal = (u_model * vec4(a_normal, 0.0)).xyz;\n"
    "  gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
const char* const lit_fragment =
    "precision mediump float;\n"
    "uniform vec4 u_colour;\n"
    "varying vec3 v_normal;\n"
    "void main() {\n"
    "  vec3 n = normalize(v_normal);\n"
    "  float light = 0.25 + 0.75 * max(dot(n, normalize(vec3(0.4, 0.7, 0.6))), 0.0);\n"
    "  gl_FragColor = vec4(u_colour.rgb * light, u_colour.a);\n"
    "}\n";

// Writes <build>/teeth.png: the set half open and turned a little, in its
// glass on the table. Tooth-white and gum-pink must both show.
TEST_F(DrawObject, DrawsTheSetInItsGlass) {
  GLuint lit = make_program(lit_vertex, lit_fragment);
  glUseProgram(lit);
  GLint u_mvp = glGetUniformLocation(lit, "u_mvp"), u_model = glGetUniformLocation(lit, "u_model");
  GLint u_colour = glGetUniformLocation(lit, "u_colour");
  mat4 camera =
      multiply(perspective(60.0, (double)view_width / view_height, 1.0, 200.0), translate(0, 0, -15));
  mat4 turn = rotate_y(0.5);
  glClearColor(0.05f, 0.05f, 0.07f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  auto draw = [&](object_info* obj, const mat4& model, float r, float g, float b, float a) {
    mat4 mvp = multiply(camera, model);
    glUniformMatrix4fv(u_mvp, 1, GL_FALSE, mvp.m);
    glUniformMatrix4fv(u_model, 1, GL_FALSE, model.m);
    glUniform4f(u_colour, r, g, b, a);
    draw_object(obj);
  };
  // The jaws hinge about y = 0, z = -3.5: the lower one down, the upper up.
  mat4 lower =
      multiply(turn, multiply(translate(0, 0, -3.5), multiply(rotate_x(0.25), translate(0, 0, 3.5))));
  mat4 upper =
      multiply(turn, multiply(translate(0, 0, -3.5), multiply(rotate_x(-1.0 / 6), translate(0, 0, 3.5))));
  for (const expected_mesh& m : layout) {
    if (!is_denture(m.obj))
      continue;
    bool top = m.name[0] == 't';
    if (strstr(m.name, "gum"))
      draw(m.obj, top ? upper : lower, 0.85f, 0.35f, 0.42f, 1.0f);
    else
      draw(m.obj, top ? upper : lower, 0.95f, 0.92f, 0.82f, 1.0f);
  }
  draw(&table_obj, turn, 0.45f, 0.28f, 0.15f, 1.0f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glCullFace(GL_FRONT);
  draw(&glass_obj, turn, 0.7f, 0.85f, 0.95f, 0.2f);
  glCullFace(GL_BACK);
  draw(&glass_obj, turn, 0.7f, 0.85f, 0.95f, 0.2f);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);

  std::vector<uint8_t> px = read_test_pixels();
  png_picture picture(view_width, view_height, px.data(), PNG_COLOR_TYPE_RGB_ALPHA);
  picture.bottom_up = true;  // as the GL reads them
  EXPECT_TRUE(png_write_file(DEMO_BINARY_DIR "/teeth.png", picture));
  int white = 0, pink = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    int r = px[i], g = px[i + 1], b = px[i + 2];
    white += r > 150 && g > 150 && b > 120 && abs(r - g) < 40;
    pink += r > 120 && r > g + 50 && r > b + 30;
  }
  EXPECT_GT(white, 300);
  EXPECT_GT(pink, 300);
  glUseProgram(program_);
  glDeleteProgram(lit);
}

// ---- The generator ---------------------------------------------------------

#ifdef MESHGEN_PATH
// Run again, the generator writes the very files the build compiled.
TEST(MeshGenerator, WritesTheSameBytesAgain) {
  scratch_folder dir("meshgen");
  std::string command = std::string("'") + MESHGEN_PATH + "' '" + dir.path + "'";
  ASSERT_EQ(system(command.c_str()), 0);
#define DATA_FILE(name, file, ...) #file ".h",
  const char* files[] = {DEMO_MESHES(DATA_FILE) "mesh_list.h", "mesh_data.h"};
#undef DATA_FILE
  for (const char* file : files) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> fresh = read_file(dir.file(file));
    EXPECT_FALSE(fresh.empty());
    EXPECT_TRUE(fresh == read_file(std::string(DEMO_MESH_DIR) + "/" + file));
  }
}
#endif

}  // namespace
