// gl_presenter.cpp: the GPU presenter of the SDL backend. OpenGL 2.1 with one GLSL program: the
// picture goes into one texture every present and one quad over the picture's area samples it
// through the chosen filter (nearest, sharpened bilinear, bicubic cubic convolution with a = -1).
// The filters address texels by index: client pixel p (counted from the quad's corner) looks at
// texture position c = p x texels-per-pixel, texel k sitting at position k, so at 1:1 every
// pixel is exactly its texel. Texel indices are clamped to the picture, so the edges never pick
// up the unused part of the texture. All GL entry points are looked up through SDL; any GL error
// makes the call fail and the caller goes back to CPU drawing.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "../backend.h"

namespace {

// The OpenGL 1.1 calls are typed after their prototypes (never called directly: every entry point
// comes from SDL_GL_GetProcAddress); the later ones have pointer types of their own.
struct GlCalls {
  decltype(&glGetError) GetError;
  decltype(&glViewport) Viewport;
  decltype(&glClearColor) ClearColor;
  decltype(&glClear) Clear;
  decltype(&glDisable) Disable;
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
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
};

// Maps client pixels to clip space and turns y over, since GL's y axis points up. In an 800 x 600
// client area (0, 0) becomes (-1, 1), (400, 300) becomes (0, 0) and (800, 600) becomes (1, -1).
const char* const kVertexShader = R"(#version 120
attribute vec2 aPosition;  // client pixels, top-left origin
uniform vec2 uClient;
void main() {
  gl_Position = vec4(aPosition.x / uClient.x * 2.0 - 1.0, 1.0 - aPosition.y / uClient.y * 2.0,
                     0.0, 1.0);
}
)";

// gl_FragCoord counts from the bottom-left and names pixel centres: at client height 600 the
// top-left pixel arrives as (0.5, 599.5) and becomes (0, 0). The sharpened filter steepens the
// blend around the middle: t = 0.1 gives 0, 0.5 stays 0.5 and 0.9 gives 1. The bicubic weights at
// t = 0.5 are -0.125, 0.625, 0.625, -0.125; they add up to 1, but the negative ones can overshoot,
// hence the final clamp. The picture's alpha is ignored.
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

// State of the single presenter. A non-null context means it is open, and a default-constructed
// value is the closed state that Release restores. The public functions touch it only while
// holding SdlWindowLock.
struct Presenter {
  PlatWindow* window = nullptr;
  SDL_GLContext context = nullptr;
  GlCalls gl = {};
  GLuint program = 0, texture = 0;
  GLint uClient = -1, uTexture = -1, uTexSize = -1, uPicture = -1, uOrigin = -1, uStep = -1,
        uClientHeight = -1, uFilter = -1;
  // Size of the allocated texture, fixed at opening. The picture may fill less of it, so its own
  // size is kept separately for each present.
  int textureWidth = 0, textureHeight = 0;
  // The last present, drawn again by the read-back.
  bool drawn = false;
  int pictureWidth = 0, pictureHeight = 0, filter = 0;
  PlatGpuQuad quad = {};
};
Presenter gpu;

// Needs a current context, because on some platforms the addresses belong to it. A missing entry
// point does not stop the loop of lookups; it leaves a null slot and makes the result false, so
// Release has to test the pointers it uses.
bool LoadCalls(GlCalls* gl) {
  bool ok = true;
  auto load = [&ok](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(SDL_GL_GetProcAddress(name));
    if (!slot) ok = false;
  };
  load(gl->GetError, "glGetError");
  load(gl->Viewport, "glViewport");
  load(gl->ClearColor, "glClearColor");
  load(gl->Clear, "glClear");
  load(gl->Disable, "glDisable");
  load(gl->GenTextures, "glGenTextures");
  load(gl->DeleteTextures, "glDeleteTextures");
  load(gl->BindTexture, "glBindTexture");
  load(gl->TexParameteri, "glTexParameteri");
  load(gl->TexImage2D, "glTexImage2D");
  load(gl->TexSubImage2D, "glTexSubImage2D");
  load(gl->PixelStorei, "glPixelStorei");
  load(gl->ReadBuffer, "glReadBuffer");
  load(gl->ReadPixels, "glReadPixels");
  load(gl->Finish, "glFinish");
  load(gl->DrawArrays, "glDrawArrays");
  load(gl->ActiveTexture, "glActiveTexture");
  load(gl->CreateShader, "glCreateShader");
  load(gl->ShaderSource, "glShaderSource");
  load(gl->CompileShader, "glCompileShader");
  load(gl->GetShaderiv, "glGetShaderiv");
  load(gl->GetShaderInfoLog, "glGetShaderInfoLog");
  load(gl->DeleteShader, "glDeleteShader");
  load(gl->CreateProgram, "glCreateProgram");
  load(gl->AttachShader, "glAttachShader");
  load(gl->BindAttribLocation, "glBindAttribLocation");
  load(gl->LinkProgram, "glLinkProgram");
  load(gl->GetProgramiv, "glGetProgramiv");
  load(gl->GetProgramInfoLog, "glGetProgramInfoLog");
  load(gl->DeleteProgram, "glDeleteProgram");
  load(gl->UseProgram, "glUseProgram");
  load(gl->GetUniformLocation, "glGetUniformLocation");
  load(gl->Uniform1i, "glUniform1i");
  load(gl->Uniform1f, "glUniform1f");
  load(gl->Uniform2f, "glUniform2f");
  load(gl->EnableVertexAttribArray, "glEnableVertexAttribArray");
  load(gl->VertexAttribPointer, "glVertexAttribPointer");
  return ok;
}

