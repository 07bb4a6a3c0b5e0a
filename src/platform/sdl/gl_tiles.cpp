// gl_tiles.cpp: the layer tile textures and the off-screen surface of the SDL backend's GL
// context. The surface is a framebuffer object with a colour texture, made at the size asked for
// and kept while the size stays. Tiles are drawn on it by one GLSL program that forms the colour
// and alpha of each blend mode; the framebuffer blend (factors and equation) does the rest.
//
// Placement: GL samples at pixel centres, so a quad whose corner sits on a whole pixel maps every
// surface pixel onto exactly one texel at 1:1 and no half-pixel shift is needed.
#include <map>
#include <vector>

#include "platform/sdl/gl_context.h"

namespace {

// Positions arrive in pixels from the top left and the y axis is flipped here: on a 640x480
// surface (0, 0) becomes (-1, 1) and (640, 480) becomes (1, -1). The top row is therefore the
// highest GL row, which SdlGpuReadSurface relies on.
const char* const kTileVertexShader = R"(#version 120
attribute vec2 aPosition;  // surface pixels, top-left origin
attribute vec2 aTexCoord;
uniform vec2 uSurface;
varying vec2 vTexCoord;
void main() {
  gl_Position = vec4(aPosition.x / uSurface.x * 2.0 - 1.0, 1.0 - aPosition.y / uSurface.y * 2.0,
                     0.0, 1.0);
  vTexCoord = aTexCoord;
}
)";

// The colour and alpha a mode hands to the framebuffer blend. Modes 3, 5 and 7 first blend the
// modulated texel toward a neutral colour by the current alpha, so that transparent texels leave
// the destination as it is under their blend: white under multiply (3) and minimum (7), black
// under screen (5).
const char* const kTileFragmentShader = R"(#version 120
uniform sampler2D uTexture;
uniform float uAlpha;  // vertex alpha, 0..1
uniform int uMode;
varying vec2 vTexCoord;
void main() {
  vec4 t = texture2D(uTexture, vTexCoord);
  float a = uAlpha;
  vec3 colour = t.rgb * a;
  float alpha = t.a * a;
  if (uMode == 0 || uMode == 1) {
    colour = t.rgb;
  } else if (uMode == 3) {
    alpha = t.a;
    colour = mix(vec3(1.0), colour, alpha);
  } else if (uMode == 5) {
    colour = mix(vec3(0.0), colour, alpha);
  } else if (uMode == 7) {
    colour = mix(vec3(1.0), colour, alpha);
  } else if (uMode != 2 && uMode != 6 && uMode != 9) {
    colour = t.rgb;
    alpha = t.a;
  }
  gl_FragColor = vec4(colour, alpha);
}
)";

struct TileTexture {
  GLuint name;
  int width, height, levels;
};

struct Tiles {
  std::map<PlatGpuTexture, TileTexture> textures;
  // Ids start at 1 because SdlGpuCreateTexture returns 0 for failure.
  PlatGpuTexture nextId = 1;
  GLuint program = 0;
  GLint uSurface = -1, uTexture = -1, uAlpha = -1, uMode = -1;
  GLuint framebuffer = 0, surface = 0;
  int surfaceWidth = 0, surfaceHeight = 0;
};
// The SdlGpu functions take SdlWindowLock() before they touch this state; ReleaseGlTiles leaves
// that to its caller.
Tiles tiles;

// Calls run with the context current and leave the default framebuffer bound.
struct Current {
  bool ok;
  // Declare it after the lock guard: destructors run in reverse, so the context is released while
  // the lock is still held.
  explicit Current() : ok(MakeGlCurrent(nullptr)) {}
  ~Current() {
    if (!ok) return;
    if (gGl.gl.BindFramebuffer) gGl.gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    ReleaseGlCurrent();
  }
};

