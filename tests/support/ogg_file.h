// ogg_file.h: encodes an Ogg Vorbis clip in memory with vorbisenc, for the decoder tests and the
// audio benchmark. The caller writes the samples, so each keeps its own signal.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Writes `count` frames, from frame `first` of the clip on, into channels[c][0..count) as floats
// in -1..1. Called in order from frame 0, at most 1024 frames at a time.
using OggSampleWriter = std::function<void(float** channels, long first, long count)>;

// One Ogg Vorbis stream (VBR quality 0.4) of `frames` frames with the given serial number.
// Empty when vorbisenc refuses the channel count or rate.
std::vector<uint8_t> EncodeOggVorbis(int channels, int rate, long frames, int serial,
                                     const OggSampleWriter& write);