// Returns 0 on failure, after printing the driver's log and deleting the shader, so the caller
// owns only a shader that compiled.
GLuint Compile(const GlCalls& gl, GLenum kind, const char* source) {
  GLuint shader = gl.CreateShader(kind);
  if (!shader) return 0;
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The array starts zeroed and the driver is offered one byte less, so the text is terminated
    // even if nothing is written.
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    fprintf(stderr, "qalmir: GL shader: %s\n", log);
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

// Compiles, links and looks up the uniforms. After a failed link the program stays in the
// presenter, and SdlGpuOpen's failure path deletes it through SdlGpuClose and Release.
bool BuildProgram(Presenter* p) {
  const GlCalls& gl = p->gl;
  GLuint vertex = Compile(gl, GL_VERTEX_SHADER, kVertexShader);
  GLuint fragment = Compile(gl, GL_FRAGMENT_SHADER, kFragmentShader);
  // One stage may have compiled while the other failed, so the good one is deleted here.
  if (!vertex || !fragment) {
    if (vertex) gl.DeleteShader(vertex);
    if (fragment) gl.DeleteShader(fragment);
    return false;
  }
  p->program = gl.CreateProgram();
  gl.AttachShader(p->program, vertex);
  gl.AttachShader(p->program, fragment);
  // Takes effect only at the next link, so it must come before LinkProgram. Draw feeds the corners
  // to attribute 0 and relies on this number.
  gl.BindAttribLocation(p->program, 0, "aPosition");
  gl.LinkProgram(p->program);
  // An attached shader is only marked for deletion; GL keeps it until the program goes.
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  GLint ok = 0;
  gl.GetProgramiv(p->program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.GetProgramInfoLog(p->program, sizeof log - 1, nullptr, log);
    fprintf(stderr, "qalmir: GL program: %s\n", log);
    return false;
  }
  // Locations exist only after a successful link. A uniform the driver dropped gives -1, which the
  // Uniform calls silently ignore.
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

// Works on a half-opened presenter too. Texture and program can only be deleted with their context
// current; if that fails, deleting the context still disposes of them. The final reset also clears
// the drawn flag, so a read-back after reopening needs a new present.
void Release(Presenter* p) {
  if (p->context) {
    if (p->window && p->window->native &&
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(p->window->native), p->context) == 0) {
      if (p->texture && p->gl.DeleteTextures) p->gl.DeleteTextures(1, &p->texture);
      if (p->program && p->gl.DeleteProgram) p->gl.DeleteProgram(p->program);
      SDL_GL_MakeCurrent(static_cast<SDL_Window*>(p->window->native), nullptr);
    }
    SDL_GL_DeleteContext(p->context);
  }
  *p = Presenter();
}

// The context is current only during a call: frames may run on a thread of their own, and a
// context current on one thread cannot be made current on another.
void ReleaseCurrent(PlatWindow* window) {
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window->native), nullptr);
}

// Fails for a window the presenter is not open on, so a call for another window cannot draw into
// this one. A successful call is to be paired with ReleaseCurrent.
bool MakeCurrent(PlatWindow* window) {
  if (!gpu.context || gpu.window != window || !window->native) return false;
  return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window->native), gpu.context) == 0;
}

