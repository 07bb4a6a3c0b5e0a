// Sound decoders: WAV files built byte by byte here, Ogg Vorbis clips encoded with vorbisenc
// (support/ogg_file.h); the refill loop checked against a plain model of carry, loops and end
// positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_decode.h"
#include "core/byte_order.h"
#include "core/error_codes.h"
#include "support/ogg_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stream that closes itself, so a failed assertion leaks no decoder.
struct TestStream : SoundStream {
  // Some tests also close the stream themselves, so CloseSound runs twice on it and has to accept
  // a stream that is already closed. It also runs after an open that failed.
  ~TestStream() { CloseSound(this); }
};

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Copies exactly four characters and no terminator, so `id` must hold at least four.
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// The defaults describe a valid mono 16-bit file at 1000 frames per second, where one frame lasts
// one millisecond and takes two bytes. The tests fill it by position, so the order of the fields
// matters.
struct WavLayout {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 1000;
  uint16_t bits = 16;
  int fmtSize = 16;        // 14, 16 or 18
  int blockAlign = -1;     // -1: channels * bits / 8
  bool oddChunkFirst = false;  // a 3-byte "LIST" chunk (padded) between format and data
};

// A WAV file whose data are the bytes given.
Bytes MakeWav(const WavLayout& w, const Bytes& data) {
  // Any value from 0 up is written as given, which lets a test store a wrong alignment. Otherwise
  // it is derived: 2 channels of 16 bits give 4.
  const uint16_t align = w.blockAlign >= 0 ? uint16_t(w.blockAlign)
                                           : uint16_t(w.channels * w.bits / 8);
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, 0);  // patched below
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, uint32_t(w.fmtSize));
  Put16(b, w.tag);
  Put16(b, w.channels);
  Put32(b, w.rate);
  Put32(b, w.rate * align);
  Put16(b, align);
  // The 14-byte format ends before the bits field, and the 18-byte one adds an empty extension
  // size, so the bytes written match the declared chunk size.
  if (w.fmtSize >= 16) Put16(b, w.bits);
  if (w.fmtSize >= 18) Put16(b, 0);
  if (w.oddChunkFirst) {
    PutId(b, "LIST");
    // RIFF chunks are padded to an even length but the pad is not counted, so four bytes follow a
    // size of 3. A reader that skips only 3 misses the next chunk.
    Put32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});
  }
  PutId(b, "data");
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  // The RIFF size leaves out its own id and size field. With a 16-byte format and 200 data bytes
  // the file has 244 bytes and the field says 236.
  StoreLe32(b.data() + 4, uint32_t(b.size() - 8));
  return b;
}

// Mono 16-bit samples counting 0, 1, 2, ...: every frame tells where it came from.
Bytes CountingSamples(int frames) {
  Bytes b;
  for (int i = 0; i < frames; ++i) Put16(b, uint16_t(i));
  return b;
}

size_t FindId(const Bytes& b, const char* id) {
  // Starts behind the 12-byte RIFF header, so a chunk can never be found at offset 0 and 0 can
  // mean that the id is absent.
  for (size_t i = 12; i + 4 <= b.size(); ++i) {
    if (std::memcmp(b.data() + i, id, 4) == 0) return i;
  }
  return 0;
}

// Reads `total` bytes from the stream in the chunk sizes given (cycled).
Bytes ReadAll(SoundStream* s, size_t total, const std::vector<int>& chunks) {
  Bytes out(total);
  size_t at = 0;
  for (size_t k = 0; at < total; ++k) {
    // The last read is cut to what remains: 8100 bytes in chunks of 4096 and 1000 are read as
    // 4096, 1000 and 3004. The list must be non-empty and its sizes positive, or the loop cannot
    // advance.
    const int n = int(std::min<size_t>(size_t(chunks[k % chunks.size()]), total - at));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The position advances even after a failure, so the loop still ends.
    EXPECT_EQ(ReadSound(s, out.data() + at, n), 0);
    at += size_t(n);
  }
  return out;
}

