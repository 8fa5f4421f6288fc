// The MVE video codec driven frame after frame as the multiplexer and the demultiplexer drive
// it: the encoder keeps its written-back pictures as the next frames' references, the decoder
// two pictures that it swaps after each frame.
#pragma once

#include <glib.h>

#include <cstring>
#include <utility>
#include <vector>

#include "plugins-teskor/pmf/mve/mvevideo.h"
#include "plugins-teskor/pmf/mve/mvevideoenc.h"

namespace pmf::mve::test {

using Picture = std::vector<guint16>;

// One coded frame: the chunk and code map, and the picture the encoder wrote back.
struct CodedFrame {
  PmfFlowReturn flow = PMF_FLOW_ERROR;
  std::vector<guint8> chunk;
  std::vector<guint8> code_map;
  Picture picture;
};

class EncoderRun {
 public:
  EncoderRun(int width, int height, bool quick = false) {
    mux_.width = guint16(width);
    mux_.height = guint16(height);
    mux_.quick_encoding = quick;
  }
  EncoderRun(const EncoderRun &) = delete;
  EncoderRun &operator=(const EncoderRun &) = delete;
  ~EncoderRun() {
    g_free(mux_.chunk_code_map);
    if (mux_.chunk_video)
      g_byte_array_unref(mux_.chunk_video);
  }

  // Codes |frame| in at most |budget| bytes; a frame that fails does not become a reference.
  CodedFrame encode(Picture frame, guint16 budget) {
    CodedFrame out;
    mux_.last_frame = last_.empty() ? nullptr : last_.data();
    mux_.second_last_frame = second_last_.empty() ? nullptr : second_last_.data();
    out.flow = mve_encode_frame16(&mux_, frame.data(), budget);
    out.picture = frame;
    if (out.flow != PMF_FLOW_OK)
      return out;
    ++mux_.video_frames;
    out.chunk.assign(mux_.chunk_video->data, mux_.chunk_video->data + mux_.chunk_video->len);
    const size_t blocks = size_t(mux_.width / 8) * size_t(mux_.height / 8);
    out.code_map.assign(mux_.chunk_code_map, mux_.chunk_code_map + (blocks + 1) / 2);
    second_last_ = std::move(last_);
    last_ = std::move(frame);
    return out;
  }

 private:
  PmfMveMux mux_ = {};
  Picture last_, second_last_;
};

// The opcode of block |k| in |code_map|.
inline int opcode_of(const std::vector<guint8> &code_map, size_t k) {
  return (k & 1) ? code_map[k / 2] >> 4 : code_map[k / 2] & 0x0f;
}

// The 16- or 8-bit decoder over two pictures of |Pixel|, swapped after each frame.
template <typename Pixel>
class DecoderRun {
 public:
  DecoderRun(int width, int height) : buf1_(size_t(width) * size_t(height)), buf2_(buf1_.size()) {
    s_.width = guint16(width);
    s_.height = guint16(height);
    s_.bpp = sizeof(Pixel) * 8;
    s_.max_block_offset = guint32((height - 8) * width + (width - 8));
  }

  // Decodes one frame; the picture is then picture().
  gint decode(const std::vector<guint8> &chunk, const std::vector<guint8> &code_map) {
    s_.code_map = const_cast<guint8 *>(code_map.data());
    s_.back_buf1 = reinterpret_cast<guint8 *>(buf1_.data());
    s_.back_buf2 = reinterpret_cast<guint8 *>(buf2_.data());
    const gint result = sizeof(Pixel) == 2
                            ? ipvideo_decode_frame16(&s_, chunk.data(), guint16(chunk.size()))
                            : ipvideo_decode_frame8(&s_, chunk.data(), guint16(chunk.size()));
    std::swap(buf1_, buf2_);
    return result;
  }
  const std::vector<Pixel> &picture() const { return buf2_; }

 private:
  PmfMveDemuxStream s_ = {};
  std::vector<Pixel> buf1_, buf2_;
};

}  // namespace pmf::mve::test