bool BuildTileProgram() {
  // Built on first use and kept until ReleaseGlTiles zeroes it. After a failed build the name is
  // still 0, so the next draw tries again.
  if (tiles.program) return true;
  const char* const attributes[] = {"aPosition", "aTexCoord"};
  tiles.program = BuildGlProgram(kTileVertexShader, kTileFragmentShader, attributes, 2);
  if (!tiles.program) return false;
  const GlCalls& gl = gGl.gl;
  tiles.uSurface = gl.GetUniformLocation(tiles.program, "uSurface");
  tiles.uTexture = gl.GetUniformLocation(tiles.program, "uTexture");
  tiles.uAlpha = gl.GetUniformLocation(tiles.program, "uAlpha");
  tiles.uMode = gl.GetUniformLocation(tiles.program, "uMode");
  return true;
}

// Fails until SdlGpuClearSurface has made a surface, so a draw or read before the first clear
// returns -1.
bool BindSurface() {
  if (!tiles.framebuffer) return false;
  gGl.gl.BindFramebuffer(GL_FRAMEBUFFER, tiles.framebuffer);
  gGl.gl.Viewport(0, 0, tiles.surfaceWidth, tiles.surfaceHeight);
  return true;
}

// Needs the context current. Zeroing the names and sizes makes a second call harmless and stops
// MakeSurface from taking the old surface for a match.
void ReleaseSurface() {
  const GlCalls& gl = gGl.gl;
  if (tiles.framebuffer) gl.DeleteFramebuffers(1, &tiles.framebuffer);
  if (tiles.surface) gl.DeleteTextures(1, &tiles.surface);
  tiles.framebuffer = tiles.surface = 0;
  tiles.surfaceWidth = tiles.surfaceHeight = 0;
}

// A matching size returns at once with the picture kept and nothing bound, which is why the caller
// still calls BindSurface. Any other size discards the old surface first, so after a failure there
// is none at all.
bool MakeSurface(int width, int height) {
  if (tiles.framebuffer && tiles.surfaceWidth == width && tiles.surfaceHeight == height)
    return true;
  const GlCalls& gl = gGl.gl;
  if (!HaveFramebuffers(gl)) return false;
  ReleaseSurface();
  gl.GenTextures(1, &tiles.surface);
  gl.BindTexture(GL_TEXTURE_2D, tiles.surface);
  // The default minifying filter expects mipmaps, and this texture has level 0 only.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  gl.GenFramebuffers(1, &tiles.framebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, tiles.framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tiles.surface, 0);
  tiles.surfaceWidth = width;
  tiles.surfaceHeight = height;
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE ||
      gl.GetError() != GL_NO_ERROR) {
    ReleaseSurface();
    return false;
  }
  return true;
}

// The framebuffer blend of a mode; false for the modes that copy.
bool SetBlend(int mode) {
  const GlCalls& gl = gGl.gl;
  GLenum source = GL_ONE, destination = GL_ZERO, equation = GL_FUNC_ADD;
  switch (mode) {
    // The texel's alpha weighting happens here, so the shader passes the colour unscaled for modes
    // 0 and 1; scaling it there too would apply alpha twice.
    case 0: source = GL_SRC_ALPHA; destination = GL_ONE_MINUS_SRC_ALPHA; break;
    case 1: source = GL_SRC_ALPHA; destination = GL_ONE; break;
    // Reverse subtract is destination minus source, each times its factor. With a source factor of
    // zero this leaves d * (1 - s): 0.8 under a source of 0.25 becomes 0.6.
    case 2: source = GL_ZERO; destination = GL_ONE_MINUS_SRC_COLOR;
            equation = GL_FUNC_REVERSE_SUBTRACT; break;
    case 3: source = GL_ZERO; destination = GL_SRC_COLOR; break;
    // Screen, s * (1 - d) + d: 0.5 on 0.5 gives 0.75.
    case 5: source = GL_ONE_MINUS_DST_COLOR; destination = GL_ONE; break;
    // GL ignores the factors under GL_MAX and GL_MIN; only the equation counts in modes 6 and 7.
    case 6: equation = GL_MAX; destination = GL_ONE; break;
    case 7: equation = GL_MIN; destination = GL_ONE; break;
    // Gives s * (1 - d) + d * (1 - s): a source of 0.25 on 0.5 gives 0.125 + 0.375 = 0.5, and on
    // white it gives 1 - s.
    case 9: source = GL_ONE_MINUS_DST_COLOR; destination = GL_ONE_MINUS_SRC_COLOR; break;
    default: gl.Disable(GL_BLEND); return false;
  }
  gl.Enable(GL_BLEND);
  gl.BlendEquation(equation);
  gl.BlendFunc(source, destination);
  return true;
}