// Clears the client area and draws the quad of the last present; false on a GL error.
bool Draw(SDL_Window* native) {
  // Shared by present and read-back, so both show the same image. It expects the context current
  // and the picture already in the texture, and it does not swap.
  const GlCalls& gl = gpu.gl;
  int clientWidth = 0, clientHeight = 0;
  SDL_GL_GetDrawableSize(native, &clientWidth, &clientHeight);
  // An empty client area has nothing to draw and counts as success.
  if (clientWidth <= 0 || clientHeight <= 0) return true;
  gl.Viewport(0, 0, clientWidth, clientHeight);
  gl.Disable(GL_BLEND);
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  const PlatGpuQuad& q = gpu.quad;
  // Only the picture's part of the quad is drawn; the rest of the area stays black.
  const double x0 = q.x, y0 = q.y;
  // The quad describes where the whole texture would lie, so it is cut to the picture's share.
  // With a 1024-texel texture, a quad 512 wide and an 800-texel picture, the right edge is 512 x
  // 800 / 1024 = 400 pixels from the left one.
  const double x1 = q.x + q.width * gpu.pictureWidth / gpu.textureWidth;
  const double y1 = q.y + q.height * gpu.pictureHeight / gpu.textureHeight;
  // Order is top-left, top-right, bottom-left, bottom-right, which the triangle strip turns into
  // two triangles sharing a diagonal.
  const GLfloat corners[8] = {GLfloat(x0), GLfloat(y0), GLfloat(x1), GLfloat(y0),
                              GLfloat(x0), GLfloat(y1), GLfloat(x1), GLfloat(y1)};
  gl.UseProgram(gpu.program);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, gpu.texture);
  gl.Uniform1i(gpu.uTexture, 0);
  gl.Uniform2f(gpu.uClient, GLfloat(clientWidth), GLfloat(clientHeight));
  gl.Uniform1f(gpu.uClientHeight, GLfloat(clientHeight));
  gl.Uniform2f(gpu.uTexSize, GLfloat(gpu.textureWidth), GLfloat(gpu.textureHeight));
  gl.Uniform2f(gpu.uPicture, GLfloat(gpu.pictureWidth), GLfloat(gpu.pictureHeight));
  gl.Uniform2f(gpu.uOrigin, GLfloat(q.x), GLfloat(q.y));
  // Taken from the full texture and the uncut quad, which gives the same scale as the cut one:
  // 1024 texels over 512 pixels is a step of 2, so pixel 10 looks at texel 20.
  gl.Uniform2f(gpu.uStep, GLfloat(gpu.textureWidth / q.width),
               GLfloat(gpu.textureHeight / q.height));
  gl.Uniform1i(gpu.uFilter, gpu.filter);
  gl.EnableVertexAttribArray(0);
  // The pointer is to client memory, not to a buffer object; GL reads it during DrawArrays, so the
  // array must still be alive then.
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  return gl.GetError() == GL_NO_ERROR;
}

}  // namespace

// Opens the presenter on the window with an empty texture of the given size. Returns 0, or -1 with
// the presenter closed again. The lock is recursive, which lets the SdlGpuClose calls in here take
// it a second time.
int SdlGpuOpen(PlatWindow* window, int textureWidth, int textureHeight) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  // There is one presenter for all windows, so opening it anywhere first closes the one in use.
  if (gpu.context) SdlGpuClose(gpu.window);
  // SDL can only create a GL context on a window made for OpenGL. This call may replace the native
  // window, so the pointer is read after it.
  if (SdlRecreateWindow(window, true) != 0) return -1;
  auto* native = static_cast<SDL_Window*>(window->native);
  // Set before anything can fail, because SdlGpuClose does nothing unless this matches its window.
  gpu.window = window;
  gpu.context = SDL_GL_CreateContext(native);
  // The order matters: the context must exist to be made current, and be current before the entry
  // points are looked up.
  if (!gpu.context || SDL_GL_MakeCurrent(native, gpu.context) != 0 || !LoadCalls(&gpu.gl)) {
    fprintf(stderr, "qalmir: no OpenGL context: %s\n", SDL_GetError());
    SdlGpuClose(window);
    return -1;
  }
  // Swaps do not wait for the display's refresh, so a present is not held up by it.
  SDL_GL_SetSwapInterval(0);
  const GlCalls& gl = gpu.gl;
  // GL errors stay queued until read; old ones are drained so that the checks below see only what
  // the setup itself causes.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  gpu.textureWidth = textureWidth;
  gpu.textureHeight = textureHeight;
  bool ok = BuildProgram(&gpu);
  if (ok) {
    gl.GenTextures(1, &gpu.texture);
    gl.BindTexture(GL_TEXTURE_2D, gpu.texture);
    // The shader aims at exact texel centres and does the filtering itself, so the sampler must
    // not blend. The default minifying filter would also need mipmaps, which this texture does not
    // have.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null pointer allocates storage without filling it; each present uploads its picture into
    // the top-left part.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_BGRA,
                  GL_UNSIGNED_BYTE, nullptr);
    ok = gl.GetError() == GL_NO_ERROR;
  }
  if (!ok) {
    SdlGpuClose(window);
    return -1;
  }
  ReleaseCurrent(window);
  return 0;
}

