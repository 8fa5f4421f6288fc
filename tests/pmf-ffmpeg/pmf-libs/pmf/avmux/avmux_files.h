// What the muxer tests read back: a file's streams and packets through libavformat, ffmpeg
// decoding it, packets compared with the input's, and remux pipelines from our demuxers.
// PMF_CONTAINER_MEDIA_DIR names the directory of the input files.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pmf::avmux::test {

inline std::string media(const std::string &name) {
  return std::string(PMF_CONTAINER_MEDIA_DIR) + "/" + name;
}

struct Packet {
  int64_t time_us = 0;  // presentation time, microseconds
  bool key = false;
  std::string bytes;
};

struct Stream {
  std::string codec;
  std::vector<Packet> packets;
};

// What libavformat reads in a file.
struct FileContents {
  std::string format;
  std::string doctype;  // the container's "major_brand" or Matroska's document type as read
  double duration = 0;
  std::vector<Stream> streams;
  std::vector<std::pair<int, int64_t>> order;  // (stream, time in microseconds) in file order
};

inline FileContents read_file(const std::string &path) {
  FileContents out;
  AVFormatContext *format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "libavformat cannot open " << path;
    return out;
  }
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  out.format = format->iformat->name;
  out.duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0;
  if (const AVDictionaryEntry *brand = av_dict_get(format->metadata, "major_brand", nullptr, 0))
    out.doctype = brand->value;
  for (unsigned i = 0; i < format->nb_streams; i++)
    out.streams.push_back({avcodec_get_name(format->streams[i]->codecpar->codec_id), {}});
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVStream *stream = format->streams[packet->stream_index];
    Packet p;
    p.time_us = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000000});
    p.key = packet->flags & AV_PKT_FLAG_KEY;
    p.bytes.assign(reinterpret_cast<const char *>(packet->data), size_t(packet->size));
    out.order.emplace_back(packet->stream_index, p.time_us);
    out.streams[packet->stream_index].packets.push_back(std::move(p));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

// ffmpeg decodes every frame of |path| without a complaint.
inline void expect_decodes(const std::string &path) {
  const gchar *argv[] = {"ffmpeg",     "-nostdin", "-v",   "error", "-i",
                         path.c_str(), "-f",       "null", "-",     nullptr};
  gchar *err = nullptr;
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, nullptr, &err, &status, nullptr));
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err;
  EXPECT_STREQ(err, "") << path;
  g_free(err);
}

// The packets of each stream of |got| are those of |want|: bytes, key flags and times (to
// the millisecond, as the containers' time bases differ). Where |start_shifts|, a layout
// without edit lists moves each stream's times by one constant (the decode delay or priming,
// under 0.1 s), and may clamp a stream's first packet (a priming frame) to the start;
// otherwise they stay where they were.
inline void expect_same_packets(const FileContents &got, const FileContents &want,
                                bool start_shifts) {
  ASSERT_EQ(got.streams.size(), want.streams.size());
  for (size_t s = 0; s < want.streams.size(); s++) {
    SCOPED_TRACE("stream " + std::to_string(s));
    EXPECT_EQ(got.streams[s].codec, want.streams[s].codec);
    const std::vector<Packet> &g = got.streams[s].packets;
    const std::vector<Packet> &w = want.streams[s].packets;
    ASSERT_EQ(g.size(), w.size());
    ASSERT_FALSE(g.empty());
    const int64_t shift = start_shifts ? g.back().time_us - w.back().time_us : 0;
    EXPECT_LT(std::abs(shift), 100000);
    for (size_t i = 0; i < g.size(); i++) {
      ASSERT_EQ(g[i].bytes, w[i].bytes) << "packet " << i;
      EXPECT_EQ(g[i].key, w[i].key) << "packet " << i;
      if (!start_shifts || i > 0) {
        EXPECT_NEAR(double(g[i].time_us), double(w[i].time_us + shift), 1000.0) << "packet " << i;
      }
    }
  }
}

inline std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An input file through |demuxer| into |muxer|: each named demuxer pad through a queue that
// never fills (a sparse subtitle stream must not hold up the others) to the muxer pad of the
// same kind.
inline std::string remux_pipeline(const std::string &input, const std::string &demuxer,
                                  const std::string &muxer, const std::vector<std::string> &pads,
                                  const std::string &output) {
  std::string desc = "filesrc location=" + input + " ! " + demuxer + " name=d " + muxer +
                     " name=m ! filesink name=sink location=" + output;
  for (const std::string &pad : pads) {
    const std::string kind = pad.substr(0, pad.find('_'));
    desc += " d." + pad + " ! queue max-size-time=0 max-size-buffers=0 max-size-bytes=0 ! m." +
            kind + "_%d";
  }
  return desc;
}

}  // namespace pmf::avmux::test