GLint Filter(int filter) { return filter == 0 ? GL_NEAREST : GL_LINEAR; }

// Mipmaps are used only when the texture has more than one level and mipFilter is not 0xFF. With 4
// levels, minFilter 0 and mipFilter 1 give GL_NEAREST_MIPMAP_LINEAR.
GLint MinFilter(const PlatGpuSampling& s, int levels) {
  if (levels <= 1 || s.mipFilter == 0xFF) return Filter(s.minFilter);
  if (s.minFilter == 0) return s.mipFilter == 0 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR;
  return s.mipFilter == 0 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
}

// Relies on SdlGpuDrawTiles having bound the surface and set the program, uniforms and blend. An
// unknown texture id returns false, which ends the batch.
bool DrawTile(const PlatGpuTile& tile, const PlatGpuSampling& sampling) {
  auto found = tiles.textures.find(tile.texture);
  if (found == tiles.textures.end()) return false;
  const GlCalls& gl = gGl.gl;
  const TileTexture& texture = found->second;
  gl.BindTexture(GL_TEXTURE_2D, texture.name);
  // Filters are stored in the texture object, so they are set for every tile; otherwise the
  // sampling of an earlier draw would stick.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, Filter(sampling.magFilter));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter(sampling, texture.levels));
  const GLfloat x0 = GLfloat(tile.x), y0 = GLfloat(tile.y);
  const GLfloat x1 = GLfloat(tile.x + tile.width), y1 = GLfloat(tile.y + tile.height);
  const GLfloat u1 = GLfloat(tile.u1), v1 = GLfloat(tile.v1);
  // Strip order: top left, top right, bottom left, bottom right. A tile at x 10 with width 64
  // spans 10 to 74. The coords below must keep the same order.
  const GLfloat corners[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
  const GLfloat coords[8] = {0, 0, u1, 0, 0, v1, u1, v1};
  // These pointers refer to local arrays, which is enough because DrawArrays reads them before it
  // returns. Indices 0 and 1 follow the attribute names in BuildTileProgram.
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  return gl.GetError() == GL_NO_ERROR;
}

}  // namespace

// Takes neither the lock nor the context itself: the GL context that owns these names must be
// current when it is called.
void ReleaseGlTiles() {
  const GlCalls& gl = gGl.gl;
  for (auto& entry : tiles.textures) gl.DeleteTextures(1, &entry.second.name);
  if (tiles.program) gl.DeleteProgram(tiles.program);
  ReleaseSurface();
  const PlatGpuTexture nextId = tiles.nextId;
  tiles = Tiles();
  tiles.nextId = nextId;  // ids of the closed context stay stale
}

int SdlGpuMaxTextureSize() {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  Current current;
  if (!current.ok) return 0;
  // Stays 0 if the query fails, so the caller gets 0 as it does without a context.
  GLint side = 0;
  gGl.gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return side > 0 ? side : 0;
}

PlatGpuTexture SdlGpuCreateTexture(int width, int height, int levels) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  Current current;
  if (!current.ok) return 0;
  const GlCalls& gl = gGl.gl;
  TileTexture texture = {0, width, height, levels};
  gl.GenTextures(1, &texture.name);
  gl.BindTexture(GL_TEXTURE_2D, texture.name);
  // Keeps linear filtering at a tile's edge from mixing in texels of the opposite edge.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // GL's default highest level is far above what is allocated here, and a mipmap filter would then
  // find the texture incomplete. A levels value of 0 gives -1, a GL error, so the creation fails
  // below.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
  for (int level = 0; level < levels; ++level) {
    // Each level halves the size, rounded down but at least 1: 20x3 with three levels gives 20x3,
    // 10x1 and 5x1.
    const int w = width >> level > 0 ? width >> level : 1;
    const int h = height >> level > 0 ? height >> level : 1;
    gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  }
  // GL keeps an error flagged until it is read, so one check covers the allocation of all levels.
  // An id is used up only on success.
  if (gl.GetError() != GL_NO_ERROR) {
    gl.DeleteTextures(1, &texture.name);
    return 0;
  }
  const PlatGpuTexture id = tiles.nextId++;
  tiles.textures[id] = texture;
  return id;
}