// ---- WAV ---------------------------------------------------------------------------------

TEST(WavDecode, OpensEachSupportedFormat) {
  struct Case {
    WavLayout wav;
    int dataBytes;
    // Whole milliseconds: 11026 bytes of 8-bit stereo are 5513 frames, about 500.04 ms at 11025
    // Hz, and 500 is expected.
    int64_t lengthMs;
  };
  const Case cases[] = {
      {{1, 1, 8000, 8, 16}, 8000, 1000},
      {{1, 2, 11025, 8, 18}, 11026, 500},
      {{1, 1, 22050, 16, 16, -1, true}, 22050, 500},
      {{1, 2, 44100, 16, 18}, 44100 * 4 / 4, 250},
      {{1, 2, 48000, 16, 14}, 48000 * 4 * 2, 2000},  // 14-byte format: bits from the alignment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wav.channels << "ch " << c.wav.bits << "bit "
                                    << c.wav.rate << " fmt " << c.wav.fmtSize);
    Bytes data(size_t(c.dataBytes));
    // The pattern repeats only after 256 bytes, so data shifted by a few bytes would not compare
    // equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
    const Bytes file = MakeWav(c.wav, data);
    TestStream s;
    ASSERT_EQ(OpenSound(&s, kSoundWav, file.data(), file.size()), 0);
    EXPECT_EQ(s.channels, c.wav.channels);
    EXPECT_EQ(s.rate, int32_t(c.wav.rate));
    EXPECT_EQ(s.bits, c.wav.bits);
    EXPECT_EQ(s.blockAlign, c.wav.channels * c.wav.bits / 8);
    EXPECT_EQ(s.length, c.lengthMs);
    EXPECT_EQ(s.endPos, c.lengthMs);
    // One pass: the data, then silence of the right kind.
    s.loopsLeft = 1;
    const Bytes out = ReadAll(&s, data.size() + 100, {4096, 1000});
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    for (size_t i = data.size(); i < out.size(); ++i) {
      // 8-bit WAV samples are unsigned with their middle at 0x80, while 16-bit samples are signed
      // and rest at 0.
      ASSERT_EQ(out[i], c.wav.bits == 8 ? 0x80 : 0) << i;
    }
    CloseSound(&s);
  }
}

