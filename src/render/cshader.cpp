// Compiles and links a program from two source texts, reporting every failed
// step with the driver's log.
#include "cshader.h"

#include <cstdio>

namespace {

// Prints the failure message and the info log of a shader or program object.
// The log is cut to what fits the buffer; that is enough to see the error.
void Report(const char* message, PFNGLGETSHADERINFOLOGPROC get_log, GLuint object) {
  GLchar log[512] = {0};
  get_log(object, sizeof(log), nullptr, log);
  std::printf("%s%s\n", message, log);
}

bool CompileStage(GlShaderObject& shader, GLenum kind, const GLchar* code, const char* message) {
  shader = GlShaderObject(glCreateShader(kind));
  glShaderSource(shader, 1, &code, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) Report(message, glGetShaderInfoLog, shader);
  return ok != 0;
}

}  // namespace

bool CShader::SetShader(const GLchar* vCode, const GLchar* fCode) {
  // Both shader objects are owned locally, so neither leaks when a step fails.
  GlShaderObject vertex, fragment;
  bool ok = CompileStage(vertex, GL_VERTEX_SHADER, vCode, "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n");
  ok = CompileStage(fragment, GL_FRAGMENT_SHADER, fCode, "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\n") && ok;

  Program = GlProgram(glCreateProgram());
  glAttachShader(Program, vertex);
  glAttachShader(Program, fragment);
  glLinkProgram(Program);
  GLint linked = 0;
  glGetProgramiv(Program, GL_LINK_STATUS, &linked);
  if (linked == 0) {
    Report("ERROR::SHADER::PROGRAM::LINKING_FAILED\n", glGetProgramInfoLog, Program);
    ok = false;
  }
  glDetachShader(Program, vertex);
  glDetachShader(Program, fragment);
  std::fflush(stdout);
  return ok;
}
