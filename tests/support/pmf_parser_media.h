// A parser between the check harness's test pads, fed a stream written at test time and compared
// with the packet list tests/support/media/make-videoparser-media.sh wrote beside it from
// ffprobe (size, decoding time in microseconds or -1, key frame).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_harness.h"

namespace pmf::test {

struct MediaPacket {
  guint size = 0;
  gint64 time_us = -1;
  bool key = false;
};

inline std::vector<MediaPacket> read_media_packets(const std::string &path) {
  std::vector<MediaPacket> out;
  std::ifstream in(path);
  MediaPacket p;
  int key = 0;
  while (in >> p.size >> p.time_us >> key) {
    p.key = key != 0;
    out.push_back(p);
  }
  return out;
}

// What a parser pushed: each buffer's bytes, time and key flag, and the caps of the last one.
struct ParsedStream {
  std::vector<std::vector<guint8>> frames;
  std::vector<PmfClockTime> times;
  std::vector<bool> keys;
  std::string caps;
};

// Runs |factory| (with |sink_caps| on its input, may be NULL) over |stream| pushed in pieces
// of |piece| bytes, then the end of the stream; downstream takes |downstream_caps| (NULL: any).
inline ParsedStream parse_stream(const char *factory, const std::vector<guint8> &stream,
                                 const char *sink_caps, std::size_t piece = 4096,
                                 const char *downstream_caps = nullptr) {
  CheckedElement element(factory, downstream_caps);
  PmfCaps *caps = sink_caps ? pmf_caps_from_string(sink_caps) : nullptr;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::size_t size = std::min(piece, stream.size() - at);
    EXPECT_EQ(element.push(stream.data() + at, size, caps), PMF_FLOW_OK);
  }
  if (caps)
    pmf_caps_unref(caps);
  EXPECT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
  ParsedStream out;
  for (PmfBuffer *buffer : element.output()) {
    out.frames.emplace_back(PMF_BUFFER_DATA(buffer),
                            PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
    out.times.push_back(PMF_BUFFER_TIMESTAMP(buffer));
    out.keys.push_back(!PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT));
    if (PMF_BUFFER_CAPS(buffer)) {
      gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(buffer));
      out.caps = text;
      g_free(text);
    }
  }
  EXPECT_TRUE(element.pop_messages(PMF_MESSAGE_ERROR).empty());
  return out;
}

// Checks |got| against ffprobe's |want|: every frame's size and key flag, its time (frames
// without one in |want| a frame of |frame_duration| apart), and every input byte kept in order.
inline void expect_packets(const ParsedStream &got, const std::vector<MediaPacket> &want,
                           const std::vector<guint8> &stream, PmfClockTime frame_duration) {
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.frames.size(), want.size());
  std::vector<guint8> joined;
  for (std::size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(got.frames[i].size(), want[i].size);
    EXPECT_EQ(got.keys[i], want[i].key);
    const PmfClockTime time =
        want[i].time_us >= 0 ? PmfClockTime(want[i].time_us) * PMF_USECOND : i * frame_duration;
    // ffprobe prints microseconds.
    EXPECT_LE(std::max(got.times[i], time) - std::min(got.times[i], time), PMF_USECOND);
    joined.insert(joined.end(), got.frames[i].begin(), got.frames[i].end());
  }
  EXPECT_TRUE(joined == stream);
}

// Garbage and the first half of a frame in the middle of |stream|: the parser goes on with the
// next whole frame, and every frame from there on is as in the clean stream, as is every frame
// before the damage but the one just before it.
inline void expect_resync_after_damage(const char *factory, const std::vector<guint8> &stream,
                                       const char *sink_caps) {
  const ParsedStream clean = parse_stream(factory, stream, sink_caps);
  ASSERT_GT(clean.frames.size(), 10u);
  const std::size_t damaged_frame = clean.frames.size() / 2;
  std::vector<guint8> damaged;
  for (std::size_t i = 0; i < clean.frames.size(); i++) {
    const auto &frame = clean.frames[i];
    if (i == damaged_frame) {
      damaged.insert(damaged.end(), 333, 0x55);
      damaged.insert(damaged.end(), frame.begin(), frame.begin() + frame.size() / 2);
    } else {
      damaged.insert(damaged.end(), frame.begin(), frame.end());
    }
  }
  const ParsedStream got = parse_stream(factory, damaged, sink_caps, 1000);
  const std::size_t tail = clean.frames.size() - damaged_frame - 1;
  ASSERT_GE(got.frames.size(), tail);
  for (std::size_t i = 0; i < tail; i++) {
    EXPECT_TRUE(got.frames[got.frames.size() - tail + i] == clean.frames[damaged_frame + 1 + i])
        << "frame " << damaged_frame + 1 + i;
  }
  for (std::size_t i = 0; i + 1 < damaged_frame; i++)
    EXPECT_TRUE(got.frames[i] == clean.frames[i]) << "frame " << i;
}

