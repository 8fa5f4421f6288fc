// "capsfilter" in front of a sink, behind videoscale: caps set on the filter while the
// pipeline plays reach the scaler, which renegotiates and scales to them from a later buffer.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

pmf::CapsRef caps_of(const char *text) {
  return pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(text));
}

// The picture sizes a sink was handed, in order.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> caps;
};

void note_size(PmfElement *, PmfBuffer *buffer, PmfPad *, gpointer data) {
  auto *seen = static_cast<Seen *>(data);
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer), 0);
  gint width = 0, height = 0;
  pmf_structure_get_int(s, "width", &width);
  pmf_structure_get_int(s, "height", &height);
  std::lock_guard<std::mutex> guard(seen->mutex);
  seen->caps.push_back(std::to_string(width) + "x" + std::to_string(height));
  seen->changed.notify_all();
}

// Caps set while data flows apply from a later buffer: the converter in front takes them up
// when it next allocates, exact caps and open ones alike, and no error comes of the change.
TEST(CapsFilterRenegotiation, CapsSetWhilePlayingReachTheScaler) {
  Seen seen;
  GError *error = nullptr;
  pmf::ObjectRef<PmfElement> pipeline(
      pmf::kAdopt,
      pmf_parse_launch("videotestsrc is-live=false ! video/x-raw-yuv,format=(fourcc)I420 ! "
                       "videoscale ! capsfilter name=f "
                       "caps=video/x-raw-yuv,width=320,height=240 ! "
                       "fakesink name=sink sync=false signal-handoffs=true",
                       &error));
  ASSERT_TRUE(pipeline) << (error ? error->message : "");
  pmf::ObjectRef<PmfElement> filter(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline.get()), "f"));
  pmf::ObjectRef<PmfElement> sink(pmf::kAdopt,
                                  pmf_bin_get_by_name(PMF_BIN(pipeline.get()), "sink"));
  g_signal_connect(sink.get(), "handoff", G_CALLBACK(note_size), &seen);
  const auto wait_for = [&](const std::string &size) {
    std::unique_lock<std::mutex> lock(seen.mutex);
    return seen.changed.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return !seen.caps.empty() && seen.caps.back() == size; });
  };
  ASSERT_NE(pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(wait_for("320x240"));
  g_object_set(filter.get(), "caps", caps_of("video/x-raw-yuv, width=250, height=200").get(),
               nullptr);
  EXPECT_TRUE(wait_for("250x200"));
  g_object_set(filter.get(), "caps",
               caps_of("video/x-raw-yuv, width=[ 100, 120 ], height=90").get(), nullptr);
  EXPECT_TRUE(wait_for("100x90"));
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_element_get_bus(pipeline.get()));
  pmf::MiniObjectRef<PmfMessage> failure(
      pmf::kAdopt, pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_ERROR));
  EXPECT_FALSE(failure);
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
}

}  // namespace
