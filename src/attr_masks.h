// Compiled-in meshes: which vertex attributes a mesh carries, where each is
// fed to the GL, and where it lies in the mesh's vertex array.
#ifndef ATTR_MASKS_H
#define ATTR_MASKS_H

#include <stddef.h>

#include <GLES2/gl2.h>

// Bits of object_info.attrs.
enum {
  ATTR_POS = 1,        // 3 GLfloat
  ATTR_NORM = 2,       // 3 GLfloat
  ATTR_VTXCOLOUR = 4,  // carried by no mesh
  ATTR_TEXCOORD = 8,   // 2 GLfloat
  ATTR_BINORM = 16,    // carried by no mesh
  ATTR_TANGENT = 32,   // carried by no mesh
};

// Generic vertex-attribute index of each attribute; -1 where the mesh has none.
struct attr_indices {
  int pos;
  int norm;
  int vtxcolour;
  int texcoord;
  int binorm;
  int tangent;
};

// Address of the first vertex's copy of each attribute inside the mesh's
// vertex array; null where the mesh has none.
struct attr_pointers {
  void* pos;
  void* norm;
  void* vtxcolour;
  void* texcoord;
  void* binorm;
  void* tangent;
};

// One mesh: a single triangle strip of interleaved vertices.
struct object_info {
  unsigned int attrs;
  attr_indices attr;
  size_t vertex_size;  // stride in bytes
  attr_pointers data;
  int striplength;        // every vertex of the array, the joins' repeats included
  GLuint shader_program;  // 0: the scene keeps its programs itself
};

#endif
