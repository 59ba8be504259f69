// meshgen: builds the chompy scene's meshes (thirty teeth, two gums, the
// glass and the table), checks them against the layout they must meet,
// and writes one vertex-data header per mesh, with the list of them all
// (mesh_list.h) that the demo, its tests and the build read.
//
//   meshgen OUTDIR [--report] [--preview PICTURE.png]
//
// The output depends on nothing but this program, so the same build gives
// the same bytes.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

#include "check.h"
#include "fit.h"
#include "glass.h"
#include "gums.h"
#include "layout.h"
#include "preview.h"
#include "strip.h"
#include "teeth.h"
#include "writer.h"

struct built_mesh {
  const mesh_target* target;
  mesh shape;
  strip_layout strip;
  std::vector<lit_vertex> data;  // the strip as stored: floats, repeats included
  std::string what;
  std::string fit;  // how far the shape was pushed into its box
};

static std::map<std::string, built_mesh> built;

static const mesh* find_tooth(const char* name) { return &built[name].shape; }

static std::vector<lit_vertex> to_floats(const mesh* m, const std::vector<int>& index) {
  std::vector<lit_vertex> out;
  for (int i : index) {
    vec3 p = m->pos[i], n = m->norm[i];
    out.push_back(lit_vertex{{(float)p.x, (float)p.y, (float)p.z}, {(float)n.x, (float)n.y, (float)n.z}});
  }
  return out;
}

static const char* tooth_words(const char* name) {
  static const char* const kinds[] = {"",
                                      "central incisor",
                                      "lateral incisor",
                                      "canine",
                                      "first premolar",
                                      "second premolar",
                                      "first molar",
                                      "second molar",
                                      "third molar"};
  static char buf[80];
  snprintf(buf, sizeof buf, "%s %s on the %s side", name[0] == 't' ? "upper" : "lower", kinds[name[2] - '0'],
           name[1] == 'l' ? "-x" : "+x");
  return buf;
}

// ---- Checks on the data exactly as it will be compiled --------------------

static bool near(double a, double b, double tolerance) { return fabs(a - b) <= tolerance; }
static bool near3(vec3 a, vec3 b, double tolerance) {
  return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) && near(a.z, b.z, tolerance);
}

// The layout gives boxes and centroids to two places: each figure must lie
// within half a unit in the last place of its entry, give or take the
// rounding of the floats that the data holds.
static const double layout_rounding = 0.005 + 1e-5;

static bool check_mesh(const built_mesh& b, bool report) {
  const mesh_target* t = b.target;
  const std::vector<lit_vertex>& d = b.data;
  int repeats = 0;
  vec3 lo = v3(1e9, 1e9, 1e9), hi = v3(-1e9, -1e9, -1e9), sum = v3(0, 0, 0);
  double worst_normal = 0.0, widest = 0.0;
  for (size_t i = 0; i < d.size(); i++) {
    if (i > 0 && memcmp(&d[i], &d[i - 1], sizeof d[i]) == 0)
      repeats++;
    vec3 p = v3(d[i].pos[0], d[i].pos[1], d[i].pos[2]);
    vec3 n = v3(d[i].norm[0], d[i].norm[1], d[i].norm[2]);
    lo = v3(fmin(lo.x, p.x), fmin(lo.y, p.y), fmin(lo.z, p.z));
    hi = v3(fmax(hi.x, p.x), fmax(hi.y, p.y), fmax(hi.z, p.z));
    sum = sum + p;
    worst_normal = fmax(worst_normal, fabs(length(n) - 1.0));
    widest = fmax(widest, hypot(p.x - glass_layout_0.axis_x, p.z - glass_layout_0.axis_z));
  }
  vec3 centroid = sum * (1.0 / d.size());
  int bad = check_bad_windings(&b.shape);
  // Teeth and gums are shells: turned outwards they enclose a positive volume.
  if (t->kind != MESH_GLASS && mesh_signed_volume(&b.shape) <= 0.0)
    bad++;
  // Teeth and gums are closed; the glass is open at its rim only.
  edge_report edges = check_edges(&b.shape, glass_layout_0.top_y);
  bool glass = t->kind == MESH_GLASS;
  if (edges.open > 0 || edges.misdirected > 0 || (glass ? edges.open_at_rim != glass_layout_0.segments
                                                         : edges.open_at_rim > 0))
    bad++;
  bool in_glass = glass || widest <= 4.71;
  bool ok = (int)d.size() == t->vertices && repeats == t->repeats && worst_normal < 1e-5 && bad == 0 &&
            near3(lo, t->box_min, layout_rounding) && near3(hi, t->box_max, layout_rounding) &&
            near3(centroid, t->centroid, layout_rounding) && in_glass;
  if (report || !ok)
    printf(
        "%-9s %4zu vertices %3d repeats, %d runs, box (%.4f %.4f %.4f)..(%.4f %.4f %.4f), centroid (%.4f "
        "%.4f "
        "%.4f), %.3f from the glass axis, %d open edges (%d at the rim), %d misdirected%s%s\n",
        t->name, d.size(), repeats, b.strip.runs, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, centroid.x, centroid.y,
        centroid.z, widest, edges.open, edges.open_at_rim, edges.misdirected, bad ? ", faces turned the wrong way" : "",
        ok ? "" : "  <-- does not meet its layout");
  if (report && !b.fit.empty())
    printf("          %s\n", b.fit.c_str());
  return ok;
}

