// audio_capture.cpp: the headless audio stream (see audio_capture.h).
#include "platform/headless/audio_capture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// State of the one stream plus the recording. The callback, rate and pulled counters belong to the
// open stream, while the wav fields and samples outlive Close, so a stream opened later appends to
// the same recording.
struct Capture {
  PlatAudioCallback callback = nullptr;
  void* user = nullptr;
  int rate = 0, channels = 0;
  bool open = false, paused = true;
  uint64_t pulledMs = 0;      // time pulled since the stream opened
  uint64_t pulledFrames = 0;  // frames pulled since the stream opened
  // --audio-out: the file and everything pulled so far (the format of the first stream opened).
  std::string wavPath;
  // Open replaces these; the defaults only reach the header when no stream was ever opened.
  int wavRate = 44100, wavChannels = 2;
  bool formatFixed = false;
  std::vector<int16_t> samples;
};
Capture capture;

// The WAV data chunk's size is 32 bits; a run that pulls more keeps only what fits.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

// Fails while a stream is open. A new stream starts paused, so Pump pulls nothing until
// Pause(false).
int Open(int rate, int channels, PlatAudioCallback callback, void* user) {
  if (capture.open) return -1;
  // One WAV header describes one rate and channel count, so the first stream's format binds the
  // later ones, even when no file is kept.
  if (capture.formatFixed && (rate != capture.wavRate || channels != capture.wavChannels)) {
    fprintf(stderr, "qalmir: audio stream of a second format not captured (%d Hz, %d channels)\n",
            rate, channels);
    return -1;
  }
  capture.callback = callback;
  capture.user = user;
  capture.rate = rate;
  capture.channels = channels;
  capture.open = true;
  capture.paused = true;
  capture.pulledMs = capture.pulledFrames = 0;
  capture.wavRate = rate;
  capture.wavChannels = channels;
  capture.formatFixed = true;
  return 0;
}

void Pause(bool pause) { capture.paused = pause; }

void Close() {
  capture.open = false;
  capture.callback = nullptr;
  capture.user = nullptr;
}

void Pump(uint32_t ms) {
  if (!capture.open || capture.paused || ms == 0) return;
  capture.pulledMs += ms;
  // Computed from the total time so that fractions of a frame carry over: at 44100 Hz, 16 ms gives
  // 705 frames and 32 ms gives 1411, so the second 16 ms pull takes 706.
  uint64_t due = capture.pulledMs * uint64_t(capture.rate) / 1000;
  uint64_t frames = due - capture.pulledFrames;
  capture.pulledFrames = due;
  if (frames == 0) return;
  if (capture.wavPath.empty()) {
    // Nobody keeps the sound, but the stream still runs so that play positions advance.
    int16_t scratch[1024 * 2];
    const uint64_t chunk = sizeof scratch / sizeof scratch[0] / capture.channels;
    for (uint64_t done = 0; done < frames;) {
      uint64_t n = frames - done < chunk ? frames - done : chunk;
      capture.callback(capture.user, scratch, int(n));
      done += n;
    }
    return;
  }
  size_t start = capture.samples.size();
  // Grow first, then take data(): the resize may move the buffer.
  capture.samples.resize(start + size_t(frames) * capture.channels);
  capture.callback(capture.user, capture.samples.data() + start, int(frames));
  if (capture.samples.size() * 2 > kMaxWavDataBytes) {
    // Rounds down to whole frames, so a cut never splits the channels of one frame.
    size_t keep = size_t(kMaxWavDataBytes / 2 / capture.channels) * capture.channels;
    capture.samples.resize(keep);
  }
}

// Low byte first, as WAV requires, whatever the host's byte order: 44100 (0xAC44) becomes 44 AC.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>* out, const char tag[4]) { out->insert(out->end(), tag, tag + 4); }

}  // namespace

const PlatAudioBackend kHeadlessAudio = {Open, Pause, Close, Pump};

void HeadlessAudioStart(const char* wavPath) {
  capture = Capture();
  if (wavPath) capture.wavPath = wavPath;
}

int HeadlessAudioFinish() {
  Close();
  if (capture.wavPath.empty()) return 0;
  const uint32_t channels = uint32_t(capture.wavChannels), rate = uint32_t(capture.wavRate);
  const uint32_t blockAlign = channels * 2;
  // Fits 32 bits because Pump caps the samples.
  const uint32_t dataBytes = uint32_t(capture.samples.size() * 2);
  std::vector<uint8_t> file;
  file.reserve(44 + size_t(dataBytes));
  PutTag(&file, "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 36 more header bytes plus the data.
  Put32(&file, 36 + dataBytes);
  PutTag(&file, "WAVE");
  PutTag(&file, "fmt ");
  Put32(&file, 16);                 // format chunk size
  Put16(&file, 1);                  // PCM
  Put16(&file, channels);
  Put32(&file, rate);
  Put32(&file, rate * blockAlign);  // bytes per second
  Put16(&file, blockAlign);
  Put16(&file, 16);                 // bits per sample
  PutTag(&file, "data");
  Put32(&file, dataBytes);
  for (int16_t sample : capture.samples) Put16(&file, uint16_t(sample));
  std::string path = capture.wavPath;
  // Clears the path and samples before writing, so a second call returns 0 early even after a
  // failed write; the path is copied first for that reason.
  capture = Capture();
  FILE* out = fopen(path.c_str(), "wb");
  bool ok = out && fwrite(file.data(), 1, file.size(), out) == file.size();
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  if (out && fclose(out) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "qalmir: cannot write %s\n", path.c_str());
    return -1;
  }
  return 0;
}
