// Shader programs from GLSL ES sources in the working directory, and the
// vendor-binary path that no scene uses. A scene cannot go on without its
// programs, so every failure here ends the process with status 1.
#include "shader.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

// Any stage_status other than GL_COMPILE_STATUS makes object a program, because shaders and
// programs have separate query calls in GL. Passing the wrong kind of name would query the wrong
// kind of object.
void print_info_log(GLuint object, GLenum stage_status) {
  bool is_shader = stage_status == GL_COMPILE_STATUS;
  // Starting from GL_FALSE makes a query that GL rejects, and so never writes, count as a failure.
  GLint status = GL_FALSE;
  if (is_shader)
    glGetShaderiv(object, stage_status, &status);
  else
    glGetProgramiv(object, stage_status, &status);
  if (status == GL_TRUE)
    return;

  const char* label = "Unknown thing";
  if (stage_status == GL_COMPILE_STATUS)
    label = "Compile";
  else if (stage_status == GL_LINK_STATUS)
    label = "Link";
  fprintf(stderr, "%s unsuccessful.\n", label);

  GLint log_length = 0;
  if (is_shader)
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &log_length);
  else
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &log_length);
  // A length of 0 means that GL has no log, so there is nothing to print. Otherwise the length
  // already includes the terminating NUL, and log_length bytes are enough below.
  if (log_length == 0)
    exit(1);

  char* log = (char*)malloc(log_length);
  if (is_shader)
    glGetShaderInfoLog(object, log_length, NULL, log);
  else
    glGetProgramInfoLog(object, log_length, NULL, log);
  // The log is NUL-terminated by GL; it goes out as GL wrote it.
  fputs(log, stderr);
  free(log);
  exit(1);
}

// The NULL length array tells GL to read pSource up to its NUL, so the text must be terminated. A
// shader that does not compile never reaches the caller: print_info_log ends the process first.
GLuint createShader(GLenum type, const char* pSource) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &pSource, NULL);
  glCompileShader(shader);
  print_info_log(shader, GL_COMPILE_STATUS);
  return shader;
}

GLuint load_shader(GLenum type, const char* filename) {
  struct stat st;
  if (stat(filename, &st) != 0) {
    perror("load_shader");
    exit(1);
  }
  size_t size = (size_t)st.st_size;
  // One byte more than the file's size leaves room for the NUL that createShader depends on, even
  // when the read fills the whole size.
  char* text = (char*)malloc(size + 1);
  if (!text) {
    perror("load_shader");
    exit(1);
  }
  FILE* file = fopen(filename, "r");
  if (!file) {
    perror("load_shader");
    exit(1);
  }
  // The text ends where the read ended: a file that shrank since the stat,
  // or a directory of that name, must not hand uninitialised bytes on.
  size_t got = fread(text, 1, size, file);
  text[got] = '\0';
  fclose(file);
  // GL keeps its own copy of the source.
  GLuint shader = createShader(type, text);
  free(text);
  return shader;
}

// The program comes back with both shaders attached but not linked, because attribute bindings
// take effect only at the next link.
GLuint create_program_with_shaders(const char* vertex_prog, const char* fragment_prog) {
  GLuint program = glCreateProgram();
  GLuint vertex_shader = load_shader(GL_VERTEX_SHADER, vertex_prog);
  GLuint fragment_shader = load_shader(GL_FRAGMENT_SHADER, fragment_prog);
  glAttachShader(program, vertex_shader);
  glAttachShader(program, fragment_shader);
  return program;
}

void link_and_check(GLuint program) {
  glLinkProgram(program);
  print_info_log(program, GL_LINK_STATUS);
}

// The bindings have to sit between attaching and linking. An index of -1 becomes 4294967295 in the
// cast, which GL refuses as out of range, so the linker is left to place that attribute.
GLuint build_program(const char* vertex_file, const char* fragment_file, int index_a,
                     const char* name_a, int index_b, const char* name_b) {
  GLuint program = create_program_with_shaders(vertex_file, fragment_file);
  glBindAttribLocation(program, (GLuint)index_a, name_a);
  glBindAttribLocation(program, (GLuint)index_b, name_b);
  link_and_check(program);
  return program;
}

// GL also answers -1 for a uniform that is declared but has no effect on the output, since the
// linker may drop it. Removing the last use of a uniform from a shader therefore ends the program
// here.
GLint get_uniform_location(GLuint program, const char* name) {
  GLint location = glGetUniformLocation(program, name);
  if (location == -1) {
    fprintf(stderr, "Can't get uniform '%s'\n", name);
    exit(1);
  }
  return location;
}

char* load_binary(const char* filename, int32_t* size) {
  struct stat st;
  if (stat(filename, &st) != 0) {
    perror("load_binary");
    exit(1);
  }
  int32_t file_size = (int32_t)st.st_size;
  fprintf(stderr, "shader '%s' size %d\n", filename, (int)file_size);
  char* data = (char*)malloc(file_size);
  FILE* file = fopen(filename, "r");
  if (!file) {
    perror("load_binary");
    exit(1);
  }
  size_t got = fread(data, 1, file_size, file);
  (void)got;
  fclose(file);
  *size = file_size;
  return data;
}

void iterate_binary_formats(GLenum format, GLuint* shader, const void* data, int32_t size) {
  // Zero is kept if the query fails, which then counts as no format at all.
  GLint num_formats = 0;
  glGetIntegerv(GL_NUM_SHADER_BINARY_FORMATS, &num_formats);
  if (num_formats == 0) {
    fprintf(stderr, "Need a binary shader format!\n");
    exit(1);
  }

  GLint* formats_array = (GLint*)malloc(num_formats * sizeof(GLint));
  glGetIntegerv(GL_SHADER_BINARY_FORMATS, formats_array);
  int found = -1;
  for (int i = 0; i < num_formats && found < 0; i++)
    if ((GLenum)formats_array[i] == format)
      found = i;
  if (found < 0) {
    // Not fatal here: the empty shader makes the later link fail.
    fprintf(stderr, "Couldn't find a suitable shader format\n");
    free(formats_array);
    return;
  }

  glShaderBinary(1, shader, format, data, size);
  // glShaderBinary returns nothing, so the GL error flag is the only sign that the data was
  // refused.
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    fprintf(stderr, "Can't load shader (%d)!\n", (int)error);
    exit(1);
  }
  free(formats_array);
}

// Like the source path, this stops before the link, so the caller can still bind attributes and
// must then call link_and_check. The second load_binary overwrites size, so each upload has to
// finish before the next file is read.
GLuint create_program_with_binary_shaders(const char* vertex_bin, const char* fragment_bin) {
  GLuint vtx_shader = glCreateShader(GL_VERTEX_SHADER);
  GLuint frag_shader = glCreateShader(GL_FRAGMENT_SHADER);
  int32_t size = 0;

  char* bin = load_binary(vertex_bin, &size);
  iterate_binary_formats(GL_SGX_BINARY_IMG, &vtx_shader, bin, size);
  free(bin);

  bin = load_binary(fragment_bin, &size);
  iterate_binary_formats(GL_SGX_BINARY_IMG, &frag_shader, bin, size);
  free(bin);

  GLuint program = glCreateProgram();
  glAttachShader(program, vtx_shader);
  glAttachShader(program, frag_shader);
  return program;
}