TEST(WavDecode, RefusesMalformedFilesWithTheirCodes) {
  const Bytes good = MakeWav({}, CountingSamples(100));
  // These are offsets of the chunk ids, 12 and 36 in this file; the size field of a chunk follows
  // 4 bytes later.
  const size_t fmt = FindId(good, "fmt ");
  const size_t data = FindId(good, "data");
  struct Case {
    const char* name;
    Bytes file;
    int code;
  };
  // Edits a copy, so each broken file differs from the good one only in the damage its case names.
  auto with = [&](auto edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  auto layout = [](auto edit) {
    WavLayout w;
    edit(w);
    return w;
  };
  // The good file has 200 data bytes that end at offset 244. A data size of 201 therefore
  // oversteps the file by a single byte, and a RIFF size of 60 puts the declared end at 68, inside
  // the data.
  const Case cases[] = {
      {"empty", {}, kSndWavOpen},
      {"shorter than a RIFF header", Bytes(good.begin(), good.begin() + 11), kSndWavNotRiff},
      {"RIFX", with([](Bytes& b) { b[3] = 'X'; }), kSndWavNotRiff},
      {"not WAVE", with([](Bytes& b) { b[8] = 'A'; }), kSndWavNotWave},
      {"header only", Bytes(good.begin(), good.begin() + 12), kSndWavNoFmtFirst},
      {"data before fmt", with([&](Bytes& b) { std::memcpy(&b[fmt], "junk", 4); }),
       kSndWavNoFmtFirst},
      {"fmt of 12 bytes", with([&](Bytes& b) { StoreLe32(&b[fmt + 4], 12); }), kSndWavNoFmtFirst},
      {"fmt past the file", with([&](Bytes& b) { StoreLe32(&b[fmt + 4], 0x7FFFFFF0); }),
       kSndWavChunkOverrun},
      {"fmt size 0xFFFFFFFF", with([&](Bytes& b) { StoreLe32(&b[fmt + 4], 0xFFFFFFFF); }),
       kSndWavChunkOverrun},
      {"no data chunk", with([&](Bytes& b) { std::memcpy(&b[data], "date", 4); }), kSndWavNoData},
      {"data past the file", with([&](Bytes& b) { StoreLe32(&b[data + 4], 201); }),
       kSndWavChunkOverrun},
      {"data size 0xFFFFFFFF", with([&](Bytes& b) { StoreLe32(&b[data + 4], 0xFFFFFFFF); }),
       kSndWavChunkOverrun},
      {"data past the RIFF size", with([](Bytes& b) { StoreLe32(&b[4], 60); }),
       kSndWavChunkOverrun},
      {"other chunk past the file",
       with([&](Bytes& b) {
         // Renaming the data chunk turns it into one the reader would skip; its size has to be
         // checked before the skip.
         std::memcpy(&b[data], "LIST", 4);
         StoreLe32(&b[data + 4], 1000);
       }),
       kSndWavChunkOverrun},
      {"IEEE float", MakeWav(layout([](WavLayout& w) { w.tag = 3; w.bits = 32; }), Bytes(8)),
       kSndWavNotPcm},
      {"extensible", MakeWav(layout([](WavLayout& w) { w.tag = 0xFFFE; }), Bytes(8)), kSndWavNotPcm},
      {"ADPCM", MakeWav(layout([](WavLayout& w) { w.tag = 2; w.bits = 4; }), Bytes(8)),
       kSndWavNotPcm},
      {"24 bits", MakeWav(layout([](WavLayout& w) { w.bits = 24; }), Bytes(6)), kSndWavBadPcm},
      {"no channels", MakeWav(layout([](WavLayout& w) { w.channels = 0; }), Bytes(8)), kSndWavBadPcm},
      {"six channels", MakeWav(layout([](WavLayout& w) { w.channels = 6; }), Bytes(24)),
       kSndWavBadPcm},
      {"rate 0", MakeWav(layout([](WavLayout& w) { w.rate = 0; }), Bytes(8)), kSndWavBadPcm},
      {"alignment 0", MakeWav(layout([](WavLayout& w) { w.blockAlign = 0; }), Bytes(8)),
       kSndWavBadPcm},
      {"alignment 3", MakeWav(layout([](WavLayout& w) { w.blockAlign = 3; }), Bytes(9)),
       kSndWavBadPcm},
  };
  for (const Case& c : cases) {
    TestStream s;
    EXPECT_EQ(OpenSound(&s, kSoundWav, c.file.data(), c.file.size()), c.code) << c.name;
    // A failed open leaves the stream marked as holding no sound.
    EXPECT_EQ(s.format, 0) << c.name;
  }
}

TEST(WavDecode, EveryTruncationFails) {
  // The 18-byte format and the padded extra chunk put as many kinds of boundary as possible in the
  // way of the cut. The data come last, so losing even the final byte makes their chunk overrun.
  const Bytes good = MakeWav({1, 2, 8000, 16, 18, -1, true}, Bytes(64, 1));
  for (size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + long(n));
    TestStream s;
    // Which code comes back depends on where the cut falls, so only the negative sign shared by
    // the error codes is checked.
    EXPECT_LT(OpenSound(&s, kSoundWav, cut.data(), cut.size()), 0) << n;
  }
}

