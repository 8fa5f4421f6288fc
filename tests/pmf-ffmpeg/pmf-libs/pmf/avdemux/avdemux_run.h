// The demuxer tests' runner: a container file played through filesrc (pull mode) or filesrc
// and a queue (push mode) into a demuxer, each of its pads into a fakesink, with every buffer,
// tag and error recorded; and ffprobe's packet list of the same file, per pad.
#pragma once

#include <gtest/gtest.h>
#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/pmf.h>

extern "C" {
#include <libavutil/hash.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"

namespace pmf::avdemux::test {

// A buffer as the tests compare it.
struct Packet {
  guint size = 0;
  gint64 time = -1;  // nanoseconds, -1 for none
  bool key = false;
  bool discont = false;
  bool header = false;  // IN_CAPS: a codec header sent before the data
  // The bytes' CRC-32 as ffprobe's "data_hash" writes it ("CRC32:1a2b3c4d"); compared by the
  // tests that ask ffprobe for it.
  std::string hash;
  bool operator==(const Packet &o) const {
    return size == o.size && time == o.time && key == o.key;
  }
};

inline std::ostream &operator<<(std::ostream &out, const Packet &p) {
  return out << "{" << p.size << " bytes, " << p.time << " ns, " << (p.key ? "key" : "delta")
             << "}";
}

// ffprobe's view of a file: its packets by our pad names.
struct Probe {
  std::map<std::string, std::vector<Packet>> pads;
  std::map<int, std::string> pad_of_stream;
};

// |size| bytes at |data| hashed as ffprobe's -show_data_hash CRC32 does.
inline std::string crc32_of(const guint8 *data, guint size) {
  AVHashContext *context = nullptr;
  if (av_hash_alloc(&context, "CRC32") < 0)
    return {};
  av_hash_init(context);
  av_hash_update(context, data, size);
  char hex[2 * AV_HASH_MAX_SIZE + 1];
  av_hash_final_hex(context, reinterpret_cast<uint8_t *>(hex), sizeof hex);
  av_hash_freep(&context);
  return std::string("CRC32:") + hex;
}

inline std::map<std::string, std::string> fields_of(const std::string &line) {
  std::map<std::string, std::string> fields;
  std::stringstream in(line);
  std::string item;
  while (std::getline(in, item, '|')) {
    const auto eq = item.find('=');
    if (eq != std::string::npos)
      fields[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return fields;
}

// Reads NAME.probe: the start time, the streams (named as the demuxer names their pads, in
// stream order, leaving out data streams), then the packets less the start time.
inline Probe read_probe(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  double start = 0;
  std::map<int, AVRational> bases;
  Probe probe;
  std::map<std::string, int> counts;
  for (const std::string &line : lines) {
    auto f = fields_of(line);
    if (line.rfind("format|", 0) == 0 && f["start_time"] != "N/A")
      start = std::stod(f["start_time"]);
    if (line.rfind("stream|", 0) != 0)
      continue;
    const int index = std::stoi(f["index"]);
    const std::string kind = f["codec_type"];
    int num = 1, den = 1;
    sscanf(f["time_base"].c_str(), "%d/%d", &num, &den);
    bases[index] = AVRational{num, den};
    if (kind == "video" || kind == "audio" || kind == "subtitle") {
      char name[32];
      g_snprintf(name, sizeof name, "%s_%02d", kind.c_str(), counts[kind]++);
      probe.pad_of_stream[index] = name;
    }
  }
  const gint64 start_ns = gint64(start * 1e9 + (start >= 0 ? 0.5 : -0.5));
  for (const std::string &line : lines) {
    if (line.rfind("packet|", 0) != 0)
      continue;
    auto f = fields_of(line);
    const int index = std::stoi(f["stream_index"]);
    if (!probe.pad_of_stream.count(index))
      continue;
    Packet p;
    p.size = guint(std::stoul(f["size"]));
    const std::string ts = f["pts"] != "N/A" ? f["pts"] : f["dts"];
    // A packet before the start (an encoder's priming samples) has no time of ours.
    if (ts != "N/A")
      p.time = std::max<gint64>(
          -1, av_rescale_q(std::stoll(ts), bases[index], AVRational{1, 1000000000}) - start_ns);
    p.key = f["flags"].find('K') != std::string::npos;
    p.hash = f["data_hash"];
    probe.pads[probe.pad_of_stream[index]].push_back(p);
  }
  return probe;
}

// What one run recorded.
struct Recorded {
  std::map<std::string, std::vector<Packet>> pads;  // data buffers, headers aside
  std::map<std::string, std::string> caps;          // of each pad's first buffer
  std::map<std::string, guint> headers;             // header buffers per pad
  std::vector<std::string> tags;                    // every tag message, as text
  std::string error;                                // the first error's text, or ""
  std::vector<std::string> warnings;
  bool eos = false;
  bool no_more_pads = false;
};

class DemuxRun {
 public:
  // |factory| behind filesrc reading |path|; with |push| a queue in between.
  DemuxRun(const char *factory, const std::string &path, bool push) {
    pipeline_ = pmf_pipeline_new(nullptr);
    PmfElement *src = pmf_element_factory_make("filesrc", nullptr);
    demux_ = pmf_element_factory_make(factory, "demux");
    EXPECT_NE(demux_, nullptr) << factory;
    g_object_set(src, "location", path.c_str(), NULL);
    pmf_bin_add_many(PMF_BIN(pipeline_), src, demux_, NULL);
    if (push) {
      PmfElement *queue = pmf_element_factory_make("queue", nullptr);
      pmf_bin_add(PMF_BIN(pipeline_), queue);
      EXPECT_TRUE(pmf_element_link_many(src, queue, demux_, NULL));
    } else {
      EXPECT_TRUE(pmf_element_link(src, demux_));
    }
    g_signal_connect(demux_, "pad-added", G_CALLBACK(pad_added), this);
    g_signal_connect(demux_, "no-more-pads", G_CALLBACK(no_more_pads), this);
  }
  ~DemuxRun() {
    pmf_element_set_state(pipeline_, PMF_STATE_NULL);
    pmf_object_unref(pipeline_);
  }
  DemuxRun(const DemuxRun &) = delete;
  DemuxRun &operator=(const DemuxRun &) = delete;

  PmfElement *pipeline() const { return pipeline_; }

  // Plays until end of stream, an error or 60 s; what was recorded.
  Recorded play() {
    pmf_element_set_state(pipeline_, PMF_STATE_PLAYING);
    wait_end();
    return take();
  }

  // Pauses the pipeline and waits until the demuxer added all its pads and they prerolled;
  // whether that happened within 60 s.
  bool preroll() {
    pmf_element_set_state(pipeline_, PMF_STATE_PAUSED);
    const gint64 until = g_get_monotonic_time() + pmf::test::bound_us(60 * G_TIME_SPAN_SECOND);
    std::unique_lock<std::mutex> lock(lock_);
    while (!run_.no_more_pads) {
      lock.unlock();
      if (g_get_monotonic_time() > until)
        return false;
      g_usleep(1000);
      lock.lock();
    }
    lock.unlock();
    return pmf_element_get_state(pipeline_, nullptr, nullptr, pmf::test::bound(60 * PMF_SECOND)) ==
           PMF_STATE_CHANGE_SUCCESS;
  }

  // Waits for end of stream, an error or a segment-done message.
  void wait_end() {
    PmfBus *bus = pmf_element_get_bus(pipeline_);
    for (;;) {
      PmfMessage *message = pmf_bus_timed_pop_filtered(
          bus, pmf::test::bound(60 * PMF_SECOND),
          PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR | PMF_MESSAGE_TAG |
                         PMF_MESSAGE_WARNING | PMF_MESSAGE_SEGMENT_DONE));
      if (message == nullptr) {
        ADD_FAILURE() << "no end within 60 s";
        break;
      }
      const PmfMessageType type = PMF_MESSAGE_TYPE(message);
      std::lock_guard<std::mutex> guard(lock_);
      if (type == PMF_MESSAGE_TAG) {
        PmfTagList *tags = nullptr;
        pmf_message_parse_tag(message, &tags);
        gchar *text = pmf_structure_to_string(reinterpret_cast<PmfStructure *>(tags));
        run_.tags.push_back(text);
        g_free(text);
        pmf_tag_list_free(tags);
        pmf_message_unref(message);
        continue;
      }
      if (type == PMF_MESSAGE_WARNING || type == PMF_MESSAGE_ERROR) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        if (type == PMF_MESSAGE_WARNING)
          pmf_message_parse_warning(message, &error, &debug);
        else
          pmf_message_parse_error(message, &error, &debug);
        (type == PMF_MESSAGE_WARNING ? run_.warnings.emplace_back() : run_.error) = error->message;
        g_error_free(error);
        g_free(debug);
        pmf_message_unref(message);
        if (type == PMF_MESSAGE_WARNING)
          continue;
        break;
      }
      run_.eos = type == PMF_MESSAGE_EOS;
      pmf_message_unref(message);
      break;
    }
    pmf_object_unref(bus);
  }

  Recorded take() {
    std::lock_guard<std::mutex> guard(lock_);
    return run_;
  }

 private:
  static gboolean on_buffer(PmfPad *pad, PmfBuffer *buffer, gpointer data) noexcept {
    auto *self = static_cast<DemuxRun *>(data);
    gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
    Packet p;
    p.size = PMF_BUFFER_SIZE(buffer);
    std::lock_guard<std::mutex> guard(self->lock_);
    // The time in the stream: a pad's segment may map its buffers' times to later stream times
    // (an encoder's priming before the start then has no time of the stream).
    p.time = PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) ? gint64(PMF_BUFFER_TIMESTAMP(buffer)) : -1;
    if (p.time >= 0 && self->segments_.count(name)) {
      const PmfSegment &segment = self->segments_[name];
      p.time = std::max<gint64>(p.time - (segment.start - segment.time), -1);
    }
    p.key = !PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
    p.discont = PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    p.header = PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS);
    p.hash = crc32_of(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
    if (!self->run_.caps.count(name) && PMF_BUFFER_CAPS(buffer)) {
      gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(buffer));
      self->run_.caps[name] = text;
      g_free(text);
    }
    if (p.header)
      self->run_.headers[name]++;
    else
      self->run_.pads[name].push_back(p);
    g_free(name);
    return TRUE;
  }

  // What a pad pushed before a flush is not what a seek gives: it is dropped.
  static gboolean on_event(PmfPad *pad, PmfEvent *event, gpointer data) noexcept {
    auto *self = static_cast<DemuxRun *>(data);
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
      gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
      std::lock_guard<std::mutex> guard(self->lock_);
      PmfSegment &segment = self->segments_[name];
      pmf_segment_init(&segment, PMF_FORMAT_TIME);
      pmf::detail::apply_new_segment(&segment, event);
      g_free(name);
    }
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
      gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
      std::lock_guard<std::mutex> guard(self->lock_);
      self->run_.pads.erase(name);
      g_free(name);
    }
    return TRUE;
  }

  static void pad_added(PmfElement *, PmfPad *pad, gpointer data) noexcept {
    auto *self = static_cast<DemuxRun *>(data);
    PmfElement *sink = pmf_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, NULL);
    pmf_bin_add(PMF_BIN(self->pipeline_), sink);
    PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
    pmf_pad_add_buffer_probe(pad, G_CALLBACK(on_buffer), self);
    pmf_pad_add_event_probe(pad, G_CALLBACK(on_event), self);
    EXPECT_EQ(pmf_pad_link(pad, sinkpad), PMF_PAD_LINK_OK);
    pmf_object_unref(sinkpad);
    pmf_element_sync_state_with_parent(sink);
  }

  static void no_more_pads(PmfElement *, gpointer data) noexcept {
    auto *self = static_cast<DemuxRun *>(data);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->run_.no_more_pads = true;
  }

  PmfElement *pipeline_ = nullptr;
  PmfElement *demux_ = nullptr;
  std::mutex lock_;
  Recorded run_;
  std::map<std::string, PmfSegment> segments_;  // the last segment of each pad
};

// Checks |got|, what a pad gave when played backwards from the end: chunks, each starting with
// a buffer marked DISCONT (a key unit where |key_starts|), each earlier than the one before, and
// in all |want|'s packets, each once. Returns the number of chunks.
inline int expect_backward_chunks(const std::vector<Packet> &got, const std::vector<Packet> &want,
                                  bool key_starts) {
  EXPECT_FALSE(got.empty());
  if (got.empty())
    return 0;
  EXPECT_TRUE(got.front().discont);
  int chunks = 0;
  gint64 chunk_start = G_MAXINT64;
  for (const Packet &packet : got) {
    if (!packet.discont)
      continue;
    chunks++;
    if (key_starts) {
      EXPECT_TRUE(packet.key) << packet.time;
    }
    EXPECT_LT(packet.time, chunk_start);
    chunk_start = packet.time;
  }
  std::vector<Packet> sorted = got, expected = want;
  for (auto *list : {&sorted, &expected})
    std::sort(list->begin(), list->end(), [](const Packet &a, const Packet &b) {
      return a.time != b.time ? a.time < b.time : a.size < b.size;
    });
  EXPECT_EQ(sorted, expected);
  return chunks;
}

}  // namespace pmf::avdemux::test
