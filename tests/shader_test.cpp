// The shader loader on the real GL: programs built from files, and every
// failure that must end the process with its message and status 1. The
// fatal cases run in death-test children; each child brings up its own GL
// context, since a context does not survive into a new process.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "emulation.h"
#include "gl_context.h"
#include "shader.h"

// Under AddressSanitizer new blocks come filled with 'x': bytes that the
// shader loader hands on without having read them then reach the compiler
// as text it complains about (the short-read case below).
extern "C" const char* __asan_default_options(void) { return "malloc_fill_byte=120"; }

namespace {

const char* const plain_vertex =
    "attribute vec4 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  gl_Position = a_pos;\n"
    "}\n";

const char* const plain_fragment =
    "precision mediump float;\n"
    "uniform float u_time;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(v_uv, u_time, 1.0);\n"
    "}\n";

// A missing ';' before the closing brace.
const char* const broken_fragment =
    "precision mediump float;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(1.0)\n"
    "}\n";

// Declares u_time but never reads it, so the GL may drop it.
const char* const unused_uniform_fragment =
    "precision mediump float;\n"
    "uniform float u_time;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(v_uv, 0.0, 1.0);\n"
    "}\n";

// Reads a varying that the vertex shader never writes: compiles, fails to link.
const char* const unmatched_fragment =
    "precision mediump float;\n"
    "varying vec3 v_normal;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(v_normal, 1.0);\n"
    "}\n";

// Fixture files live under the test's working directory with fixed names,
// so that a death-test child, which runs the test body again, writes and
// names the very same paths as its parent.
std::string fixture_path(const char* name) {
  mkdir("shader_fixtures", 0755);
  return std::string("shader_fixtures/") + name;
}

std::string write_fixture(const char* name, const std::string& text) {
  std::string path = fixture_path(name);
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file) {
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  return path;
}

// Escapes text so that a POSIX extended regex matches it literally.
std::string regex_literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (strchr(".[]{}()\\*+?^$|", c))
      out += '\\';
    out += c;
  }
  return out;
}

std::string compile_log(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, NULL);
  glCompileShader(shader);
  char log[4096] = "";
  glGetShaderInfoLog(shader, sizeof log, NULL, log);
  glDeleteShader(shader);
  return log;
}

class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, gl_death_test_style()); }
};

TEST_F(ShaderTest, BuildsProgramFromFilesWithBoundAttributesAndUniforms) {
  make_test_gl_context();
  // A long comment makes sure the whole file reaches the compiler, not a
  // first buffer of it.
  std::string padding = "// " + std::string(20000, 'x') + "\n";
  std::string vertex = write_fixture("good.vtx", padding + plain_vertex);
  std::string fragment = write_fixture("good.frag", plain_fragment + padding);

  GLuint program = create_program_with_shaders(vertex.c_str(), fragment.c_str());
  GLint linked = -1;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_FALSE) << "the program must come back unlinked";
  GLuint attached[4];
  GLsizei count = 0;
  glGetAttachedShaders(program, 4, &count, attached);
  ASSERT_EQ(count, 2);
  GLint types[2] = {0, 0};
  glGetShaderiv(attached[0], GL_SHADER_TYPE, &types[0]);
  glGetShaderiv(attached[1], GL_SHADER_TYPE, &types[1]);
  EXPECT_EQ(types[0] + types[1], GL_VERTEX_SHADER + GL_FRAGMENT_SHADER);
  EXPECT_NE(types[0], types[1]);

  glBindAttribLocation(program, 3, "a_pos");
  glBindAttribLocation(program, 5, "a_uv");
  link_and_check(program);
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  EXPECT_EQ(glGetAttribLocation(program, "a_pos"), 3);
  EXPECT_EQ(glGetAttribLocation(program, "a_uv"), 5);

  GLint time = get_uniform_location(program, "u_time");
  EXPECT_EQ(time, glGetUniformLocation(program, "u_time"));
  EXPECT_NE(time, -1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderTest, CreateShaderCompilesTextAndReturnsTheShader) {
  make_test_gl_context();
  GLuint shader = createShader(GL_VERTEX_SHADER, plain_vertex);
  GLint status = GL_FALSE, type = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  glGetShaderiv(shader, GL_SHADER_TYPE, &type);
  EXPECT_EQ(status, GL_TRUE);
  EXPECT_EQ(type, GL_VERTEX_SHADER);
}

