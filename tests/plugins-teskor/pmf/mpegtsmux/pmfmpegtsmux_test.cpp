// The transport-stream multiplexer in pipelines behind the parsers: ffmpeg reads every stream
// back with the input's packet bytes (avc H.264 and raw AAC through the preparation, the H.264
// then decoded to the input's frames), in 188- and 192-byte packets; the packets themselves are
// parsed for continuity counters, PCR spacing and the PAT and PMT intervals.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::mpegtsmux::test {
namespace {

using Bytes = std::vector<guint8>;
using pmf::test::TempDir;
const std::string kMedia = PMF_MPEGTSMUX_MEDIA;

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string run(const std::string &command) {
  gchar *out = nullptr;
  gint status = 0;
  GError *error = nullptr;
  const bool ok = g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, &error);
  EXPECT_TRUE(ok && g_spawn_check_wait_status(status, nullptr)) << command;
  if (error)
    g_error_free(error);
  std::string result = out ? out : "";
  g_free(out);
  return result;
}

void play(const std::string &description) {
  GError *error = nullptr;
  ObjectRef<PmfElement> pipeline(kAdopt, pmf_parse_launch(description.c_str(), &error));
  ASSERT_TRUE(pipeline) << (error ? error->message : "");
  ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
  pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING);
  MiniObjectRef<PmfMessage> message(
      kAdopt,
      pmf_bus_timed_pop_filtered(bus.get(), pmf::test::bound(60 * PMF_SECOND),
                                 static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR)));
  ASSERT_TRUE(message);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_EOS) << description;
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
}

// Codec name to stream index, as ffprobe sees |file|.
std::map<std::string, int> probe_streams(const std::string &file) {
  std::map<std::string, int> streams;
  std::string out = run(
      std::string(PMF_FFPROBE) +
      " -v error -select_streams p:1 -show_entries stream=index,codec_name -of csv=p=0 " + file);
  gchar **lines = g_strsplit(out.c_str(), "\n", -1);
  for (gchar **l = lines; *l; l++) {
    gchar **f = g_strsplit(*l, ",", 3);  // a stream with side data ends in a comma
    if (f[0] && f[1])
      streams[f[1]] = atoi(f[0]);
    g_strfreev(f);
  }
  g_strfreev(lines);
  return streams;
}

// The packet bytes of stream |index| of |file|, extracted by ffmpeg.
Bytes stream_bytes(const TempDir &dir, const std::string &file, int index) {
  const std::string out = dir.path("stream" + std::to_string(index) + ".bytes");
  run(std::string(PMF_FFMPEG) + " -hide_banner -loglevel error -y -i " + file +
      " -map 0:" + std::to_string(index) + " -c copy -f data " + out);
  return read_file(out);
}

struct TsFacts {
  bool sync = true;
  int cc_errors = 0;
  guint64 max_pcr_gap = 0;  // 27 MHz
  int pcrs = 0;
  std::map<guint16, std::vector<guint64>> table_times;  // PID to the PCR before each section
};

