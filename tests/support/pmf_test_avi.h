// Small AVI files of one video stream for tests: writing them from coded frames, and reading
// them back with a RIFF walker (stream header, format and the frames of stream 0), for tests
// of decoders that take an AVI stream's frames where the tree has no demuxer for it.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace pmf::test {

struct AviVideo {
  std::string fourcc;  // 4 characters: the stream handler and the format's compression
  int width = 0, height = 0;
  int bit_count = 0;            // the format's bits per pixel
  guint32 rate = 0, scale = 1;  // frames per second = rate / scale
  std::vector<std::vector<guint8>> frames;
};

// A RIFF "AVI " file: a header list, the frames as "00dc" chunks in a "movi" list, an index.
std::vector<guint8> write_avi(const AviVideo &video);

// The first video stream of an AVI file and its frames ("00dc" or "00db" chunks, also inside
// "rec " lists); nothing when the file is not a RIFF "AVI " file or has no video stream.
std::optional<AviVideo> read_avi(const std::vector<guint8> &file);

}  // namespace pmf::test
