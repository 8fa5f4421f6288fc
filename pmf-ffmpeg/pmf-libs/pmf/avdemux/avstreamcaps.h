// The caps of a libavformat stream as our parsers and decoders take them, with the codec
// headers that some of them (Vorbis, Theora, FLAC) need as buffers sent before the data.
#pragma once

#include <pmf/pmf.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pmf::avdemux {

enum class StreamKind { kVideo, kAudio, kSubtitle };

// What a stream becomes on a source pad.
struct StreamMapping {
  StreamKind kind = StreamKind::kVideo;
  PmfCaps *caps = nullptr;           // owned by the caller once returned
  std::vector<PmfBuffer *> headers;  // owned by the caller, sent first with IN_CAPS
};

// The mapping of |stream|; false (and nothing to release) when no caps of ours fit its codec.
bool map_stream(const AVStream *stream, StreamMapping *mapping);

// Splits the three headers of a Vorbis or Theora stream out of a codec's private bytes, as
// Matroska (Xiph lacing) and libavformat's own writers (16-bit big-endian sizes) store them;
// false when |data| holds neither layout whole.
bool split_xiph_headers(std::span<const uint8_t> data, std::vector<std::span<const uint8_t>> *out);

// Splits FLAC's "fLaC" marker and its metadata blocks; false when |data| is not that layout.
bool split_flac_headers(std::span<const uint8_t> data, std::vector<std::span<const uint8_t>> *out);

}  // namespace pmf::avdemux