// Walks the packets of |ts| (|size| bytes each, the transport packet last).
TsFacts parse_ts(const Bytes &ts, gsize size) {
  TsFacts facts;
  std::map<guint16, int> last_cc;
  std::optional<guint64> last_pcr;
  for (gsize off = size - 188; off + 188 <= ts.size(); off += size) {
    const guint8 *p = &ts[off];
    if (p[0] != 0x47) {
      facts.sync = false;
      return facts;
    }
    const guint16 pid = guint16(((p[1] & 0x1F) << 8) | p[2]);
    const bool start = p[1] & 0x40;
    const int afc = (p[3] >> 4) & 3, cc = p[3] & 0x0F;
    if (afc & 1) {
      if (last_cc.count(pid) && cc != ((last_cc[pid] + 1) & 0x0F))
        facts.cc_errors++;
      last_cc[pid] = cc;
    } else if (last_cc.count(pid) && cc != last_cc[pid]) {
      facts.cc_errors++;
    }
    if ((afc & 2) && p[4] > 0 && (p[5] & 0x10)) {
      const guint64 base =
          (guint64(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
      const guint64 pcr = base * 300 + (((p[10] & 1) << 8) | p[11]);
      if (last_pcr)
        facts.max_pcr_gap = std::max(facts.max_pcr_gap, pcr - *last_pcr);
      last_pcr = pcr;
      facts.pcrs++;
    }
    if (start && (pid == 0 || pid == 0x20) && last_pcr)
      facts.table_times[pid].push_back(*last_pcr / 300);
  }
  return facts;
}

class MpegTsMuxTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string media(const char *name) { return kMedia + "/" + name; }
};

// Every stream kind comes back with its bytes; the packets keep their counters, PCRs come at
// most 40 ms apart and PAT and PMT at their intervals, in both packet sizes.
TEST_F(MpegTsMuxTest, StreamsComeBackWithTheirBytes) {
  struct Case {
    bool m2ts;
    guint pat_interval, pmt_interval;
  };
  for (const Case c : {Case{false, 9000, 18000}, Case{true, 4500, 4500}}) {
    SCOPED_TRACE(c.m2ts ? "m2ts" : "ts");
    const std::string out = dir_.path(c.m2ts ? "out.m2ts" : "out.ts");
    play("filesrc location=" + media("es.h264") +
         " ! h264parse ! video/x-h264, stream-format=byte-stream ! mpegtsmux name=m m2ts-mode=" +
         (c.m2ts ? "true" : "false") + " pat-interval=" + std::to_string(c.pat_interval) +
         " pmt-interval=" + std::to_string(c.pmt_interval) + " ! filesink location=" + out +
         " filesrc location=" + media("es.m2v") + " ! mpegvideoparse ! m." + " filesrc location=" +
         media("es.mp2") + " ! mpegaudioparse ! m." + " filesrc location=" + media("es.ac3") +
         " ! ac3parse ! m." + " filesrc location=" + media("a.adts") +
         " ! aacparse ! audio/mpeg, stream-format=adts ! m.");
    const auto streams = probe_streams(out);
    const std::pair<const char *, const char *> expected[] = {{"h264", "es.h264.bytes"},
                                                              {"mpeg2video", "es.m2v.bytes"},
                                                              {"mp2", "es.mp2.bytes"},
                                                              {"ac3", "es.ac3.bytes"},
                                                              {"aac", "es.adts.bytes"}};
    for (const auto &[codec, bytes] : expected) {
      SCOPED_TRACE(codec);
      ASSERT_TRUE(streams.count(codec));
      const Bytes want = read_file(media(bytes));
      ASSERT_FALSE(want.empty());
      EXPECT_TRUE(stream_bytes(dir_, out, streams.at(codec)) == want);
    }

    const TsFacts facts = parse_ts(read_file(out), c.m2ts ? 192 : 188);
    EXPECT_TRUE(facts.sync);
    EXPECT_EQ(facts.cc_errors, 0);
    EXPECT_GT(facts.pcrs, 70);  // 3 s
    EXPECT_LE(facts.max_pcr_gap, 40u * 27000);
    const std::pair<guint16, guint> tables[] = {{0, c.pat_interval}, {0x20, c.pmt_interval}};
    for (const auto &[pid, interval] : tables) {
      const auto &times = facts.table_times.at(pid);
      // Written at the first buffer after the interval: late by at most a PCR step or two.
      EXPECT_GE(times.size(), 3 * 90000 / (interval + 3600));
      for (gsize i = 1; i < times.size(); i++) {
        EXPECT_GE(times[i] - times[i - 1] + 3600, interval) << i;
        EXPECT_LE(times[i] - times[i - 1], interval + 3600) << i;
      }
    }
  }
}

// avc H.264 becomes a byte stream that decodes to the input's frames; raw AAC gets back the
// ADTS headers of the original.
TEST_F(MpegTsMuxTest, AvcAndRawAacArePrepared) {
  const std::string out = dir_.path("prepared.ts");
  play("filesrc location=" + media("es.h264") +
       " ! h264parse ! video/x-h264, stream-format=avc, alignment=au ! mpegtsmux name=m"
       " ! filesink location=" +
       out + " filesrc location=" + media("a.adts") +
       " ! aacparse ! audio/mpeg, stream-format=raw ! m.");
  const auto streams = probe_streams(out);
  ASSERT_TRUE(streams.count("h264") && streams.count("aac"));
  EXPECT_TRUE(stream_bytes(dir_, out, streams.at("aac")) == read_file(media("es.adts.bytes")));
  const std::string md5 = dir_.path("prepared.framemd5");
  run(std::string(PMF_FFMPEG) + " -hide_banner -loglevel error -y -i " + out +
      " -map 0:" + std::to_string(streams.at("h264")) + " -f framemd5 " + md5);
  // The frame lines (hash last) of both decodes; time stamps differ by the muxer's delay.
  auto hashes = [](const Bytes &file) {
    std::vector<std::string> result;
    std::string text(file.begin(), file.end());
    gchar **lines = g_strsplit(text.c_str(), "\n", -1);
    for (gchar **l = lines; *l; l++)
      if (**l && **l != '#')
        result.push_back(std::string(strrchr(*l, ',') + 1));
    g_strfreev(lines);
    return result;
  };
  const auto want = hashes(read_file(media("es.h264.framemd5")));
  EXPECT_EQ(want.size(), 75u);
  EXPECT_EQ(hashes(read_file(md5)), want);
}

// "prog-map" puts each named pad's stream into its programme; a programme without video
// carries its PCR on its audio stream.
TEST_F(MpegTsMuxTest, ProgMapSplitsProgrammes) {
  const std::string out = dir_.path("programmes.ts");
  GError *error = nullptr;
  ObjectRef<PmfElement> pipeline(
      kAdopt, pmf_parse_launch(
                  ("filesrc location=" + media("es.m2v") +
                   " ! mpegvideoparse ! m.sink_100 mpegtsmux name=m ! filesink "
                   "location=" +
                   out + " filesrc location=" + media("es.mp2") + " ! mpegaudioparse ! m.sink_101")
                      .c_str(),
                  &error));
  ASSERT_TRUE(pipeline) << (error ? error->message : "");
  ObjectRef<PmfElement> mux(kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline.get()), "m"));
  PmfStructure *map = pmf_structure_from_string("map, sink_100=(int)3, sink_101=(int)7", nullptr);
  ASSERT_NE(map, nullptr);
  g_object_set(mux.get(), "prog-map", map, nullptr);
  pmf_structure_free(map);
  ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
  pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING);
  MiniObjectRef<PmfMessage> message(
      kAdopt,
      pmf_bus_timed_pop_filtered(bus.get(), pmf::test::bound(60 * PMF_SECOND),
                                 static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR)));
  ASSERT_TRUE(message);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_EOS);
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);

  const struct {
    int program;
    const char *codec, *other;
  } programmes[] = {{3, "mpeg2video", "mp2"}, {7, "mp2", "mpeg2video"}};
  for (const auto &[program, codec, other] : programmes) {
    const std::string probed =
        run(std::string(PMF_FFPROBE) + " -v error -select_streams p:" + std::to_string(program) +
            " -show_entries stream=codec_name -of csv=p=0 " + out);
    EXPECT_NE(probed.find(codec), std::string::npos) << program;
    EXPECT_EQ(probed.find(other), std::string::npos) << program;
  }
  const TsFacts facts = parse_ts(read_file(out), 188);
  EXPECT_EQ(facts.cc_errors, 0);
  EXPECT_LE(facts.max_pcr_gap, 40u * 27000);
}

}  // namespace
}  // namespace pmf::mpegtsmux::test
