// libavformat reading from memory, for the benchmarks that hold a demuxer of ours against
// libavformat's on the same bytes, and libavcodec's decoding loop for those that race a
// decoder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pmf::bench {

// The bytes libavformat reads, from memory.
struct Memory {
  const gchar *data;
  gsize length;
  gsize position;
};

inline int read_memory(void *opaque, uint8_t *buf, int size) {
  Memory *memory = static_cast<Memory *>(opaque);
  const gsize count = std::min(gsize(size), memory->length - memory->position);
  if (count == 0)
    return AVERROR_EOF;
  memcpy(buf, memory->data + memory->position, count);
  memory->position += count;
  return int(count);
}

inline int64_t seek_memory(void *opaque, int64_t offset, int whence) {
  Memory *memory = static_cast<Memory *>(opaque);
  if (whence & AVSEEK_SIZE)
    return int64_t(memory->length);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_CUR:
      base = int64_t(memory->position);
      break;
    case SEEK_END:
      base = int64_t(memory->length);
      break;
    default:
      break;
  }
  if (base + offset < 0 || base + offset > int64_t(memory->length))
    return AVERROR(EINVAL);
  memory->position = gsize(base + offset);
  return base + offset;
}

// A demuxer context reading |memory| in reads of |read_size| bytes, without codec parsers,
// and able to seek in it when |seekable| (for demuxers that jump between a chunk's parts);
// free with close_memory_input.
inline AVFormatContext *open_memory_input(Memory *memory, gsize read_size, bool seekable = false) {
  auto *io_buffer = static_cast<unsigned char *>(av_malloc(read_size));
  AVIOContext *io = avio_alloc_context(io_buffer, int(read_size), 0, memory, read_memory, nullptr,
                                       seekable ? seek_memory : nullptr);
  AVFormatContext *format = avformat_alloc_context();
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  return format;
}

// Sends |packet| to |context| and takes every frame it gives back, counted in |frames|; a
// refused packet ends the program with |who|'s message.
inline void decode_counting(const char *who, AVCodecContext *context, const AVPacket *packet,
                            AVFrame *frame, guint64 *frames) {
  if (avcodec_send_packet(context, packet) != 0) {
    std::fprintf(stderr, "%s: libavcodec refused a packet\n", who);
    std::exit(1);
  }
  while (avcodec_receive_frame(context, frame) == 0) {
    ++*frames;
    av_frame_unref(frame);
  }
}

inline void close_memory_input(AVFormatContext *format) {
  AVIOContext *io = format->pb;
  avformat_close_input(&format);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

}  // namespace pmf::bench