// ---- A picture of the set, drawn as the scene draws it -----------------

static vec3 turn_y(vec3 p, double a) {
  return v3(p.x * cos(a) + p.z * sin(a), p.y, -p.x * sin(a) + p.z * cos(a));
}
static vec3 turn_x(vec3 p, double a) {
  return v3(p.x, p.y * cos(a) - p.z * sin(a), p.y * sin(a) + p.z * cos(a));
}

// open: 1 wide open, 0 shut; the jaws hinge about y = 0, z = -3.5.
static preview_object posed(const built_mesh& b, double turn, double open, vec3 colour, double alpha) {
  const char* n = b.target->name;
  double hinge = 0.0;
  if (b.target->kind == MESH_TOOTH || b.target->kind == MESH_GUM)
    hinge = (n[0] == 't' ? -open / 3.0 : open * 0.5);
  preview_object o;
  o.colour = colour;
  o.alpha = alpha;
  for (const lit_vertex& v : b.data) {
    vec3 p = v3(v.pos[0], v.pos[1], v.pos[2]), q = v3(v.norm[0], v.norm[1], v.norm[2]);
    p = turn_x(p + v3(0, 0, 3.5), hinge) - v3(0, 0, 3.5);
    q = turn_x(q, hinge);
    o.strip.push_back(preview_vertex{turn_y(p, turn), turn_y(q, turn)});
  }
  return o;
}

static std::vector<preview_object> scene(double turn, double open, bool with_glass, bool upper_only) {
  std::vector<preview_object> objects;
  for (auto& entry : built) {
    const built_mesh& b = entry.second;
    if (upper_only && b.target->name[0] != 't')
      continue;
    switch (b.target->kind) {
    case MESH_TOOTH:
      objects.push_back(posed(b, turn, open, v3(0.93, 0.9, 0.8), 1.0));
      break;
    case MESH_GUM:
      objects.push_back(posed(b, turn, open, v3(0.86, 0.36, 0.42), 1.0));
      break;
    case MESH_GLASS:
      if (with_glass)
        objects.push_back(posed(b, turn, open, v3(0.7, 0.85, 0.95), 0.22));
      break;
    case MESH_TABLE:
      if (with_glass)
        objects.push_back(posed(b, turn, open, v3(0.45, 0.28, 0.15), 1.0));
      break;
    }
  }
  return objects;
}

static bool write_preview(const char* filename) {
  const int W = 640, H = 480;
  preview_image img = preview_make(2 * W, 2 * H, v3(0.06, 0.06, 0.08));
  struct shot {
    double turn, open;
    bool glass;
    vec3 eye, centre;
  } shots[4] = {
      {0.5, 0.5, true, v3(0, 0, 15), v3(0, 0, 0)},         // the scene's own camera
      {2.7, 1.0, false, v3(0, 0.5, 10), v3(0, 0, -1.0)},   // from behind, wide open
      {-0.35, 1.0, false, v3(0, 0.6, 7.5), v3(0, 0, -1)},  // close, open
      {0.0, 0.0, false, v3(0, -7, 3), v3(0, 1, -1.5)},     // from below: the upper palate
  };
  for (int i = 0; i < 4; i++) {
    preview_view v{(i % 2) * W, (i / 2) * H, W, H, shots[i].eye, shots[i].centre, 60.0};
    std::vector<preview_object> objects = scene(shots[i].turn, shots[i].open, shots[i].glass, i == 3);
    preview_draw(&img, v, objects);
  }
  return preview_write_png(&img, filename);
}

