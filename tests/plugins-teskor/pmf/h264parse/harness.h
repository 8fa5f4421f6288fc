// legacyh264parse between test pads: its properties set before it starts, bytes pushed with
// timestamps and discont flags, and what left it recorded in order (buffers with their bytes,
// timestamps, flags and caps; events by name).
#pragma once

#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <string>
#include <vector>

#include "tests/plugins-teskor/pmf/h264parse/h264_writer.h"

namespace pmf::h264parse::test {

struct Output {
  Bytes data;
  PmfClockTime timestamp;
  bool delta;
  bool discont;
  std::string caps;
};

// The test pads' templates (static: their caps are made once and kept).
inline PmfStaticPadTemplate src_template_ =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h264"));
inline PmfStaticPadTemplate sink_template_ =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-h264"));

struct Props {
  bool access_unit = false;
  int output_format = 2;  // input
  guint config_interval = 0;
  bool split_packetized = false;
};

class H264ParseHarness : public ::testing::Test {
 protected:
  // Makes the element with |props|, the test source pad with |caps| (may be NULL) and starts.
  void start(const Props &props = {}, const char *caps = nullptr) {
    element_ = pmf_check_setup_element("legacyh264parse");
    ASSERT_NE(element_, nullptr);
    g_object_set(element_, "access-unit", props.access_unit, "output-format", props.output_format,
                 "config-interval", props.config_interval, "split-packetized",
                 props.split_packetized, NULL);
    PmfCaps *src_caps = caps ? pmf_caps_from_string(caps) : nullptr;
    src_ = pmf_check_setup_src_pad(element_, &src_template_, src_caps);
    if (src_caps)
      pmf_caps_unref(src_caps);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template_, NULL);
    g_object_set_data(G_OBJECT(sink_), "harness", this);
    pmf_pad_set_chain_function(sink_, record_buffer);
    pmf_pad_set_event_function(sink_, record_event);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }

  void TearDown() override {
    if (!element_)
      return;
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_check_teardown_element(element_);
    element_ = nullptr;
  }

  PmfFlowReturn push(const Bytes &bytes, PmfClockTime ts = PMF_CLOCK_TIME_NONE,
                     bool discont = false) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
    if (!bytes.empty())
      memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
    PMF_BUFFER_TIMESTAMP(buffer) = ts;
    if (discont)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(src_));
    return pmf_pad_push(src_, buffer);
  }

  void segment(gdouble rate = 1.0) {
    ASSERT_TRUE(pmf_pad_push_event(
        src_, pmf_event_new_new_segment(FALSE, rate, PMF_FORMAT_TIME, 0, -1, 0)));
  }

  void eos() { ASSERT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos())); }

  // The bytes of every output buffer, joined.
  Bytes joined() const {
    Bytes all;
    for (const Output &o : outputs_)
      all.insert(all.end(), o.data.begin(), o.data.end());
    return all;
  }

  PmfElement *element_ = nullptr;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
  std::vector<Output> outputs_;
  // What reached the sink pad, in order: "buffer" or the event's name.
  std::vector<std::string> sequence_;
  PmfCaps *last_caps_ = nullptr;

 private:
  static H264ParseHarness *of(PmfPad *pad) {
    return static_cast<H264ParseHarness *>(g_object_get_data(G_OBJECT(pad), "harness"));
  }

  static PmfFlowReturn record_buffer(PmfPad *pad, PmfBuffer *buffer) noexcept {
    H264ParseHarness *self = of(pad);
    Output out;
    out.data.assign(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
    out.timestamp = PMF_BUFFER_TIMESTAMP(buffer);
    out.delta = PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
    out.discont = PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    if (PMF_BUFFER_CAPS(buffer)) {
      gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(buffer));
      out.caps = text;
      g_free(text);
    }
    self->outputs_.push_back(std::move(out));
    self->sequence_.push_back("buffer");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }

  static gboolean record_event(PmfPad *pad, PmfEvent *event) noexcept {
    of(pad)->sequence_.push_back(PMF_EVENT_TYPE_NAME(event));
    pmf_event_unref(event);
    return TRUE;
  }
};

// The NAL units of a byte stream (without their start codes).
inline std::vector<Bytes> split_byte_stream(const Bytes &data) {
  std::vector<Bytes> units;
  std::size_t i = 0, start = std::string::npos;
  while (i + 3 <= data.size()) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != std::string::npos) {
        std::size_t end = i;
        while (end > start && data[end - 1] == 0)
          end--;
        units.emplace_back(data.begin() + start, data.begin() + end);
      }
      start = i + 3;
      i += 3;
    } else {
      i++;
    }
  }
  if (start != std::string::npos)
    units.emplace_back(data.begin() + start, data.end());
  return units;
}

// The NAL units of length-prefixed data; an overrunning length ends the walk (and the test).
inline std::vector<Bytes> split_length_prefixed(const Bytes &data, unsigned prefix) {
  std::vector<Bytes> units;
  std::size_t i = 0;
  while (i + prefix <= data.size()) {
    std::size_t len = 0;
    for (unsigned k = 0; k < prefix; k++)
      len = (len << 8) | data[i + k];
    i += prefix;
    if (len > data.size() - i) {
      ADD_FAILURE() << "length " << len << " overruns the data";
      break;
    }
    units.emplace_back(data.begin() + i, data.begin() + i + len);
    i += len;
  }
  return units;
}

}  // namespace pmf::h264parse::test