TEST(WavDecode, EmptyDataAndTinySoundsSeekSafely) {
  for (int frames : {0, 1, 5}) {
    const Bytes file = MakeWav({}, CountingSamples(frames));
    TestStream s;
    ASSERT_EQ(OpenSound(&s, kSoundWav, file.data(), file.size()), 0) << frames;
    EXPECT_EQ(s.length, frames);  // 1000 frames per second
    // Includes times before the start and far past the end, which must be clamped and not refused.
    for (int64_t ms : {int64_t(-3), int64_t(0), int64_t(1), int64_t(4), int64_t(1000000)}) {
      ASSERT_EQ(SeekSound(&s, ms), 0);
      EXPECT_GE(s.decoderPos, 0);
      // The furthest position is the start of the last frame: 5 frames are 10 bytes, so at most 8.
      // Without data the limit is 0, not -2.
      EXPECT_LE(s.decoderPos, std::max<int64_t>(0, int64_t(s.dataSize) - 2));
    }
    // Looping for ever over a range that holds nothing must still come back.
    s.silenceBytes = 0;
    // With endless looping and an end at 0, each pass yields no bytes, so a refill that waits for
    // the buffer to fill by looping would never return.
    s.loopsLeft = 0;
    s.endPos = 0;
    ASSERT_EQ(SeekSound(&s, 0), 0);
    // The filler differs from silence, so bytes the read leaves untouched are caught.
    Bytes out(5000, 0xAA);
    EXPECT_EQ(ReadSound(&s, out.data(), int32_t(out.size())), 0);
    EXPECT_EQ(out, Bytes(5000, 0));
  }
}

// The refill loop against a model: frames [start, end) once, then [loop, end) with optional
// leading silence for each further pass, then silence.
TEST(WavDecode, LoopsAndEndPositionsWithCarry) {
  struct Case {
    // In milliseconds; a negative start puts that much silence before each repeat.
    int32_t loopStart;
    int64_t endPos;
    int32_t loopsLeft;
    int64_t startMs;
    std::vector<int> chunks;
  };
  const Case cases[] = {
      {250, 750, 3, 0, {3000}},
      {250, 750, 3, 0, {777, 5000, 4096, 1}},
      {0, 1000, 2, 100, {4097}},
      {-500, 600, 3, 0, {1234, 999}},
      {900, 400, 3, 0, {2000}},   // a loop start past the end loops to 0
      {100, 400, 1, 50, {333}},   // an end position, no loop
      {-20, 30, 4, 0, {7}},       // short ranges, tiny reads
  };
  const Bytes file = MakeWav({}, CountingSamples(1000));  // 1000 frames per second, 1 s
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loop " << c.loopStart << " end " << c.endPos << " passes "
                                    << c.loopsLeft << " chunk " << c.chunks[0]);
    // The model, in frames of 2 bytes (1 ms each).
    std::vector<int> frames;  // -1 = silence
    // The first pass runs from the seek position to the end. For loop 250, end 750 and 3 passes
    // the model holds frames 0 to 749 and then 250 to 749 twice, 1750 frames in all.
    for (int64_t f = c.startMs; f < c.endPos; ++f) frames.push_back(int(f));
    for (int pass = 1; pass < c.loopsLeft; ++pass) {
      // With loop 900 and end 400 the range would be empty, so repeats start at 0 and the three
      // passes give 1200 frames.
      const int64_t from = c.loopStart >= c.endPos ? 0 : c.loopStart;
      // A loop start of -500 gives 500 silent frames, after which the repeat begins at frame 0.
      for (int64_t f = from; f < 0; ++f) frames.push_back(-1);
      for (int64_t f = std::max<int64_t>(0, from); f < c.endPos; ++f) frames.push_back(int(f));
    }
    const size_t tail = 700;
    Bytes want;
    for (int f : frames) Put16(want, f < 0 ? 0 : uint16_t(f));
    // The extra zero bytes check that the stream goes on delivering silence after its last pass.
    want.resize(want.size() + tail, 0);

    TestStream s;
    ASSERT_EQ(OpenSound(&s, kSoundWav, file.data(), file.size()), 0);
    s.loopStart = c.loopStart;
    s.endPos = c.endPos;
    s.loopsLeft = c.loopsLeft;
    // The seek comes after the loop fields are set, so playback starts under the values of this
    // case.
    ASSERT_EQ(SeekSound(&s, c.startMs), 0);
    const Bytes got = ReadAll(&s, want.size(), c.chunks);
    for (size_t i = 0; i < want.size(); i += 2) {
      ASSERT_EQ(LoadLe16(&got[i]), LoadLe16(&want[i])) << "frame " << i / 2;
    }
  }
}