// ---- Building ----------------------------------------------------------

// Teeth are made to scale, so only how unevenly x and z were stretched
// says anything; gums are made to size.
static std::string fit_words(vec3 stretch, vec3 bend, bool to_scale) {
  char buf[160];
  if (to_scale)
    snprintf(buf, sizeof buf, "box fit: x stretched %.3f times as much as z; bends %.2f %.2f %.2f",
             stretch.x / stretch.z, bend.x, bend.y, bend.z);
  else
    snprintf(buf, sizeof buf, "box fit: stretched %.3f %.3f %.3f; bends %.2f %.2f %.2f", stretch.x, stretch.y,
             stretch.z, bend.x, bend.y, bend.z);
  return buf;
}

static bool build_all(void) {
  for (int i = 0; i < mesh_target_count; i++) {
    const mesh_target* t = &mesh_targets[i];
    if (t->kind != MESH_TOOTH)
      continue;
    built_mesh& b = built[t->name];
    b.target = t;
    b.what = tooth_words(t->name);
    tooth_report r;
    if (!teeth_build(t, &b.shape, &b.strip, &r))
      return false;
    b.fit = fit_words(r.stretch, r.bend, true);
    if (r.squeeze > 0.0)
      b.fit += ", pressed in by " + std::to_string(r.squeeze);
  }
  for (const char* name : {"topgum", "bottomgum"}) {
    built_mesh& b = built[name];
    b.target = layout_find(name);
    b.what = name[0] == 't' ? "the upper gum with its palate" : "the lower gum";
    gum_report r;
    if (!gums_build(b.target, find_tooth, &b.shape, &b.strip, &r))
      return false;
    b.fit = fit_words(r.stretch, r.bend, false);
  }
  built_mesh& g = built["glass"];
  g.target = layout_find("glass");
  g.what = "the glass, a tumbler";
  double ring_y[16];
  if (!glass_build(g.target, &g.shape, &g.strip, ring_y))
    return false;
  g.fit = "rings at y =";
  for (int r = 0; r < glass_layout_0.rings; r++) {
    char y[16];
    snprintf(y, sizeof y, " %.3f", ring_y[r]);
    g.fit += y;
  }
  for (auto& entry : built)
    entry.second.data = to_floats(&entry.second.shape, entry.second.strip.index);
  built_mesh& table = built["table"];
  table.target = layout_find("table");
  for (const table_vertex_data& v : table_quad)
    table.data.push_back(lit_vertex{{v.pos[0], v.pos[1], v.pos[2]}, {v.norm[0], v.norm[1], v.norm[2]}});
  table.shape.pos = {v3(0, 0, 0)};
  return true;
}

int main(int argc, char** argv) {
  const char* out_dir = nullptr;
  const char* preview = nullptr;
  bool report = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--report") == 0)
      report = true;
    else if (strcmp(argv[i], "--preview") == 0 && i + 1 < argc)
      preview = argv[++i];
    else if (argv[i][0] != '-' && !out_dir)
      out_dir = argv[i];
    else {
      fprintf(stderr, "usage: meshgen OUTDIR [--report] [--preview PICTURE.png]\n");
      return 2;
    }
  }
  if (!out_dir && !preview && !report) {
    fprintf(stderr, "usage: meshgen OUTDIR [--report] [--preview PICTURE.png]\n");
    return 2;
  }
  if (!build_all())
    return 1;
  bool ok = true;
  size_t bytes = 0;
  for (int i = 0; i < mesh_target_count; i++) {
    const built_mesh& b = built[mesh_targets[i].name];
    bytes += b.data.size() * (b.target->kind == MESH_TABLE ? 32 : 24);
    if (b.target->kind != MESH_TABLE)
      ok = check_mesh(b, report) && ok;
  }
  if (report)
    printf("%zu bytes of vertex data\n", bytes);
  if (!ok || bytes != 847568) {
    fprintf(stderr, "meshgen: the meshes do not meet their layout\n");
    return 1;
  }
  if (out_dir)
    for (int i = 0; i < mesh_target_count; i++) {
      const built_mesh& b = built[mesh_targets[i].name];
      if (b.target->kind == MESH_TABLE ? !writer_table(out_dir, b.target)
                                       : !writer_lit_mesh(out_dir, b.target, b.what.c_str(), b.data))
        return 1;
    }
  if (out_dir && !writer_mesh_list(out_dir))
    return 1;
  if (preview && !write_preview(preview))
    return 1;
  return 0;
}
