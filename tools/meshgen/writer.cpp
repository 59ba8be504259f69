/*
 * Turns finished meshes into generated C++ header text. Each mesh goes to its own header: a shared
 * opener writes the banner, the caller adds a vertex struct and array, and a shared closer reports
 * whether the writing succeeded. The index over all meshes is instead built up as two strings in
 * one pass over the layout, then written whole. Failures are printed to stderr and returned as
 * false.
 */
#include "writer.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "glass.h"

// The shortest text that reads back as exactly this float, always with a
// decimal point or an exponent so that the suffix makes it a float literal.
static std::string float_text(float v) {
  char buf[40];
  // Nine significant digits are enough to tell any two floats apart, so the loop needs no
  // fallback. 0.1f stops at six digits as "0.1"; 1.0f/3 needs eight, "0.33333334".
  for (int digits = 6; digits <= 9; digits++) {
    snprintf(buf, sizeof buf, "%.*g", digits, (double)v);
    if (strtof(buf, nullptr) == v)
      break;
  }
  std::string s = buf;
  // "1" has to become "1.0f", since "1f" is not valid C++; "1e-05" can take the suffix as it is.
  if (s.find_first_of(".e") == std::string::npos)
    s += ".0";
  return s + "f";
}

// A braced initialiser of n floats; texture coordinates pass 2.
static std::string triple(const float* v, int n) {
  std::string s = "{";
  for (int i = 0; i < n; i++)
    s += (i ? ", " : "") + float_text(v[i]);
  return s + "}";
}

// On success the caller owns the stream and must end with close_header. Opening with "w" empties
// an existing header at once, before any new data is written.
static FILE* open_header(const char* dir, const mesh_target* target, const char* what) {
  std::string path = std::string(dir) + "/" + target->file + ".h";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    perror(path.c_str());
    return nullptr;
  }
  fprintf(f, "// %s: %s.\n", target->file, what);
  // These counts come from the layout entry, while the array size in writer_lit_mesh comes from
  // the strip itself.
  fprintf(f, "// One triangle strip of %d vertices, %d of them repeats that join its runs.\n",
          target->vertices, target->repeats);
  fprintf(f, "// Written by tools/meshgen; change the generator, not this file.\n\n");
  fprintf(f, "#include <GLES2/gl2.h>\n\n");
  return f;
}

static bool close_header(FILE* f, const mesh_target* target) {
  // The fclose result matters because buffered text may only reach the disk there. Unlike ||, |
  // makes both calls, so the stream is closed even after a failed write.
  if (ferror(f) | fclose(f)) {
    fprintf(stderr, "meshgen: can't write %s.h\n", target->file);
    return false;
  }
  return true;
}

bool writer_lit_mesh(const char* dir, const mesh_target* target, const char* what,
                     const std::vector<lit_vertex>& strip) {
  FILE* f = open_header(dir, target, what);
  if (!f)
    return false;
  const char* n = target->name;
  fprintf(f, "struct %s_vertex {\n  GLfloat pos[3];\n  GLfloat norm[3];\n};\n\n", n);
  fprintf(f, "static const %s_vertex %s_vertices[%zu] = {\n", n, n, strip.size());
  for (const lit_vertex& v : strip)
    fprintf(f, "    {%s, %s},\n", triple(v.pos, 3).c_str(), triple(v.norm, 3).c_str());
  fprintf(f, "};\n");
  return close_header(f, target);
}

bool writer_table(const char* dir, const mesh_target* target) {
  FILE* f = open_header(dir, target, "the table top, one quad facing up");
  if (!f)
    return false;
  fprintf(f, "struct table_vertex {\n  GLfloat pos[3];\n  GLfloat norm[3];\n  GLfloat texcoord[2];\n};\n\n");
  // The type and array names and the size 4 are fixed text here; a fifth entry in table_quad would
  // stop the header compiling.
  fprintf(f, "static const table_vertex table_vertices[4] = {\n");
  for (const table_vertex_data& v : table_quad)
    fprintf(f, "    {%s, %s, %s},\n", triple(v.pos, 3).c_str(), triple(v.norm, 3).c_str(),
            triple(v.texcoord, 2).c_str());
  fprintf(f, "};\n");
  return close_header(f, target);
}

static bool write_text(const char* dir, const char* file, const std::string& text) {
  std::string path = std::string(dir) + "/" + file;
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    perror(path.c_str());
    return false;
  }
  fputs(text.c_str(), f);
  if (ferror(f) | fclose(f)) {
    fprintf(stderr, "meshgen: can't write %s\n", file);
    return false;
  }
  return true;
}

static std::string list_entry(const mesh_target* t) {
  char numbers[200];
  int at = snprintf(numbers, sizeof numbers, "%d, %d", t->vertices, t->repeats);
  // at is the offset where the next triple is appended. Two decimals make these figures rounded,
  // unlike the vertex data: 1.234 is listed as 1.23.
  for (const vec3* v : {&t->box_min, &t->box_max, &t->centroid})
    at += snprintf(numbers + at, sizeof numbers - (size_t)at, ", %.2f, %.2f, %.2f", v->x, v->y, v->z);
  return std::string("  MESH(") + t->name + ", " + t->file + ", " + numbers + ")";
}

bool writer_mesh_list(const char* dir) {
  // A mesh whose kind has no row here would be left out of both files.
  static const struct {
    mesh_kind kind;
    const char* list;
  } kinds[] = {{MESH_GUM, "DEMO_GUM_MESHES"},
               {MESH_TOOTH, "DEMO_TOOTH_MESHES"},
               {MESH_GLASS, "DEMO_GLASS_MESHES"},
               {MESH_TABLE, "DEMO_TABLE_MESHES"}};
  std::string list =
      "// Every compiled-in mesh, by kind, in the order of the layout:\n"
      "//   MESH(name, data file, vertices, repeats, box minimum x, y, z,\n"
      "//        box maximum x, y, z, centroid x, y, z)\n"
      "// name_obj is the mesh's record; the data file (.h) holds its vertices.\n"
      "// Written by tools/meshgen; change the generator, not this file.\n"
      "#ifndef MESH_LIST_H\n#define MESH_LIST_H\n";
  std::string data =
      "// The vertex data of every mesh, for the objects module.\n"
      "// Written by tools/meshgen; change the generator, not this file.\n";
  for (const auto& k : kinds) {
    list += std::string("\n#define ") + k.list + "(MESH)";
    // Scanning the whole layout once per kind groups the meshes while keeping layout order within
    // each group.
    for (int i = 0; i < mesh_target_count; i++)
      if (mesh_targets[i].kind == k.kind) {
        // The backslash goes before each entry, so the last one ends the macro cleanly and a kind
        // without meshes gives an empty macro.
        list += " \\\n" + list_entry(&mesh_targets[i]);
        data += std::string("#include \"") + mesh_targets[i].file + ".h\"\n";
      }
    list += "\n";
  }
  // These combined macros spell out the list names from kinds, so a renamed or added kind must be
  // changed here too.
  list +=
      "\n#define DEMO_LIT_MESHES(MESH) \\\n"
      "  DEMO_GUM_MESHES(MESH) DEMO_TOOTH_MESHES(MESH) DEMO_GLASS_MESHES(MESH)\n"
      "#define DEMO_MESHES(MESH) DEMO_LIT_MESHES(MESH) DEMO_TABLE_MESHES(MESH)\n"
      "\n#endif\n";
  // If the list can't be written, mesh_data.h is left untouched.
  return write_text(dir, "mesh_list.h", list) && write_text(dir, "mesh_data.h", data);
}
