// ogg_file.cpp: see ogg_file.h.
#include "ogg_file.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace {

// Encodes a Vorbis stream in memory and returns the bytes of an Ogg file. The caller's samples
// enter libvorbis's analysis buffer, come out as blocks, become packets and are gathered into
// pages, which AppendPage adds to the result. The library states depend on one another, so they
// are cleared in reverse order of setup.
void AppendPage(std::vector<uint8_t>* out, const ogg_page& page) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(int channels, int rate, long frames, int serial,
                                     const OggSampleWriter& write) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Settings the encoder refuses give an empty vector.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_page og;
  ogg_packet op;
  // The three header packets go out on pages of their own, ahead of any audio.
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  while (ogg_stream_flush(&os, &og) != 0) AppendPage(&out, og);

  long done = 0;
  bool eos = false;
  while (!eos) {
    // 2500 frames go in as 1024, 1024 and 452. The next pass finds none left and signals the end,
    // which zero frames would do at once.
    const long n = std::min<long>(1024, frames - done);
    if (n > 0) {
      // The callback receives the position of its first frame and must fill n frames in each
      // channel.
      write(vorbis_analysis_buffer(&vd, int(n)), done, n);
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    } else {
      vorbis_analysis_wrote(&vd, 0);  // end of stream: the encoder flushes and marks the last page
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (!eos && ogg_stream_pageout(&os, &og) != 0) {
          AppendPage(&out, og);
          // Only the page marked as last ends the outer loop.
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}
