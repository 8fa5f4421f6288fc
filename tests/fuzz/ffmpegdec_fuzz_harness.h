// What the fuzz targets of the FFmpeg wrapper's decoders share: the input's first byte picks
// one codec of the target's family (low bits) and whether the caps carry a "codec_data" header
// (bit 7: the next 16-bit length and its bytes); the rest is packets as push_packets reads
// them, then end of stream. The decoder must never crash, hang or push after an error.
#pragma once

#include <string>
#include <vector>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegdec.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/packet_fuzz_harness.h"

namespace pmf::fuzz {

struct FamilyCodec {
  AVCodecID codec_id;
  const char *caps;  // fixed caps the codec's sink pad takes
};

inline void fuzz_ffmpeg_decoder(Input &input, const std::vector<FamilyCodec> &family) {
  static const bool ready = [] {
    pmf_ffmpeg_init_pix_fmt_info();
    return true;
  }();
  (void)ready;
  const guint8 choice = input.u8();
  const FamilyCodec &codec = family[(choice & 0x7f) % family.size()];
  std::string caps = codec.caps;
  if (choice & 0x80) {
    std::size_t got = 0;
    const std::uint8_t *header = input.bytes(input.u16() % 512, &got);
    static const char kHex[] = "0123456789abcdef";
    caps += ", codec_data = (buffer) ";
    for (std::size_t i = 0; i < got; i++) {
      caps += kHex[header[i] >> 4];
      caps += kHex[header[i] & 15];
    }
  }
  const GType type = pmf_ffmpeg_dec_type(codec.codec_id);
  PMF_FUZZ_CHECK(type != G_TYPE_NONE);
  // Two slice threads: the threaded path as with more, without starting a thread per
  // processor for each input.
  push_packets(PMF_ELEMENT(g_object_new(type, "threads", 2, nullptr)), caps.c_str(), input);
}

}  // namespace pmf::fuzz
