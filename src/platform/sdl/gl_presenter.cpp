// gl_presenter.cpp: the GPU presenter of the SDL backend. OpenGL 2.1 with one GLSL program: the
// picture goes into one texture every present and one quad over the picture's area samples it
// through the chosen filter (nearest, sharpened bilinear, bicubic cubic convolution with a = -1).
// The filters address texels by index: client pixel p (counted from the quad's corner) looks at
// texture position c = p x texels-per-pixel, texel k sitting at position k, so at 1:1 every
// pixel is exactly its texel. Texel indices are clamped to the picture, so the edges never pick
// up the unused part of the texture. A window's overlay (a movie's frames) has a texture of its
// own, drawn 1:1 through the same program over the picture. All GL entry points are looked up
// through SDL; any GL error makes the call fail and the caller goes back to CPU drawing.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sdl/gl_context.h"

namespace {

const char* const kVertexShader = R"(#version 120
attribute vec2 aPosition;  // client pixels, top-left origin
uniform vec2 uClient;
void main() {
  gl_Position = vec4(aPosition.x / uClient.x * 2.0 - 1.0, 1.0 - aPosition.y / uClient.y * 2.0,
                     0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 120
uniform sampler2D uTexture;
uniform vec2 uTexSize;       // texture size in texels
uniform vec2 uPicture;       // picture size in texels
uniform vec2 uOrigin;        // the quad's top-left corner, client pixels
uniform vec2 uStep;          // texels per client pixel
uniform float uClientHeight;
uniform int uFilter;         // 0 nearest, 2 sharpened bilinear, 3 bicubic

vec4 Texel(vec2 at) {
  vec2 k = clamp(at, vec2(0.0), uPicture - 1.0);
  return texture2D(uTexture, (k + 0.5) / uTexSize);
}

// Cubic convolution weights (a = -1) of the columns (rows) -1, 0, +1, +2 around t.
vec4 Cubic(float t) {
  float t2 = t * t, t3 = t2 * t;
  return vec4(-t + 2.0 * t2 - t3, 1.0 - 2.0 * t2 + t3, t + t2 - t3, -t2 + t3);
}

void main() {
  vec2 pixel = vec2(gl_FragCoord.x - 0.5, uClientHeight - gl_FragCoord.y - 0.5);
  vec2 c = (pixel - uOrigin) * uStep;
  vec2 a = floor(c);
  vec2 t = c - a;
  vec3 color;
  if (uFilter == 3) {
    vec4 wx = Cubic(t.x), wy = Cubic(t.y);
    color = vec3(0.0);
    for (int j = 0; j < 4; ++j) {
      vec3 row = vec3(0.0);
      for (int i = 0; i < 4; ++i)
        row += wx[i] * Texel(a + vec2(float(i - 1), float(j - 1))).rgb;
      color += wy[j] * row;
    }
  } else if (uFilter == 2) {
    vec2 f = clamp((t - 0.5) * 1.25 + 0.5, 0.0, 1.0);
    vec3 top = mix(Texel(a).rgb, Texel(a + vec2(1.0, 0.0)).rgb, f.x);
    vec3 bottom = mix(Texel(a + vec2(0.0, 1.0)).rgb, Texel(a + vec2(1.0, 1.0)).rgb, f.x);
    color = mix(top, bottom, f.y);
  } else {
    color = Texel(a).rgb;
  }
  gl_FragColor = vec4(clamp(color, 0.0, 1.0), 1.0);
}
)";

struct Presenter {
  GLuint program = 0, texture = 0;
  GLint uClient = -1, uTexture = -1, uTexSize = -1, uPicture = -1, uOrigin = -1, uStep = -1,
        uClientHeight = -1, uFilter = -1;
  int textureWidth = 0, textureHeight = 0;
  // The last present, drawn again by the read-back.
  bool drawn = false;
  int pictureWidth = 0, pictureHeight = 0, filter = 0;
  PlatGpuQuad quad = {};
  // The overlay's texture, of exactly the frame's size; loaded: it holds the window's frame.
  GLuint overlayTexture = 0;
  int overlayWidth = 0, overlayHeight = 0;
  bool overlayLoaded = false, overlayWarned = false;
};
Presenter gpu;

// One quad of the program: the texture (texSize texels, the picture in its top-left
// picWidth x picHeight) from the client position `origin` to the far corner, `step` texels a
// pixel, through `filter`.
struct TexturedQuad {
  GLuint texture;
  double texWidth, texHeight, picWidth, picHeight;
  double originX, originY, farX, farY;
  double stepX, stepY;
  int filter;
};

bool BuildProgram(Presenter* p) {
  const GlCalls& gl = gGl.gl;
  const char* const attributes[] = {"aPosition"};
  p->program = BuildGlProgram(kVertexShader, kFragmentShader, attributes, 1);
  if (!p->program) return false;
  p->uClient = gl.GetUniformLocation(p->program, "uClient");
  p->uTexture = gl.GetUniformLocation(p->program, "uTexture");
  p->uTexSize = gl.GetUniformLocation(p->program, "uTexSize");
  p->uPicture = gl.GetUniformLocation(p->program, "uPicture");
  p->uOrigin = gl.GetUniformLocation(p->program, "uOrigin");
  p->uStep = gl.GetUniformLocation(p->program, "uStep");
  p->uClientHeight = gl.GetUniformLocation(p->program, "uClientHeight");
  p->uFilter = gl.GetUniformLocation(p->program, "uFilter");
  return true;
}

// Releases everything of the context, the context last.
void Release() {
  if (gGl.context) {
    if (MakeGlCurrent(nullptr)) {
      ReleaseGlTiles();
      if (gpu.texture) gGl.gl.DeleteTextures(1, &gpu.texture);
      if (gpu.overlayTexture) gGl.gl.DeleteTextures(1, &gpu.overlayTexture);
      if (gpu.program) gGl.gl.DeleteProgram(gpu.program);
      ReleaseGlCurrent();
    }
    SDL_GL_DeleteContext(gGl.context);
  }
  gGl = GlContext();
  gpu = Presenter();
}

// The client area's size in drawable pixels: the drawable less the menu bar above it.
void ClientDrawableSize(SDL_Window* native, int* width, int* height) {
  SDL_GL_GetDrawableSize(native, width, height);
  auto* window = static_cast<PlatWindow*>(SDL_GetWindowData(native, "plat"));
  if (window) *height -= SdlMenuBarHeight(window);
}

// Draws one quad; the program is in use with the client's uniforms set.
void DrawQuad(const TexturedQuad& q) {
  const GlCalls& gl = gGl.gl;
  const GLfloat corners[8] = {GLfloat(q.originX), GLfloat(q.originY), GLfloat(q.farX),
                              GLfloat(q.originY), GLfloat(q.originX), GLfloat(q.farY),
                              GLfloat(q.farX),    GLfloat(q.farY)};
  gl.BindTexture(GL_TEXTURE_2D, q.texture);
  gl.Uniform2f(gpu.uTexSize, GLfloat(q.texWidth), GLfloat(q.texHeight));
  gl.Uniform2f(gpu.uPicture, GLfloat(q.picWidth), GLfloat(q.picHeight));
  gl.Uniform2f(gpu.uOrigin, GLfloat(q.originX), GLfloat(q.originY));
  gl.Uniform2f(gpu.uStep, GLfloat(q.stepX), GLfloat(q.stepY));
  gl.Uniform1i(gpu.uFilter, q.filter);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Puts the window's overlay frame into the overlay texture, made again at a new size. False on
// a GL error: the overlay is then left out of the drawing (said once on standard error).
bool LoadOverlay(const PlatWindow* window) {
  const GlCalls& gl = gGl.gl;
  gpu.overlayLoaded = false;
  if (!gpu.overlayTexture) {
    gl.GenTextures(1, &gpu.overlayTexture);
    gl.BindTexture(GL_TEXTURE_2D, gpu.overlayTexture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  const int width = window->overlayWidth, height = window->overlayHeight;
  gl.BindTexture(GL_TEXTURE_2D, gpu.overlayTexture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (width == gpu.overlayWidth && height == gpu.overlayHeight) {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                     window->overlayPixels.data());
  } else {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                  window->overlayPixels.data());
  }
  if (gl.GetError() != GL_NO_ERROR) {
    gpu.overlayWidth = gpu.overlayHeight = 0;  // the texture's storage is unknown now
    if (!gpu.overlayWarned)
      fprintf(stderr, "qalmir: the GPU cannot take an overlay of %d x %d; it is not shown\n",
              width, height);
    gpu.overlayWarned = true;
    return false;
  }
  gpu.overlayWidth = width;
  gpu.overlayHeight = height;
  gpu.overlayLoaded = true;
  return true;
}

// The overlay at its client rectangle, texel for pixel, when it is shown with the frame the
// texture holds and reaches into the client area.
void DrawOverlay(const PlatWindow* window, int clientWidth, int clientHeight) {
  if (!window || !window->overlayShown || window->overlayPixels.empty() || !gpu.overlayLoaded ||
      window->overlayWidth != gpu.overlayWidth || window->overlayHeight != gpu.overlayHeight)
    return;
  const double x0 = window->overlayX, y0 = window->overlayY;
  const double x1 = x0 + window->overlayWidth, y1 = y0 + window->overlayHeight;
  if (x1 <= 0 || y1 <= 0 || x0 >= clientWidth || y0 >= clientHeight) return;
  DrawQuad(TexturedQuad{gpu.overlayTexture, x1 - x0, y1 - y0, x1 - x0, y1 - y0, x0, y0, x1, y1,
                        1.0, 1.0, PLAT_GPU_NEAREST});
}

// Clears the client area, draws the quad of the last present (none before the first) and the
// overlay over it; false on a GL error.
bool Draw(SDL_Window* native) {
  const GlCalls& gl = gGl.gl;
  int clientWidth = 0, clientHeight = 0;
  ClientDrawableSize(native, &clientWidth, &clientHeight);
  if (clientWidth <= 0 || clientHeight <= 0) return true;
  // GL counts rows from the bottom: the client area is the drawable's lower part, and the strip
  // of the menu bar above it (drawn only through the window surface) is left plain grey.
  gl.Disable(GL_BLEND);
  gl.ClearColor(0.94f, 0.94f, 0.94f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Viewport(0, 0, clientWidth, clientHeight);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(0, 0, clientWidth, clientHeight);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
  gl.UseProgram(gpu.program);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.Uniform1i(gpu.uTexture, 0);
  gl.Uniform2f(gpu.uClient, GLfloat(clientWidth), GLfloat(clientHeight));
  gl.Uniform1f(gpu.uClientHeight, GLfloat(clientHeight));
  const PlatGpuQuad& q = gpu.quad;
  // Only the picture's part of the quad is drawn; the rest of the area stays black.
  if (gpu.pictureWidth > 0 && gpu.pictureHeight > 0) {
    DrawQuad(TexturedQuad{gpu.texture, double(gpu.textureWidth), double(gpu.textureHeight),
                          double(gpu.pictureWidth), double(gpu.pictureHeight), q.x, q.y,
                          q.x + q.width * gpu.pictureWidth / gpu.textureWidth,
                          q.y + q.height * gpu.pictureHeight / gpu.textureHeight,
                          gpu.textureWidth / q.width, gpu.textureHeight / q.height, gpu.filter});
  }
  DrawOverlay(static_cast<PlatWindow*>(SDL_GetWindowData(native, "plat")), clientWidth,
              clientHeight);
  return gl.GetError() == GL_NO_ERROR;
}

}  // namespace

int SdlGpuOpen(PlatWindow* window, int textureWidth, int textureHeight) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (gGl.context) SdlGpuClose(gGl.window);
  if (SdlRecreateWindow(window, true) != 0) return -1;
  auto* native = static_cast<SDL_Window*>(window->native);
  gGl.window = window;
  gGl.context = SDL_GL_CreateContext(native);
  if (!gGl.context || SDL_GL_MakeCurrent(native, gGl.context) != 0 || !LoadGlCalls(&gGl.gl)) {
    fprintf(stderr, "qalmir: no OpenGL context: %s\n", SDL_GetError());
    SdlGpuClose(window);
    return -1;
  }
  SDL_GL_SetSwapInterval(0);
  const GlCalls& gl = gGl.gl;
  while (gl.GetError() != GL_NO_ERROR) {
  }
  gpu.textureWidth = textureWidth;
  gpu.textureHeight = textureHeight;
  bool ok = BuildProgram(&gpu);
  if (ok) {
    gl.GenTextures(1, &gpu.texture);
    gl.BindTexture(GL_TEXTURE_2D, gpu.texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_BGRA,
                  GL_UNSIGNED_BYTE, nullptr);
    ok = gl.GetError() == GL_NO_ERROR;
  }
  if (!ok) {
    SdlGpuClose(window);
    return -1;
  }
  // An overlay already showing a frame is drawn from the first present on.
  if (window->overlayShown && !window->overlayPixels.empty()) LoadOverlay(window);
  ReleaseGlCurrent();
  return 0;
}

int SdlGpuPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                  const PlatGpuQuad* quad, int filter) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (quad->width <= 0 || quad->height <= 0 || !MakeGlCurrent(window)) return -1;
  const GlCalls& gl = gGl.gl;
  // A picture larger than the texture shows its top-left part.
  gpu.pictureWidth = width < gpu.textureWidth ? width : gpu.textureWidth;
  gpu.pictureHeight = height < gpu.textureHeight ? height : gpu.textureHeight;
  gpu.quad = *quad;
  gpu.filter = filter;
  gl.BindTexture(GL_TEXTURE_2D, gpu.texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, strideBytes / 4);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gpu.pictureWidth, gpu.pictureHeight, GL_BGRA,
                   GL_UNSIGNED_BYTE, bgra);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  auto* native = static_cast<SDL_Window*>(window->native);
  bool ok = gl.GetError() == GL_NO_ERROR && Draw(native);
  if (ok) {
    gpu.drawn = true;
    SDL_GL_SwapWindow(native);
    ok = gl.GetError() == GL_NO_ERROR;
  }
  ReleaseGlCurrent();
  return ok ? 0 : -1;
}

int SdlGpuReadBack(PlatWindow* window, void* bgra, int width, int height) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!gpu.drawn || !MakeGlCurrent(window)) return -1;
  auto* native = static_cast<SDL_Window*>(window->native);
  int clientWidth = 0, clientHeight = 0;
  ClientDrawableSize(native, &clientWidth, &clientHeight);
  bool ok = width <= clientWidth && height <= clientHeight && Draw(native);
  if (ok) {
    gGl.gl.ReadBuffer(GL_BACK);
    ok = ReadGlPixels(0, clientHeight - height, width, height, bgra);
  }
  ReleaseGlCurrent();
  return ok ? 0 : -1;
}

void SdlGpuClose(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!gGl.window || gGl.window != window) return;
  Release();
}

void SdlGpuUpdateOverlay(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!window->overlayShown || window->overlayPixels.empty() || !MakeGlCurrent(window)) return;
  auto* native = static_cast<SDL_Window*>(window->native);
  if (LoadOverlay(window) && Draw(native)) SDL_GL_SwapWindow(native);
  ReleaseGlCurrent();
}

bool SdlGpuIsOpen(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  return gGl.context && gGl.window == window;
}