TEST_F(ShaderTest, MissingSourceFileEndsWithLoadShaderPerror) {
  std::string fragment = write_fixture("present.frag", plain_fragment);
  std::string missing = fixture_path("sundown.vtx");
  remove(missing.c_str());
  std::string expected = "load_shader: " + std::string(strerror(ENOENT)) + "\n$";
  EXPECT_EXIT(
      {
        make_test_gl_context();
        create_program_with_shaders(missing.c_str(), fragment.c_str());
      },
      ::testing::ExitedWithCode(1), expected);

  // The same when the fragment file is the missing one.
  std::string vertex = write_fixture("present.vtx", plain_vertex);
  EXPECT_EXIT(
      {
        make_test_gl_context();
        create_program_with_shaders(vertex.c_str(), missing.c_str());
      },
      ::testing::ExitedWithCode(1), expected);
}

TEST_F(ShaderTest, CompileErrorPrintsLabelThenTheLogUnchanged) {
  make_test_gl_context();
  std::string log = compile_log(GL_FRAGMENT_SHADER, broken_fragment);
  ASSERT_FALSE(log.empty()) << "the GL gave no log to compare";
  std::string vertex = write_fixture("ok.vtx", plain_vertex);
  std::string fragment = write_fixture("broken.frag", broken_fragment);
  EXPECT_EXIT(
      {
        make_test_gl_context();
        create_program_with_shaders(vertex.c_str(), fragment.c_str());
      },
      ::testing::ExitedWithCode(1),
      "Compile unsuccessful\\.\n" + regex_literal(log) + "$");
}

TEST_F(ShaderTest, EmptyOrUnreadableSourceReachesTheCompilerAsEmptyText) {
  // An empty text is no valid shader for this GL: the loader must hand it
  // over as "" and fail with exactly the log of compiling "". A directory
  // with a shader's name opens, claims a size and reads nothing: the text
  // still ends where the read ended, not at the size (under the sanitizers
  // the bytes past it are x's that the compiler would complain about).
  make_test_gl_context();
  std::string log = compile_log(GL_VERTEX_SHADER, "");
  std::string fragment = write_fixture("empty_case.frag", plain_fragment);
  std::string directory = fixture_path("directory.vtx");
  mkdir(directory.c_str(), 0755);
  struct stat st;
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  std::vector<std::string> vertices = {write_fixture("empty.vtx", "")};
  if (st.st_size > 0)
    vertices.push_back(directory);
  for (const std::string& vertex : vertices) {
    SCOPED_TRACE(vertex);
    EXPECT_EXIT(
        {
          make_test_gl_context();
          create_program_with_shaders(vertex.c_str(), fragment.c_str());
        },
        ::testing::ExitedWithCode(1),
        "Compile unsuccessful\\.\n" + regex_literal(log) + "$");
  }
  if (st.st_size == 0)
    GTEST_SKIP() << "this file system gives directories no size: no short read to make";
}

TEST_F(ShaderTest, LinkErrorPrintsLabelThenTheLog) {
  make_test_gl_context();
  // The expected log, from linking the same pair by hand.
  GLuint reference = glCreateProgram();
  glAttachShader(reference, createShader(GL_VERTEX_SHADER, plain_vertex));
  glAttachShader(reference, createShader(GL_FRAGMENT_SHADER, unmatched_fragment));
  glLinkProgram(reference);
  char log[4096] = "";
  glGetProgramInfoLog(reference, sizeof log, NULL, log);
  ASSERT_NE(log[0], '\0') << "the GL gave no link log to compare";

  std::string vertex = write_fixture("link.vtx", plain_vertex);
  std::string fragment = write_fixture("link.frag", unmatched_fragment);
  EXPECT_EXIT(
      {
        make_test_gl_context();
        link_and_check(create_program_with_shaders(vertex.c_str(), fragment.c_str()));
      },
      ::testing::ExitedWithCode(1),
      "Link unsuccessful\\.\n" + regex_literal(log) + "$");
}