TEST(WavDecode, LoopsForEverWithCarry) {
  const Bytes file = MakeWav({}, CountingSamples(300));
  TestStream s;
  ASSERT_EQ(OpenSound(&s, kSoundWav, file.data(), file.size()), 0);
  // The pass count is left as the open set it, which this test relies on to mean looping without
  // end; the end stays at 300 ms.
  s.loopStart = 100;
  ASSERT_EQ(SeekSound(&s, 0), 0);
  // The odd size splits a two-byte frame at the end of every other read, so a half-delivered frame
  // must be carried into the next.
  const Bytes got = ReadAll(&s, 20000, {3001});
  for (size_t i = 0; i < got.size(); i += 2) {
    const size_t f = i / 2;
    // After the first 300 frames the position cycles through 100 to 299: frame 499 is expected to
    // hold 299, and frame 500 holds 100 again.
    const size_t expect = f < 300 ? f : 100 + (f - 300) % 200;
    ASSERT_EQ(LoadLe16(&got[i]), expect) << f;
  }
}

// ---- Ogg Vorbis --------------------------------------------------------------------------

// Encodes `seconds` of a sine of `hz` (with some noise when asked, which makes more pages) as one
// Ogg Vorbis stream with the given serial number.
Bytes EncodeOgg(int channels, int rate, double seconds, double hz, int serial, bool noise = false) {
  // The fixed seed gives the same noise on each run, so the page layout the damage test depends on
  // does not vary by chance.
  uint32_t seed = 12345;
  auto tone = [&](float** buffer, long first, long count) {
    for (long i = 0; i < count; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed are scaled to 0..1 and centred, giving noise within ±0.15.
      // Together with the 0.5 sine the signal stays below full scale and does not clip.
      const double hiss = noise ? 0.3 * (double(seed >> 8) / double(1 << 24) - 0.5) : 0.0;
      // The phase comes from the absolute frame number, so the tone runs on without a jump between
      // the blocks the encoder asks for.
      const float v = float(0.5 * std::sin(2 * M_PI * hz * double(first + i) / rate) + hiss);
      for (int c = 0; c < channels; ++c) buffer[c][i] = v;
    }
  };
  return EncodeOggVorbis(channels, rate, long(seconds * rate), serial, tone);
}

TEST(OggDecode, DecodesAToneOfTheRightLengthAndPitch) {
  struct Case {
    int channels, rate;
    double hz;
  };
  for (const Case& c : {Case{1, 44100, 440}, Case{2, 22050, 1000}}) {
    SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.rate << " Hz " << c.hz);
    const Bytes file = EncodeOgg(c.channels, c.rate, 1.0, c.hz, 7);
    ASSERT_FALSE(file.empty());
    TestStream s;
    ASSERT_EQ(OpenSound(&s, kSoundOgg, file.data(), file.size()), 0);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.rate, c.rate);
    EXPECT_EQ(s.bits, 16);
    EXPECT_EQ(s.blockAlign, 2 * c.channels);
    EXPECT_EQ(s.bytesPerSecond, int64_t(2 * c.channels * c.rate));
    EXPECT_EQ(s.length, 1000);
    s.loopsLeft = 1;
    ASSERT_EQ(SeekSound(&s, 0), 0);
    // Reads 8192 bytes more than the one second of sound, to see what follows the end.
    const Bytes pcm = ReadAll(&s, size_t(s.bytesPerSecond) + 8192, {3000, 4096, 10000});
    // Every sample was decoded: the end position at the length means the end of the stream.
    EXPECT_EQ(s.decodedBytes, s.bytesPerSecond);
    // Count rising zero crossings of the first channel over the middle 0.8 s.
    const int frames = c.rate;
    int crossings = 0;
    // The first channel's sample stands at the start of each block. The cast restores the sign
    // that the unsigned load loses.
    auto sample = [&](int f) { return int16_t(LoadLe16(&pcm[size_t(f) * size_t(s.blockAlign)])); };
    // Begins one frame late because each step looks back at the frame before it.
    for (int f = frames / 10 + 1; f < frames * 9 / 10; ++f) {
      if (sample(f - 1) < 0 && sample(f) >= 0) ++crossings;
    }
    // A sine rises through zero once per period, so 440 Hz over 0.8 s gives 352 crossings; 2
    // percent, about 7, is allowed for the lossy coding.
    EXPECT_NEAR(crossings, 0.8 * c.hz, 0.8 * c.hz * 0.02);
    // Both channels carry the tone; after the end only silence.
    if (c.channels == 2) {
      // The encoder got identical channels, so the left and right samples in the middle of the
      // sound must agree.
      EXPECT_EQ(LoadLe16(&pcm[size_t(frames / 2) * 4]), LoadLe16(&pcm[size_t(frames / 2) * 4 + 2]));
    }
    for (size_t i = size_t(s.bytesPerSecond); i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0) << i;
    CloseSound(&s);
  }
}

