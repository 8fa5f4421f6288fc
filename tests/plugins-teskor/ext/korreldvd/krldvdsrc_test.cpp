// The DVD navigation source on an authored disc, into a test pad: language codes before the
// data, whole blocks with their offsets, a time segment per cell, and a time seek through the
// navigation's time search.
#include "plugins-teskor/ext/korreldvd/krldvdsrc.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::korreldvd::test {
namespace {

using pmf::test::PadRef;

struct Seen {
  std::mutex lock;
  std::vector<std::string> items;  // "block" (the first after each event), or the event
  std::vector<gint64> segment_times;
  size_t blocks = 0;
  bool eos = false;
  bool sizes_ok = true;
  bool offsets_ok = true;
};

TEST(DvdSrcTest, PlaysTheDiscAndSeeksInTime) {
  PmfElement *src = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(KRL_TYPE_DVD_SRC, nullptr)));
  g_object_set(src, "device", PMF_KORRELDVD_DISCS "/pal", NULL);
  Seen seen;
  PadRef sink = pmf::test::make_pad_from_template("sink", PMF_PAD_SINK, "ANY");
  pmf_pad_set_element_private(sink.get(), &seen);
  pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *b) -> PmfFlowReturn {
    auto *pad_seen = static_cast<Seen *>(pmf_pad_get_element_private(p));
    {
      std::lock_guard guard(pad_seen->lock);
      if (pad_seen->items.empty() || pad_seen->items.back() != "block")
        pad_seen->items.push_back("block");
      pad_seen->blocks++;
      if (PMF_BUFFER_SIZE(b) != 2048)
        pad_seen->sizes_ok = false;
      if (PMF_BUFFER_OFFSET(b) % 2048 != 0)
        pad_seen->offsets_ok = false;
    }
    pmf_buffer_unref(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return PMF_FLOW_OK;
  });
  pmf_pad_set_event_function(sink.get(), [](PmfPad *p, PmfEvent *e) -> gboolean {
    auto *pad_seen = static_cast<Seen *>(pmf_pad_get_element_private(p));
    std::lock_guard guard(pad_seen->lock);
    if (const gchar *command = dvd_event_command(e)) {
      pad_seen->items.emplace_back(command);
    } else if (PMF_EVENT_TYPE(e) == PMF_EVENT_NEWSEGMENT) {
      PmfFormat format;
      gint64 time;
      pmf_event_parse_new_segment(e, nullptr, nullptr, &format, nullptr, nullptr, &time);
      if (format == PMF_FORMAT_TIME) {
        pad_seen->items.emplace_back("segment");
        pad_seen->segment_times.push_back(time);
      }
    } else if (PMF_EVENT_TYPE(e) == PMF_EVENT_EOS) {
      pad_seen->eos = true;
    }
    pmf_event_unref(e);
    return TRUE;
  });
  pmf_pad_set_active(sink.get(), TRUE);
  PmfPad *srcpad = pmf_element_get_static_pad(src, "src");
  ASSERT_EQ(pmf_pad_link(srcpad, sink.get()), PMF_PAD_LINK_OK);
  ASSERT_NE(pmf_element_set_state(src, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(pmf::test::eventually([&] {
    std::lock_guard guard(seen.lock);
    return seen.blocks >= 10;
  }));
  {
    std::lock_guard guard(seen.lock);
    // The language codes first; the navigation's track choices and the cell's segment before
    // the first block.
    const auto at = [&](const char *item) {
      return std::find(seen.items.begin(), seen.items.end(), item) - seen.items.begin();
    };
    ASSERT_FALSE(seen.items.empty());
    EXPECT_EQ(seen.items[0], "dvd-lang-codes");
    EXPECT_LT(at("dvd-set-audio-track"), at("block"));
    EXPECT_LT(at("dvd-set-subpicture-track"), at("block"));
    EXPECT_LT(at("segment"), at("block"));
  }
  EXPECT_TRUE(
      pmf_element_seek_simple(src, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, 2 * gint64(PMF_SECOND)));
  ASSERT_TRUE(pmf::test::eventually([&] {
    std::lock_guard guard(seen.lock);
    return seen.eos;
  }));
  {
    std::lock_guard guard(seen.lock);
    EXPECT_TRUE(seen.sizes_ok);
    EXPECT_TRUE(seen.offsets_ok);
    // After the seek the stream goes on from about 2 s into the title.
    ASSERT_GE(seen.segment_times.size(), 2u);
    const gint64 after = seen.segment_times.back();
    EXPECT_GT(after, gint64(PMF_SECOND));
    EXPECT_LT(after, 3 * gint64(PMF_SECOND));
  }
  pmf_element_set_state(src, PMF_STATE_NULL);
  pmf_pad_unlink(srcpad, sink.get());
  pmf_object_unref(srcpad);
  pmf_object_unref(src);
}

}  // namespace
}  // namespace pmf::korreldvd::test
