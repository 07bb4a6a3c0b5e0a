// gl_context.h: the one OpenGL context of the SDL backend, shared by the GPU presenter
// (gl_presenter.cpp) and the layer tiles drawn off screen (gl_tiles.cpp). Every GL entry point is
// looked up through SDL. The context is current only inside a call, under SdlWindowLock: frames
// may run on a thread of their own, and a context current on one thread cannot be made current
// on another.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include "platform/sdl/sdl_internal.h"

// The OpenGL 1.1 calls are typed after their prototypes (never called directly); the later ones
// have pointer types of their own.
struct GlCalls {
  decltype(&glGetError) GetError;
  decltype(&glGetIntegerv) GetIntegerv;
  decltype(&glViewport) Viewport;
  decltype(&glClearColor) ClearColor;
  decltype(&glClear) Clear;
  decltype(&glEnable) Enable;
  decltype(&glScissor) Scissor;
  decltype(&glDisable) Disable;
  decltype(&glBlendFunc) BlendFunc;
  decltype(&glGenTextures) GenTextures;
  decltype(&glDeleteTextures) DeleteTextures;
  decltype(&glBindTexture) BindTexture;
  decltype(&glTexParameteri) TexParameteri;
  decltype(&glTexImage2D) TexImage2D;
  decltype(&glTexSubImage2D) TexSubImage2D;
  decltype(&glPixelStorei) PixelStorei;
  decltype(&glReadBuffer) ReadBuffer;
  decltype(&glReadPixels) ReadPixels;
  decltype(&glFinish) Finish;
  decltype(&glDrawArrays) DrawArrays;
  PFNGLBLENDEQUATIONPROC BlendEquation;
  PFNGLACTIVETEXTUREPROC ActiveTexture;
  PFNGLCREATESHADERPROC CreateShader;
  PFNGLSHADERSOURCEPROC ShaderSource;
  PFNGLCOMPILESHADERPROC CompileShader;
  PFNGLGETSHADERIVPROC GetShaderiv;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
  PFNGLDELETESHADERPROC DeleteShader;
  PFNGLCREATEPROGRAMPROC CreateProgram;
  PFNGLATTACHSHADERPROC AttachShader;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
  PFNGLLINKPROGRAMPROC LinkProgram;
  PFNGLGETPROGRAMIVPROC GetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
  PFNGLDELETEPROGRAMPROC DeleteProgram;
  PFNGLUSEPROGRAMPROC UseProgram;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
  PFNGLUNIFORM1IPROC Uniform1i;
  PFNGLUNIFORM1FPROC Uniform1f;
  PFNGLUNIFORM2FPROC Uniform2f;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
  PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
  // Framebuffer objects (OpenGL 3.0 or ARB_framebuffer_object): only the off-screen surface
  // needs them, so a context without them still presents.
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
};

// The context and the window it draws on; null context while no presenter is open.
struct GlContext {
  PlatWindow* window;
  SDL_GLContext context;
  GlCalls gl;
};
extern GlContext gGl;

// Looks every entry point up; false when one the presenter needs is missing.
bool LoadGlCalls(GlCalls* gl);
// Whether the framebuffer calls were found.
bool HaveFramebuffers(const GlCalls& gl);
// A linked program from the two sources with attribute i bound to attributes[i]; 0 on failure
// (the compiler's log goes to standard error).
GLuint BuildGlProgram(const char* vertexSource, const char* fragmentSource,
                      const char* const* attributes, int attributeCount);
// Makes the context current on its window (false when none is open there, or `window` is given
// and is another one) and drops any error left from before.
bool MakeGlCurrent(PlatWindow* window);
void ReleaseGlCurrent();
// Reads a width x height block of the bound framebuffer, rows bottom-up in GL, into `bgra` as
// top-down rows. False on a GL error.
bool ReadGlPixels(int x, int y, int width, int height, void* bgra);

// The off-screen tile drawing's objects, released with the context (gl_tiles.cpp).
void ReleaseGlTiles();