TEST(OggDecode, LoopsBackToTheLoopStart) {
  const Bytes file = EncodeOgg(1, 8000, 0.5, 200, 3);
  TestStream s;
  ASSERT_EQ(OpenSound(&s, kSoundOgg, file.data(), file.size()), 0);
  s.loopStart = 250;
  s.loopsLeft = 3;
  ASSERT_EQ(SeekSound(&s, 0), 0);
  // 500 ms + 2 × 250 ms at 16000 bytes per second, then silence.
  const Bytes pcm = ReadAll(&s, 24000, {4001});
  size_t lastSound = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    if (pcm[i] != 0) lastSound = i;
  }
  // The three passes last 1000 ms, or 16000 bytes. The tone may end on samples that decode to
  // zero, so the last non-zero byte can lie slightly earlier.
  EXPECT_NEAR(double(lastSound), 16000.0, 64.0);
  // Each repeat starts where the loop start lies: the 250 ms frame again.
  for (int k = 0; k < 50; ++k) {
    // The first pass takes 8000 bytes and each repeat 4000. `first` therefore walks the start of
    // the first repeat, at 8000, and `again` that of the second, at 12000; both should be the
    // sound from 250 ms on.
    const size_t first = 4000 * 2 + size_t(k) * 2, again = 8000 + 4000 + size_t(k) * 2;
    EXPECT_NEAR(int16_t(LoadLe16(&pcm[first])), int16_t(LoadLe16(&pcm[again])), 2) << k;
  }
}

TEST(OggDecode, StopsAtAnEndPosition) {
  const Bytes file = EncodeOgg(2, 8000, 0.5, 200, 4);
  // 300 ms ends at byte 9600 and 1 ms at byte 32, while an end of 0 must decode nothing at all.
  for (int64_t endMs : {int64_t(300), int64_t(1), int64_t(0)}) {
    TestStream s;
    ASSERT_EQ(OpenSound(&s, kSoundOgg, file.data(), file.size()), 0);
    s.endPos = endMs;
    s.loopsLeft = 1;
    ASSERT_EQ(SeekSound(&s, 0), 0);
    const Bytes pcm = ReadAll(&s, 16000, {5000});
    // Decoding stops within the last 32 bytes before the end (32 000 bytes per second here).
    const int64_t end = endMs * 32;
    EXPECT_LE(s.decodedBytes, end) << endMs;
    EXPECT_GT(s.decodedBytes, end - 32) << endMs;
    // Starts at the decoder's own count, so the few bytes between it and the end position must be
    // silent too.
    for (size_t i = size_t(s.decodedBytes); i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0) << i;
  }
}

TEST(OggDecode, RefusesChainedFiles) {
  Bytes file = EncodeOgg(1, 8000, 0.2, 300, 1);
  // The second stream has a different serial number, as the links of a chained Ogg file must.
  const Bytes second = EncodeOgg(1, 8000, 0.2, 500, 2);
  file.insert(file.end(), second.begin(), second.end());
  TestStream s;
  EXPECT_EQ(OpenSound(&s, kSoundOgg, file.data(), file.size()), kSndOggChained);
  // No decoder may stay attached after the refusal.
  EXPECT_EQ(s.ogg, nullptr);
}