// Mesa writes a log for every failed compile of a text, so an empty log is
// met on objects that failed with nothing to report: a shader compiled
// without any source, a program never linked or never validated.
TEST_F(ShaderTest, FailureWithEmptyLogPrintsOnlyTheLabel) {
  struct empty_log_case {
    GLenum stage_status;
    const char* expected;
  };
  const empty_log_case cases[] = {
      {GL_COMPILE_STATUS, "Compile unsuccessful\\.\n$"},
      {GL_LINK_STATUS, "Link unsuccessful\\.\n$"},
      {GL_VALIDATE_STATUS, "Unknown thing unsuccessful\\.\n$"},
  };
  for (const empty_log_case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EXIT(
        {
          make_test_gl_context();
          GLuint object;
          if (c.stage_status == GL_COMPILE_STATUS) {
            object = glCreateShader(GL_FRAGMENT_SHADER);
            glCompileShader(object);
          } else {
            object = glCreateProgram();
          }
          print_info_log(object, c.stage_status);
        },
        ::testing::ExitedWithCode(1), c.expected);
  }
}

TEST_F(ShaderTest, UnusedUniformEndsWithCantGetUniform) {
  std::string vertex = write_fixture("uniform.vtx", plain_vertex);
  std::string fragment = write_fixture("uniform.frag", unused_uniform_fragment);
  EXPECT_EXIT(
      {
        make_test_gl_context();
        GLuint program = create_program_with_shaders(vertex.c_str(), fragment.c_str());
        link_and_check(program);
        get_uniform_location(program, "u_time");
      },
      ::testing::ExitedWithCode(1), "Can't get uniform 'u_time'\n$");
}

TEST_F(ShaderTest, LoadBinaryReturnsTheWholeFileAndItsSize) {
  const char bytes[] = {'\x7f', 'B', '\0', 'I', 'N', '\0', '\xff', 'x', '\n', '\0'};
  std::string path = write_fixture("blob.bin", std::string(bytes, sizeof bytes));
  int32_t size = -1;
  ::testing::internal::CaptureStderr();
  char* data = load_binary(path.c_str(), &size);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, (int32_t)sizeof bytes);
  EXPECT_EQ(memcmp(data, bytes, sizeof bytes), 0);
  EXPECT_EQ(err, "shader '" + path + "' size 10\n");
  free(data);

  std::string empty = write_fixture("empty.bin", "");
  size = -1;
  ::testing::internal::CaptureStderr();
  free(load_binary(empty.c_str(), &size));
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(size, 0);
  EXPECT_EQ(err, "shader '" + empty + "' size 0\n");
}

TEST_F(ShaderTest, MissingBinaryEndsWithLoadBinaryPerror) {
  std::string missing = fixture_path("missing.bin");
  remove(missing.c_str());
  int32_t size = 0;
  EXPECT_EXIT(load_binary(missing.c_str(), &size), ::testing::ExitedWithCode(1),
              "load_binary: " + std::string(strerror(ENOENT)) + "\n$");
}

// Mesa offers no shader binary formats at all, so the binary path ends at
// the first shader, after reporting the file it read.
TEST_F(ShaderTest, BinaryPathOnMesaNeedsABinaryFormat) {
  make_test_gl_context();
  GLint num_formats = -1;
  glGetIntegerv(GL_NUM_SHADER_BINARY_FORMATS, &num_formats);
  if (num_formats != 0)
    GTEST_SKIP() << "this GL offers " << num_formats << " shader binary formats";

  std::string vertex = write_fixture("shader.vbin", std::string(12, 'v'));
  std::string fragment = write_fixture("shader.fbin", std::string(7, 'f'));
  EXPECT_EXIT(
      {
        make_test_gl_context();
        create_program_with_binary_shaders(vertex.c_str(), fragment.c_str());
      },
      ::testing::ExitedWithCode(1),
      "shader '" + regex_literal(vertex) + "' size 12\nNeed a binary shader format!\n$");
}

}  // namespace