// Uploads the picture, remembers how it is placed, draws and swaps. Returns -1 when the presenter
// is not open on this window, the quad is empty or GL reports an error.
int SdlGpuPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                  const PlatGpuQuad* quad, int filter) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!MakeCurrent(window) || quad->width <= 0 || quad->height <= 0) return -1;
  const GlCalls& gl = gpu.gl;
  // A picture larger than the texture shows its top-left part.
  gpu.pictureWidth = width < gpu.textureWidth ? width : gpu.textureWidth;
  gpu.pictureHeight = height < gpu.textureHeight ? height : gpu.textureHeight;
  gpu.quad = *quad;
  gpu.filter = filter;
  gl.BindTexture(GL_TEXTURE_2D, gpu.texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // GL counts row length in pixels, not bytes: a stride of 4096 bytes is 1024 pixels. This lets
  // rows be padded, or longer than the part that is uploaded.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, strideBytes / 4);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gpu.pictureWidth, gpu.pictureHeight, GL_BGRA,
                   GL_UNSIGNED_BYTE, bgra);
  // Unpack state outlives the call; 0 means tightly packed rows again, so a later upload does not
  // inherit this stride.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  auto* native = static_cast<SDL_Window*>(window->native);
  bool ok = gl.GetError() == GL_NO_ERROR && Draw(native);
  if (ok) {
    // From here on the texture and the stored placement are a complete frame that the read-back
    // can repeat.
    gpu.drawn = true;
    SDL_GL_SwapWindow(native);
    ok = gl.GetError() == GL_NO_ERROR;
  }
  ReleaseCurrent(window);
  return ok ? 0 : -1;
}

// Draws the last present again and reads the top-left width x height pixels, since the back
// buffer's content is undefined after a swap. Nothing is swapped, so the screen does not change.
// The result has tight rows, top row first.
int SdlGpuReadBack(PlatWindow* window, void* bgra, int width, int height) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!MakeCurrent(window) || !gpu.drawn) return -1;
  const GlCalls& gl = gpu.gl;
  auto* native = static_cast<SDL_Window*>(window->native);
  int clientWidth = 0, clientHeight = 0;
  SDL_GL_GetDrawableSize(native, &clientWidth, &clientHeight);
  // Pixels land here first, so the caller's buffer stays untouched when drawing or reading fails.
  std::vector<uint8_t> rows(size_t(width) * size_t(height) * 4);
  // An area larger than the client area is refused, as pixels outside it would be undefined.
  bool ok = width <= clientWidth && height <= clientHeight && Draw(native);
  if (ok) {
    gl.Finish();
    gl.ReadBuffer(GL_BACK);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL counts y from the bottom: for 400 rows of a 600-pixel-high client area reading starts at
    // y = 200, which covers the top 400.
    gl.ReadPixels(0, clientHeight - height, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    ok = gl.GetError() == GL_NO_ERROR;
  }
  ReleaseCurrent(window);
  if (!ok) return -1;
  // GL rows run bottom-up.
  const size_t rowBytes = size_t(width) * 4;
  // Turns the rows over: with height 3, output row 0 comes from row 2 and row 2 from row 0.
  for (int y = 0; y < height; ++y)
    memcpy(static_cast<uint8_t*>(bgra) + size_t(y) * rowBytes,
           rows.data() + size_t(height - 1 - y) * rowBytes, rowBytes);
  return 0;
}

// Does nothing for a window the presenter is not open on, so a repeated close is harmless. It also
// cleans up after a failed opening, when there may be no context yet.
void SdlGpuClose(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  if (!gpu.window || gpu.window != window) return;
  Release(&gpu);
}

// Waits for an opening or closing in progress on another thread. The answer holds only until the
// lock is released, unless the caller holds SdlWindowLock itself.
bool SdlGpuIsOpen(PlatWindow* window) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  return gpu.context && gpu.window == window;
}
