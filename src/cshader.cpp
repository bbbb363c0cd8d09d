// Compiles and links a program from two source texts, reporting every failed
// step with the driver's log.
#include "cshader.h"

#include <cstdio>

namespace {

// The log is cut to what fits the buffer; that is enough to see the error.
const GLsizei log_size = 512;

bool CompileStage(GlShaderObject& shader, GLenum kind, const GLchar* code, const char* label) {
  shader = GlShaderObject(glCreateShader(kind));
  glShaderSource(shader, 1, &code, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    GLchar log[log_size] = {0};
    glGetShaderInfoLog(shader, log_size, nullptr, log);
    std::printf("ERROR::SHADER::%s::COMPILATION_FAILED\n%s\n", label, log);
    return false;
  }
  return true;
}

}  // namespace

bool CShader::SetShader(const GLchar* vCode, const GLchar* fCode) {
  // Both shader objects are owned locally, so neither leaks when a step fails.
  GlShaderObject vertex, fragment;
  bool ok = CompileStage(vertex, GL_VERTEX_SHADER, vCode, "VERTEX");
  ok = CompileStage(fragment, GL_FRAGMENT_SHADER, fCode, "FRAGMENT") && ok;

  Program = GlProgram(glCreateProgram());
  glAttachShader(Program, vertex);
  glAttachShader(Program, fragment);
  glLinkProgram(Program);
  GLint linked = 0;
  glGetProgramiv(Program, GL_LINK_STATUS, &linked);
  if (linked == 0) {
    GLchar log[log_size] = {0};
    glGetProgramInfoLog(Program, log_size, nullptr, log);
    std::printf("ERROR::SHADER::PROGRAM::LINKING_FAILED\n%s\n", log);
    ok = false;
  }
  glDetachShader(Program, vertex);
  glDetachShader(Program, fragment);
  std::fflush(stdout);
  return ok;
}