TEST(OggDecode, RefusesDamagedHeaders) {
  const Bytes good = EncodeOgg(1, 8000, 0.2, 300, 1);
  struct Case {
    const char* name;
    Bytes file;
  };
  auto with = [&](auto edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  // In the damaged identification case the first page header takes 28 bytes, so bytes 28 to 57 are
  // the whole 30-byte identification packet. The "random" bytes come from a formula, so that case
  // is the same on each run.
  const Case cases[] = {
      {"empty", {}},
      {"a WAV", MakeWav({}, CountingSamples(10))},
      {"first 100 bytes", Bytes(good.begin(), good.begin() + 100)},
      {"no capture pattern", with([](Bytes& b) { b[0] = 'X'; })},
      {"identification damaged", with([](Bytes& b) { for (int i = 28; i < 58; ++i) b[size_t(i)] ^= 0x5A; })},
      {"random bytes", [] {
         Bytes b(4000);
         for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 131 + 17);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    TestStream s;
    EXPECT_EQ(OpenSound(&s, kSoundOgg, c.file.data(), c.file.size()), kSndOggOpen) << c.name;
  }
}

// Damage after the headers: a page in the middle with its bytes spoiled, or the file cut
// short. The stream either opens and decodes to its end or stops on the gap with the decoder's
// code, or is refused; nothing crashes or stalls.
TEST(OggDecode, DamagedAudioPagesEndOrFail) {
  // Three seconds with noise compress badly and so spread over enough pages to leave several
  // behind the headers.
  const Bytes good = EncodeOgg(1, 22050, 3.0, 300, 1, true);
  std::vector<size_t> pages;
  for (size_t i = 0; i + 4 <= good.size(); ++i) {
    if (std::memcmp(&good[i], "OggS", 4) == 0) pages.push_back(i);
  }
  ASSERT_GE(pages.size(), 6u);
  bool sawHole = false;
  // Skips the first three pages, which keeps the damage away from the headers, and stops one early
  // because the midpoint needs the following page.
  for (size_t p = 3; p + 1 < pages.size(); ++p) {
    for (bool cut : {false, true}) {
      // Halfway between two page starts lies in the body of the page, so its header stays readable
      // while its contents do not match the checksum.
      const size_t at = (pages[p] + pages[p + 1]) / 2;
      Bytes b = good;
      if (cut) {
        b.resize(at);
      } else {
        // XOR with a non-zero value changes every one of the 16 bytes, whatever they held.
        for (size_t i = at; i < at + 16; ++i) b[i] ^= 0xA5;
      }
      SCOPED_TRACE(testing::Message() << (cut ? "cut at " : "damaged at ") << at);
      TestStream s;
      const int rc = OpenSound(&s, kSoundOgg, b.data(), b.size());
      if (rc != 0) {
        EXPECT_EQ(rc, kSndOggOpen);
        continue;
      }
      s.loopsLeft = 1;
      const int seek = SeekSound(&s, 0);
      if (seek != 0) {
        EXPECT_EQ(seek, kSndOggTimeSeek);
        continue;
      }
      Bytes out(44100);
      int result = 0;
      // One read asks for 44100 bytes, a second of this mono sound, so eight reads go well past
      // its three seconds. The fixed bound also ends the loop when the stream only delivers
      // silence.
      for (int k = 0; k < 8 && result == 0; ++k) result = ReadSound(&s, out.data(), 44100);
      if (result == kSndOggHole) sawHole = true;
      EXPECT_TRUE(result == 0 || result == kSndOggHole || result == kSndOggBadLink) << result;
    }
  }
  // Without this the test would pass even if no damaged page ever led to a gap being reported.
  EXPECT_TRUE(sawHole);
}

}  // namespace
