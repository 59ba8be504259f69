#include "writer.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "glass.h"

// The shortest text that reads back as exactly this float, always with a
// decimal point or an exponent so that the suffix makes it a float literal.
static std::string float_text(float v) {
  char buf[40];
  for (int digits = 6; digits <= 9; digits++) {
    snprintf(buf, sizeof buf, "%.*g", digits, (double)v);
    if (strtof(buf, nullptr) == v)
      break;
  }
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos)
    s += ".0";
  return s + "f";
}

static std::string triple(const float* v, int n) {
  std::string s = "{";
  for (int i = 0; i < n; i++)
    s += (i ? ", " : "") + float_text(v[i]);
  return s + "}";
}

static FILE* open_header(const char* dir, const mesh_target* target, const char* what) {
  std::string path = std::string(dir) + "/" + target->file + ".h";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    perror(path.c_str());
    return nullptr;
  }
  fprintf(f, "// %s: %s.\n", target->file, what);
  fprintf(f, "// One triangle strip of %d vertices, %d of them repeats that join its runs.\n",
          target->vertices, target->repeats);
  fprintf(f, "// Written by tools/meshgen; change the generator, not this file.\n\n");
  fprintf(f, "#include <GLES2/gl2.h>\n\n");
  return f;
}

static bool close_header(FILE* f, const mesh_target* target) {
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
  fprintf(f, "static const table_vertex table_vertices[4] = {\n");
  for (const table_vertex_data& v : table_quad)
    fprintf(f, "    {%s, %s, %s},\n", triple(v.pos, 3).c_str(), triple(v.norm, 3).c_str(),
            triple(v.texcoord, 2).c_str());
  fprintf(f, "};\n");
  return close_header(f, target);
}
