// gfx_test_util.cpp: see gfx_test_util.h.
#include "gfx_test_util.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "gfx/blend.h"
#include "platform/platform.h"

// Lets the graphics tests run one numbered primitive slot from several implementations and compare
// the raw bytes they produce. A test takes its sets from here, sends each slot call through the
// dispatcher, and hands the result to the comparison, which writes pictures only when bytes
// differ. The sets are filled into local tables, while BuildTablesOnce stores the detected
// processor features in the global gPrimitives.
std::vector<SetUnderTest> SetsUnderTest() {
  std::vector<SetUnderTest> sets;
  CpuFeatures cpu;
  DetectCpuFeatures(&cpu);
  SetUnderTest base{"baseline", ref::kBase, {}};
  FillBaselinePrimitives(&base.slots);
  sets.push_back(base);
  // A copy with AVX2 switched off, so the SSE2 paths are also tested on a processor that has AVX2;
  // cpu itself stays intact for the AVX2 set below.
  CpuFeatures narrow = cpu;
  narrow.avx2 = 0;
  SetUnderTest sse2{"sse-sse2", ref::kSse, {}};
  FillSsePrimitives(&sse2.slots, narrow);
  sets.push_back(sse2);
  if (cpu.avx2) {
    SetUnderTest avx2{"sse-avx2", ref::kSse, {}};
    FillSsePrimitives(&avx2.slots, cpu);
    sets.push_back(avx2);
  }
  return sets;
}

void BuildTablesOnce() {
  static std::once_flag once;
  // Later calls return at once, and a thread arriving during the first call waits until it has
  // finished.
  std::call_once(once, [] {
    BuildBlendTables();
    DetectCpuFeatures(&gPrimitives.cpu);
    InstallPrimitiveLevel(kLevelSse2);
  });
}

void CallSlot(const PrimitiveSet& s, int slot, uint8_t* dst, const uint8_t* src,
              const uint8_t* mask, const ref::Args& g, size_t n, size_t stride) {
  // There is no default case: a slot number outside 0 to 23 calls nothing and leaves dst as it
  // was.
  switch (slot) {
    case 0: s.zero_bytes(dst, n); break;
    case 1: s.fill_bytes(dst, n, g.v); break;
    case 2: s.fill_pixels(dst, n, g.v32); break;
    case 3: s.copy_bytes(dst, src, n); break;
    case 4: s.lerp_bytes(dst, src, g.a, n); break;
    case 5: s.blend_alpha(dst, src, n); break;
    case 6: s.blend_alpha_opacity(dst, src, g.a, n); break;
    case 7: s.blend_mask(dst, src, mask, g.threshold, g.softness, n); break;
    case 8: s.lerp_bytes_into(dst, mask, src, g.a, n); break;
    case 9: s.add_bytes(dst, src, n); break;
    case 10: s.add_bytes_opacity(dst, src, g.a, n); break;
    case 11: s.subtract_bytes(dst, src, n); break;
    case 12: s.multiply_bytes(dst, src, n); break;
    case 13: s.screen_bytes(dst, src, n); break;
    case 14: s.screen_bytes_opacity(dst, src, g.a, n); break;
    case 15: s.lighten_bytes(dst, src, n); break;
    case 16: s.darken_bytes(dst, src, n); break;
    case 17: s.linear_burn_bytes(dst, src, n); break;
    case 18: s.linear_light_bytes(dst, src, n); break;
    case 19: s.halve_2x2(dst, src, stride, n); break;
    case 20: s.over_alpha(dst, src, n); break;
    case 21: s.over_alpha_opacity(dst, src, g.a, n); break;
    case 22: s.over_alpha_faded(dst, src, g.k, n); break;
    case 23: s.over_alpha_faded_opacity(dst, src, g.k, g.a, n); break;
  }
}

std::string WriteFailurePicture(const std::string& name, const uint8_t* bytes, size_t n,
                                int widthPixels) {
  // An unset and an empty variable both select the default folder, relative to the working
  // directory.
  const char* env = getenv("QALMIR_TEST_OUTPUT");
  std::string dir = env && *env ? env : "gfx-failures";
  mkdir(dir.c_str(), 0777);
  // Both divisions round up so that a partial pixel or row is kept: 1025 bytes at width 256 give
  // 257 pixels and 2 rows.
  size_t pixels = (n + 3) / 4;
  int height = int((pixels + size_t(widthPixels) - 1) / size_t(widthPixels));
  if (height < 1) height = 1;
  // Zero filling leaves the unused end of the last row transparent black.
  std::vector<uint8_t> picture(size_t(widthPixels) * size_t(height) * 4, 0);
  std::copy(bytes, bytes + n, picture.begin());
  std::string path = dir + "/" + name + ".png";
  for (char& c : path)
    if (c == ' ' || c == ',' || c == '(' || c == ')') c = '_';
  PlatWritePng(path.c_str(), picture.data(), widthPixels, height, widthPixels * 4);
  return path;
}

::testing::AssertionResult SameBytes(const std::string& name, const uint8_t* expected,
                                     const uint8_t* actual, size_t n, int widthPixels) {
  // first == n means no difference found yet, since a real index is below n.
  size_t first = n, count = 0;
  for (size_t i = 0; i < n; ++i)
    if (expected[i] != actual[i]) {
      if (first == n) first = i;
      ++count;
    }
  if (count == 0) return ::testing::AssertionSuccess();
  std::string e = WriteFailurePicture(name + "-expected", expected, n, widthPixels);
  std::string a = WriteFailurePicture(name + "-actual", actual, n, widthPixels);
  // Byte 10 is reported as pixel 2, channel 2. The int casts print the byte values as numbers, not
  // characters.
  return ::testing::AssertionFailure()
         << name << ": " << count << " of " << n << " bytes differ; first at byte " << first
         << " (pixel " << first / 4 << ", channel " << first % 4 << "): expected "
         << int(expected[first]) << ", got " << int(actual[first]) << "; pictures " << e
         << " and " << a;
}
