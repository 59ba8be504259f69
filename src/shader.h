// Shader programs from GLSL ES source files (or vendor binaries). Every
// failure that would leave a scene without a working program prints a
// message on stderr and ends the process with status 1.
#ifndef SHADER_H
#define SHADER_H

#include <stdint.h>

#include <GLES2/gl2.h>

// Imagination's SGX binary format, the only one the binary path asks for.
#ifndef GL_SGX_BINARY_IMG
#define GL_SGX_BINARY_IMG 0x8C0A
#endif

// Source path. The expected order: create_program_with_shaders, then
// glBindAttribLocation for each attribute, then link_and_check, then
// get_uniform_location once per uniform.
GLuint createShader(GLenum type, const char* pSource);
GLuint load_shader(GLenum type, const char* filename);
GLuint create_program_with_shaders(const char* vertex_prog, const char* fragment_prog);
void link_and_check(GLuint program);
GLint get_uniform_location(GLuint program, const char* name);
// The first three in one: a program from two shader files with its two
// attributes bound to the given indices (a negative index binds nothing).
GLuint build_program(const char* vertex_file, const char* fragment_file, int index_a,
                     const char* name_a, int index_b, const char* name_b);

// Binary path. load_binary returns a malloc'd copy of the whole file and
// stores its byte count in *size; the caller frees it.
char* load_binary(const char* filename, int32_t* size);
GLuint create_program_with_binary_shaders(const char* vertex_bin, const char* fragment_bin);

// The checks behind both paths, exposed for the tests.
// Returns only when the object's status for stage_status is GL_TRUE.
void print_info_log(GLuint object, GLenum stage_status);
// Loads data into *shader if the GL offers format; exits when it offers
// no binary format at all or rejects the data.
void iterate_binary_formats(GLenum format, GLuint* shader, const void* data, int32_t size);

#endif
