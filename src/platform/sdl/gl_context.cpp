// gl_context.cpp: entry points, program building and the current-context discipline shared by
// the GL presenter and the off-screen tile drawing.
#include "platform/sdl/gl_context.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

// Holds the shared GL context with its table of entry points, and the helpers that work through
// them. LoadGlCalls fills the table and has to succeed before the other helpers are used, since
// they call through it. BuildGlProgram and ReadGlPixels expect the context to be current already;
// MakeGlCurrent arranges that on the context's own window, and ReleaseGlCurrent detaches it again.
// Failures come back as 0 or false, and shader and link logs go to standard error.
GlContext gGl = {};

namespace {

template <typename Slot>
bool Load(Slot& slot, const char* name) {
  slot = reinterpret_cast<Slot>(SDL_GL_GetProcAddress(name));
  return slot != nullptr;
}

GLuint CompileShader(const GlCalls& gl, GLenum kind, const char* source) {
  GLuint shader = gl.CreateShader(kind);
  if (!shader) return 0;
  // The null length array tells GL that the source is null-terminated.
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // Zero-filled, with the last byte kept out of the driver's reach, so the text is terminated
    // whatever the driver writes.
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    fprintf(stderr, "qalmir: GL shader: %s\n", log);
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

bool LoadGlCalls(GlCalls* gl) {
  bool ok = true;
  // Load stands before `&& ok` so that the lookup still runs after an earlier miss; the other way
  // round, one missing entry would leave all later slots unfilled.
  auto need = [&ok](auto& slot, const char* name) { ok = Load(slot, name) && ok; };
  need(gl->GetError, "glGetError");
  need(gl->GetIntegerv, "glGetIntegerv");
  need(gl->Viewport, "glViewport");
  need(gl->ClearColor, "glClearColor");
  need(gl->Clear, "glClear");
  need(gl->Enable, "glEnable");
  need(gl->Scissor, "glScissor");
  need(gl->Disable, "glDisable");
  need(gl->BlendFunc, "glBlendFunc");
  need(gl->GenTextures, "glGenTextures");
  need(gl->DeleteTextures, "glDeleteTextures");
  need(gl->BindTexture, "glBindTexture");
  need(gl->TexParameteri, "glTexParameteri");
  need(gl->TexImage2D, "glTexImage2D");
  need(gl->TexSubImage2D, "glTexSubImage2D");
  need(gl->PixelStorei, "glPixelStorei");
  need(gl->ReadBuffer, "glReadBuffer");
  need(gl->ReadPixels, "glReadPixels");
  need(gl->Finish, "glFinish");
  need(gl->DrawArrays, "glDrawArrays");
  need(gl->BlendEquation, "glBlendEquation");
  need(gl->ActiveTexture, "glActiveTexture");
  need(gl->CreateShader, "glCreateShader");
  need(gl->ShaderSource, "glShaderSource");
  need(gl->CompileShader, "glCompileShader");
  need(gl->GetShaderiv, "glGetShaderiv");
  need(gl->GetShaderInfoLog, "glGetShaderInfoLog");
  need(gl->DeleteShader, "glDeleteShader");
  need(gl->CreateProgram, "glCreateProgram");
  need(gl->AttachShader, "glAttachShader");
  need(gl->BindAttribLocation, "glBindAttribLocation");
  need(gl->LinkProgram, "glLinkProgram");
  need(gl->GetProgramiv, "glGetProgramiv");
  need(gl->GetProgramInfoLog, "glGetProgramInfoLog");
  need(gl->DeleteProgram, "glDeleteProgram");
  need(gl->UseProgram, "glUseProgram");
  need(gl->GetUniformLocation, "glGetUniformLocation");
  need(gl->Uniform1i, "glUniform1i");
  need(gl->Uniform1f, "glUniform1f");
  need(gl->Uniform2f, "glUniform2f");
  need(gl->EnableVertexAttribArray, "glEnableVertexAttribArray");
  need(gl->DisableVertexAttribArray, "glDisableVertexAttribArray");
  need(gl->VertexAttribPointer, "glVertexAttribPointer");
  // Optional: the core names, else the extension's.
  Load(gl->GenFramebuffers, "glGenFramebuffers") || Load(gl->GenFramebuffers, "glGenFramebuffersEXT");
  // The second lookup runs only when the first gave null. The outcome stays out of `ok`, so a
  // context without framebuffer objects still loads, and HaveFramebuffers tells whether the whole
  // set was found.
  Load(gl->DeleteFramebuffers, "glDeleteFramebuffers") ||
      Load(gl->DeleteFramebuffers, "glDeleteFramebuffersEXT");
  Load(gl->BindFramebuffer, "glBindFramebuffer") || Load(gl->BindFramebuffer, "glBindFramebufferEXT");
  Load(gl->FramebufferTexture2D, "glFramebufferTexture2D") ||
      Load(gl->FramebufferTexture2D, "glFramebufferTexture2DEXT");
  Load(gl->CheckFramebufferStatus, "glCheckFramebufferStatus") ||
      Load(gl->CheckFramebufferStatus, "glCheckFramebufferStatusEXT");
  return ok;
}

bool HaveFramebuffers(const GlCalls& gl) {
  return gl.GenFramebuffers && gl.DeleteFramebuffers && gl.BindFramebuffer &&
         gl.FramebufferTexture2D && gl.CheckFramebufferStatus;
}

GLuint BuildGlProgram(const char* vertexSource, const char* fragmentSource,
                      const char* const* attributes, int attributeCount) {
  const GlCalls& gl = gGl.gl;
  GLuint vertex = CompileShader(gl, GL_VERTEX_SHADER, vertexSource);
  GLuint fragment = CompileShader(gl, GL_FRAGMENT_SHADER, fragmentSource);
  // Both shaders are compiled before this check, so errors in either source are logged in one run.
  // The one that did compile is deleted here.
  if (!vertex || !fragment) {
    if (vertex) gl.DeleteShader(vertex);
    if (fragment) gl.DeleteShader(fragment);
    return 0;
  }
  GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vertex);
  gl.AttachShader(program, fragment);
  // Locations take effect at link time, so they are bound before LinkProgram. Callers can then use
  // the array index as the attribute number, as with aPosition at 0.
  for (int i = 0; i < attributeCount; ++i) gl.BindAttribLocation(program, GLuint(i), attributes[i]);
  gl.LinkProgram(program);
  // Deleting an attached shader only marks it; GL frees it when the program goes, so nobody has to
  // keep the two names.
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  GLint ok = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.GetProgramInfoLog(program, sizeof log - 1, nullptr, log);
    fprintf(stderr, "qalmir: GL program: %s\n", log);
    gl.DeleteProgram(program);
    return 0;
  }
  return program;
}

