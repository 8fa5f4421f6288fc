// What the parser benchmarks share: the stream cut into pieces that wrap its memory, one
// timed pass of those pieces through a parser element, and one timed pass of the same pieces
// through a libavcodec parser.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"

namespace pmf::bench {

// The sum of the timestamps libavcodec gave, read so that their making is not optimised away.
inline volatile guint64 av_timestamp_sum = 0;

// One pass of |file| in |piece_size| pieces through |element| (transfer full) between a
// source pad and a dropping sink pad, with a new segment in |format| and end of stream at the
// end. The pieces wrap the file's memory, as libavcodec reads it in place; the first carries
// |first_timestamp|. Each piece is made just before its push, as a source makes its buffers,
// and the making counts: made all beforehand, thousands of buffers would wait out of the cache
// for their turn, which no pipeline does. The seconds from the first piece to the end of the
// stream, and in |*buffers| what came out.
inline double element_once(PmfElement *element, PmfFormat format, const std::vector<guint8> &file,
                           std::size_t piece_size, PmfClockTime first_timestamp, guint64 *buffers) {
  DroppingRun harness(element, format);
  const Clock::time_point start = Clock::now();
  for (std::size_t at = 0; at < file.size(); at += piece_size) {
    PmfBuffer *buffer = pmf_buffer_new();
    PMF_BUFFER_DATA(buffer) = const_cast<guint8 *>(file.data() + at);
    PMF_BUFFER_SIZE(buffer) = guint(std::min(piece_size, file.size() - at));
    PMF_BUFFER_OFFSET(buffer) = at;
    if (at == 0)
      PMF_BUFFER_TIMESTAMP(buffer) = first_timestamp;
    pmf_pad_push(harness.src(), buffer);
  }
  pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  const double seconds = seconds_since(start);
  *buffers = harness.buffers_out();
  return seconds;
}

// One pass of |file| through libavcodec's parser for |codec| in the same pieces, drained at
// the end: the seconds it takes, and the frames it returned in |*frames|.
inline double libavcodec_once(AVCodecID codec, const std::vector<guint8> &file,
                              std::size_t piece_size, guint64 *frames) {
  AVCodecParserContext *parser = av_parser_init(codec);
  AVCodecContext *context = avcodec_alloc_context3(nullptr);
  if (!parser || !context) {
    std::fprintf(stderr, "libavcodec has no parser for %s\n", avcodec_get_name(codec));
    std::exit(1);
  }
  guint64 count = 0;
  guint64 timestamps = 0;  // what a consumer reads with each frame
  const Clock::time_point start = Clock::now();
  for (std::size_t at = 0; at <= file.size(); at += piece_size) {
    // The last call, with no bytes, drains the frame still held.
    const guint8 *data = at < file.size() ? file.data() + at : nullptr;
    int size = at < file.size() ? int(std::min(piece_size, file.size() - at)) : 0;
    do {
      uint8_t *frame = nullptr;
      int frame_size = 0;
      const int used = av_parser_parse2(parser, context, &frame, &frame_size, data, size,
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, int64_t(at));
      if (used < 0)
        break;
      if (data)
        data += used;
      size -= used;
      if (frame_size > 0) {
        count++;
        timestamps += guint64(parser->pts);
      }
      if (!data)
        break;
    } while (size > 0);
  }
  const double seconds = seconds_since(start);
  av_parser_close(parser);
  avcodec_free_context(&context);
  av_timestamp_sum = timestamps;
  *frames = count;
  return seconds;
}

}  // namespace pmf::bench