int SdlGpuUploadTexture(PlatGpuTexture id, int level, const void* bgra, int width, int height,
                        int strideBytes) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  auto found = tiles.textures.find(id);
  if (found == tiles.textures.end()) return -1;
  const TileTexture& texture = found->second;
  if (level < 0 || level >= texture.levels) return -1;
  // The same rounding as in SdlGpuCreateTexture. The picture must have exactly this size, as only
  // whole levels are accepted.
  const int w = texture.width >> level > 0 ? texture.width >> level : 1;
  const int h = texture.height >> level > 0 ? texture.height >> level : 1;
  if (width != w || height != h) return -1;
  Current current;
  if (!current.ok) return -1;
  const GlCalls& gl = gGl.gl;
  gl.BindTexture(GL_TEXTURE_2D, texture.name);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // GL counts the row length in pixels: a stride of 256 bytes is 64. It is context state, so it
  // goes back to 0 (tightly packed) after the upload, or later uploads would read skewed rows.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, strideBytes / 4);
  gl.TexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return gl.GetError() == GL_NO_ERROR ? 0 : -1;
}

void SdlGpuDeleteTexture(PlatGpuTexture id) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  auto found = tiles.textures.find(id);
  if (found == tiles.textures.end()) return;
  Current current;
  // The entry is erased even without a context, so the id is dead either way.
  if (current.ok) gGl.gl.DeleteTextures(1, &found->second.name);
  tiles.textures.erase(found);
}

int SdlGpuClearSurface(int width, int height) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  Current current;
  // The order matters: MakeSurface may replace the framebuffer, and BindSurface then binds the
  // current one and sets its viewport.
  if (!current.ok || !MakeSurface(width, height) || !BindSurface()) return -1;
  const GlCalls& gl = gGl.gl;
  gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  return gl.GetError() == GL_NO_ERROR ? 0 : -1;
}

int SdlGpuDrawTiles(const PlatGpuTile* list, int count, int blendMode, int alpha,
                    const PlatGpuSampling* sampling) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  Current current;
  if (!current.ok || !BuildTileProgram() || !BindSurface()) return -1;
  const GlCalls& gl = gGl.gl;
  SetBlend(blendMode);
  // Uniform calls act on the program in use, so this comes before them.
  gl.UseProgram(tiles.program);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.Uniform1i(tiles.uTexture, 0);
  gl.Uniform2f(tiles.uSurface, GLfloat(tiles.surfaceWidth), GLfloat(tiles.surfaceHeight));
  // Maps 0..255 to 0..1; 128 becomes about 0.502. Modes that copy ignore it.
  gl.Uniform1f(tiles.uAlpha, GLfloat(alpha) / 255.0f);
  gl.Uniform1i(tiles.uMode, blendMode);
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);
  bool ok = gl.GetError() == GL_NO_ERROR;
  // Stops at the first tile that fails; those before it stay drawn. An empty list succeeds and
  // never reads sampling.
  for (int i = 0; ok && i < count; ++i) ok = DrawTile(list[i], *sampling);
  gl.DisableVertexAttribArray(1);
  gl.Disable(GL_BLEND);
  return ok ? 0 : -1;
}

int SdlGpuReadSurface(void* bgra, int width, int height) {
  std::lock_guard<std::recursive_mutex> hold(SdlWindowLock());
  Current current;
  if (!current.ok || !BindSurface()) return -1;
  // A smaller size reads the top-left part: 100 rows of a 480-row surface start at GL row 380.
  if (width > tiles.surfaceWidth || height > tiles.surfaceHeight) return -1;
  // Rows come bottom-up; the surface's top row is its highest GL row.
  if (!ReadGlPixels(0, tiles.surfaceHeight - height, width, height, bgra)) return -1;
  // The blends change the surface's alpha as well: mode 0 with alpha 0.5 over 1.0 leaves 0.75.
  // Setting the top byte of each pixel hands the picture back opaque.
  uint32_t* pixels = static_cast<uint32_t*>(bgra);
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) pixels[i] |= 0xFF000000u;
  return 0;
}