bool MakeGlCurrent(PlatWindow* window) {
  if (!gGl.context || !gGl.window || !gGl.window->native) return false;
  // A null `window` accepts whichever window holds the context, which lets Release clean up
  // without naming one.
  if (window && window != gGl.window) return false;
  if (SDL_GL_MakeCurrent(static_cast<SDL_Window*>(gGl.window->native), gGl.context) != 0)
    return false;
  // GetError may hold several flags and returns one per call, so it is called until none is left.
  // Later checks then report only errors raised after this point.
  while (gGl.gl.GetError() != GL_NO_ERROR) {
  }
  return true;
}

void ReleaseGlCurrent() {
  if (gGl.window && gGl.window->native)
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(gGl.window->native), nullptr);
}

bool ReadGlPixels(int x, int y, int width, int height, void* bgra) {
  const GlCalls& gl = gGl.gl;
  std::vector<uint8_t> rows(size_t(width) * size_t(height) * 4);
  gl.Finish();
  // Rows of four-byte pixels are always a multiple of 4 long, so this alignment adds no padding
  // and `rows` has exactly the size GL fills.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  // An error left over from earlier calls would also fail the read. The caller's buffer is still
  // untouched here, because GL wrote into `rows`.
  if (gl.GetError() != GL_NO_ERROR) return false;
  const size_t rowBytes = size_t(width) * 4;
  // Turns GL's bottom-up rows over: with height 3, output row 0 comes from row 2, row 1 from row 1
  // and row 2 from row 0. Output rows are packed at width x 4 bytes, so `bgra` must hold height
  // times that.
  for (int row = 0; row < height; ++row)
    memcpy(static_cast<uint8_t*>(bgra) + size_t(row) * rowBytes,
           rows.data() + size_t(height - 1 - row) * rowBytes, rowBytes);
  return true;
}
