// The FLIC animation format (FLI, FLC and FLX files): the 128-byte file header and the frame
// chunks, decoded into an 8-bit indexed picture and its palette. Plain C++ over memory, so
// that the element, the tests and the fuzz target share it.
//
// A file is the header followed by chunks, each starting with its 32-bit little-endian size
// (header included) and 16-bit type. Frame chunks (0xF1FA) hold a count of sub-chunks: palette
// changes (COLOR_256, COLOR_64), whole pictures (BLACK, BRUN, COPY) and changes to the last
// picture (LC for FLI, SS2 for FLC); postage stamps and unknown sub-chunks are skipped.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugins-oskel/pmf/flx/flx_color.h"

namespace pmf::flx {

enum class FileKind { kFli, kFlc, kFlx };

constexpr std::size_t kFileHeaderSize = 128;
constexpr std::size_t kChunkHeaderSize = 6;
constexpr guint16 kFrameChunk = 0xF1FA;

struct FileHeader {
  FileKind kind;
  guint16 frames;
  guint16 width;
  guint16 height;
  guint16 depth;
  // The time between frames: 1/70 s units in FLI files, milliseconds in the others; a file
  // that gives 0 plays at 5 of its units.
  guint32 speed;

  // The frame duration in nanoseconds, and the frame rate as a fraction.
  guint64 frame_duration() const;
  void frame_rate(gint *num, gint *denom) const;
};

// The header at |data| (at least kFileHeaderSize bytes), or nothing when it is no 8-bit FLIC
// header with a picture size.
std::optional<FileHeader> parse_file_header(const guint8 *data, std::size_t size);

// The size a chunk at |data| (at least kChunkHeaderSize bytes) says it has.
guint32 chunk_size(const guint8 *data);

class FrameDecoder {
 public:
  explicit FrameDecoder(const FileHeader &header);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder &) = delete;
  FrameDecoder &operator=(const FrameDecoder &) = delete;

  enum class Result {
    kFrame,    // a frame chunk: the picture is the next frame
    kSkipped,  // another chunk, which holds no frame
    kCorrupt,  // a frame chunk whose sub-chunks run past it: the picture is decoded as far as
               // they went and is the next frame all the same
  };
  // Decodes the whole chunk at |data| (|size| bytes, its own size field included).
  Result decode_chunk(const guint8 *data, std::size_t size);

  // The picture as 4-byte blue, green, red, 0 pixels: width x height x 4 bytes at |dest|.
  void render(guint8 *dest) const;
  std::size_t render_size() const { return pixels_.size() * 4; }
  const std::vector<guint8> &pixels() const { return pixels_; }

 private:
  bool decode_palette(const guint8 *data, std::size_t size, gint scale);
  bool decode_brun(const guint8 *data, std::size_t size);
  bool decode_copy(const guint8 *data, std::size_t size);
  bool decode_lc(const guint8 *data, std::size_t size);
  bool decode_ss2(const guint8 *data, std::size_t size);

  std::size_t width_;
  std::size_t height_;
  std::vector<guint8> pixels_;  // the picture's palette indices, row by row
  FlxColorSpaceConverter *converter_;
};

}  // namespace pmf::flx
