// "ssim" between test pads: the combined flow result of a cycle (not-linked only when every
// output is unlinked) and gap buffers of a modified stream skipped without a map or a message.

#include "plugins-teskor/pmf/videomeasure/pmfssim.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace pmf::videomeasure::test {
namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

constexpr int kWidth = 8, kHeight = 4;

class SsimPadsTest : public ::testing::Test {
 protected:
  // Requests "original" and |modified| pads, links a test source to each and a test sink to
  // the outputs named in |linked|.
  void build(int modified, const std::vector<std::string> &linked) {
    element_ = pmf_check_setup_element("ssim");
    ASSERT_NE(element_, nullptr);
    bus_ = ObjectRef<PmfBus>(kAdopt, pmf_bus_new());
    pmf_element_set_bus(element_, bus_.get());
    names_.push_back("original");
    for (int i = 0; i < modified; i++)
      names_.push_back("modified" + std::to_string(i));
    for (const std::string &name : names_) {
      requested_.push_back(pmf_element_get_request_pad(element_, name.c_str()));
      PmfPad *pad = pmf_check_setup_src_pad_by_name(element_, &src_template, name.c_str());
      pmf_pad_set_active(pad, TRUE);
      srcs_.push_back(pad);
    }
    for (const std::string &name : linked) {
      PmfPad *pad = pmf_check_setup_sink_pad_by_name(element_, &sink_template, name.c_str());
      pmf_pad_set_active(pad, TRUE);
      sinks_.push_back(name);
    }
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    caps_ = CapsRef(kAdopt, pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)I420, "
                                                 "width=(int)8, height=(int)4, "
                                                 "framerate=(fraction)25/1"));
  }
  void TearDown() override {
    if (!element_)
      return;
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_check_drop_buffers();
    for (const std::string &name : names_)
      pmf_check_teardown_pad_by_name(element_, name.c_str());
    for (const std::string &name : sinks_)
      pmf_check_teardown_pad_by_name(element_, name.c_str());
    for (PmfPad *pad : requested_) {
      pmf_element_release_request_pad(element_, pad);
      pmf_object_unref(PMF_OBJECT(pad));
    }
    pmf_element_set_bus(element_, nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_.get()))
      pmf_message_unref(message);
    pmf_check_teardown_element(element_);
  }

  PmfBuffer *frame(guint64 offset, bool gap = false) {
    const guint size = kWidth * kHeight * 3 / 2;
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    std::memset(PMF_BUFFER_DATA(buffer), static_cast<int>(offset * 10 + 16), size);
    PMF_BUFFER_OFFSET(buffer) = offset;
    PMF_BUFFER_TIMESTAMP(buffer) = offset * PMF_SECOND / 25;
    if (gap)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_GAP);
    pmf_buffer_set_caps(buffer, caps_.get());
    return buffer;
  }

  // Pushes one frame on every test source but the last from threads, waits until they wait
  // in the element, then pushes the last one here: the cycle runs in this thread and its
  // result is returned.
  PmfFlowReturn cycle(const std::vector<PmfBuffer *> &frames) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i + 1 < frames.size(); i++)
      threads.emplace_back([this, i, &frames] { pmf_pad_push(srcs_[i], frames[i]); });
    // The element comes from the module: its type is not this program's to look up.
    PmfCollectPads *collect = reinterpret_cast<PmfSSim *>(element_)->collect;
    EXPECT_TRUE(pmf::test::eventually([&] {
      PMF_OBJECT_LOCK(collect);
      const guint queued = collect->queuedpads;
      PMF_OBJECT_UNLOCK(collect);
      return queued == frames.size() - 1;
    }));
    const PmfFlowReturn ret = pmf_pad_push(srcs_.back(), frames.back());
    for (std::thread &t : threads)
      t.join();
    return ret;
  }

  int ssim_messages() {
    int count = 0;
    while (PmfMessage *message = pmf_bus_pop(bus_.get())) {
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
          pmf_structure_has_name(pmf_message_get_structure(message), "SSIM"))
        count++;
      pmf_message_unref(message);
    }
    return count;
  }

  PmfElement *element_ = nullptr;
  ObjectRef<PmfBus> bus_;
  std::vector<std::string> names_;
  std::vector<std::string> sinks_;
  std::vector<PmfPad *> requested_;
  std::vector<PmfPad *> srcs_;
  CapsRef caps_;
};

TEST_F(SsimPadsTest, GapFramesAreSkippedAndOneLinkedOutputIsEnough) {
  build(2, {"src0"});
  // modified1's frame is a gap: no map, no message for it; src0 gets its map.
  EXPECT_EQ(cycle({frame(0), frame(0), frame(0, true)}), PMF_FLOW_OK);
  EXPECT_EQ(g_list_length(buffers), 1u);
  EXPECT_EQ(ssim_messages(), 1);
  // Both measured: src1 is not linked, src0 is, so the cycle goes on.
  EXPECT_EQ(cycle({frame(1), frame(1), frame(1)}), PMF_FLOW_OK);
  EXPECT_EQ(g_list_length(buffers), 2u);
  EXPECT_EQ(ssim_messages(), 2);
}

TEST_F(SsimPadsTest, EveryOutputUnlinkedIsNotLinked) {
  build(1, {});
  EXPECT_EQ(cycle({frame(0), frame(0)}), PMF_FLOW_NOT_LINKED);
}

}  // namespace
}  // namespace pmf::videomeasure::test
