/* What the jp2k elements share over OpenJPEG: holders for codecs, streams and images, memory
 * streams over our own callbacks (one reading a block of bytes, one growing a vector), the
 * routing of the library's messages into a debug category, and the colour-space numbers the
 * elements keep (0x401 sRGB, 0x501 YCbCr, 0x4000 undefined; family = value >> 8) mapped to
 * OpenJPEG's at the call.
 *
 * Plain C++ over the library; one thread at a time per codec and stream. */
#pragma once

#include <openjpeg.h>
#include <pmf/pmf.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace pmf::jp2k {

constexpr int kColourSpaceSRGB = 0x401;
constexpr int kColourSpaceYCbCr = 0x501;
constexpr int kColourSpaceGray = 0x301;
constexpr int kColourSpaceUndefined = 0x4000;
constexpr int kColourFamilyRGB = 4;
constexpr int kColourFamilyYCbCr = 5;

constexpr int colour_family(int clrspc) {
  return clrspc >> 8;
}
int colour_space_from_openjpeg(OPJ_COLOR_SPACE space);
OPJ_COLOR_SPACE colour_space_to_openjpeg(int clrspc);

struct CodecDeleter {
  void operator()(opj_codec_t *codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t *stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t *image) const { opj_image_destroy(image); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// Bytes a decoder reads: |data| is borrowed and outlives the stream.
struct MemoryInput {
  const std::uint8_t *data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

// Bytes an encoder writes.
struct MemoryOutput {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
};

// Streams over |input| or |output| (borrowed; they outlive the stream); null when the library
// cannot make one.
Stream open_memory_input(MemoryInput *input);
Stream open_memory_output(MemoryOutput *output);

// Where a codec's messages go: errors and warnings at debug level (the elements report what
// failed themselves), information at log level, with |object| as the object of the lines.
// Must outlive the codec it is routed from.
struct MessageRoute {
  PmfDebugCategory *category;
  GObject *object;
};
void route_messages(opj_codec_t *codec, MessageRoute *route);

}  // namespace pmf::jp2k