// What a parser pushes in pull mode (from filesrc, into a fakesink) after a flushing seek to
// |time|: from the segment of the seek to the end of the stream.
inline ParsedStream parse_after_pull_seek(const char *factory, const std::string &file,
                                          PmfClockTime time) {
  struct Recorder {
    ParsedStream out;
    gint64 start;
    std::atomic<bool> flushed{false};  // the seek's flush went by
    std::atomic<bool> on{false};
  } rec;
  rec.start = gint64(time);
  GError *error = nullptr;
  const std::string description =
      "filesrc location=\"" + file + "\" ! " + factory + " name=parser ! fakesink sync=false";
  PmfElement *pipeline = pmf_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (!pipeline)
    return {};
  PmfElement *parser = pmf_bin_get_by_name(PMF_BIN(pipeline), "parser");
  PmfPad *src = pmf_element_get_static_pad(parser, "src");
  pmf_pad_add_event_probe(
      src, G_CALLBACK(+[](PmfPad *, PmfEvent *event, gpointer data) -> gboolean {
        auto *r = static_cast<Recorder *>(data);
        if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
          gint64 start = 0;
          pmf_event_parse_new_segment(event, nullptr, nullptr, nullptr, &start, nullptr, nullptr);
          r->on = r->flushed && start == r->start;
        } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
          r->flushed = true;
        }
        return TRUE;
      }),
      &rec);
  pmf_pad_add_buffer_probe(
      src, G_CALLBACK(+[](PmfPad *, PmfBuffer *buffer, gpointer data) -> gboolean {
        auto *r = static_cast<Recorder *>(data);
        if (r->on) {
          r->out.frames.emplace_back(PMF_BUFFER_DATA(buffer),
                                     PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
          r->out.times.push_back(PMF_BUFFER_TIMESTAMP(buffer));
          r->out.keys.push_back(!PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT));
        }
        return TRUE;
      }),
      &rec);
  EXPECT_NE(pmf_element_set_state(pipeline, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(pmf_element_get_state(pipeline, nullptr, nullptr, bound(10 * PMF_SECOND)),
            PMF_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(
      pmf_element_seek_simple(pipeline, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, gint64(time)));
  EXPECT_NE(pmf_element_set_state(pipeline, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  PmfBus *bus = pmf_element_get_bus(pipeline);
  PmfMessage *message = pmf_bus_timed_pop_filtered(
      bus, bound(20 * PMF_SECOND), PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  EXPECT_NE(message, nullptr);
  if (message) {
    EXPECT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_EOS);
    pmf_message_unref(message);
  }
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(src);
  pmf_object_unref(parser);
  pmf_object_unref(pipeline);
  return std::move(rec.out);
}

// A seek in pull mode to |time| in the stream |file| (framed as |clean| in push mode) starts
// at the last key frame at or before |time| and goes on with the frames of |clean| to the end.
inline void expect_pull_seek(const char *factory, const std::string &file,
                             const ParsedStream &clean, PmfClockTime time) {
  std::size_t key = 0;
  for (std::size_t i = 0; i < clean.frames.size(); i++)
    if (clean.keys[i] && clean.times[i] <= time)
      key = i;
  ASSERT_GT(key, 0u) << "no key frame after the first at or before the seek";
  const ParsedStream got = parse_after_pull_seek(factory, file, time);
  ASSERT_EQ(got.frames.size(), clean.frames.size() - key);
  EXPECT_EQ(got.times.front(), clean.times[key]);
  EXPECT_TRUE(got.keys.front());
  for (std::size_t i = 0; i < got.frames.size(); i++) {
    EXPECT_TRUE(got.frames[i] == clean.frames[key + i]) << "frame " << key + i;
    EXPECT_EQ(got.times[i], clean.times[key + i]) << "frame " << key + i;
  }
}

}  // namespace pmf::test
