// taginject: the tags of "tags" go downstream as a tag event ahead of the first buffer and
// onto the bus; not again for later buffers; again after "tags" changes.
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::debug::test {
namespace {

std::string tag_string(const PmfTagList *tags, const char *tag) {
  gchar *value = nullptr;
  if (!pmf_tag_list_get_string(tags, tag, &value))
    return "<none>";
  std::string result(value);
  g_free(value);
  return result;
}

TEST(TagInject, TagsAreReadBackOnTheBus) {
  pmf::test::LaunchPipeline p(
      "videotestsrc num-buffers=3 ! taginject tags=\"title=x,artist=y\" ! fakesink name=sink");
  std::vector<std::string> seen;
  pmf_bus_set_sync_handler(
      p.bus(),
      [](PmfBus *, PmfMessage *message, gpointer data) noexcept {
        if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_TAG) {
          PmfTagList *tags = nullptr;
          pmf_message_parse_tag(message, &tags);
          static_cast<std::vector<std::string> *>(data)->push_back(tag_string(tags, "title") + "/" +
                                                                   tag_string(tags, "artist"));
          // The list parsed from a message is the caller's to free, unlike the one parsed from an
          // event further down.
          pmf_tag_list_free(tags);
        }
        return PMF_BUS_PASS;
      },
      &seen);
  ASSERT_EQ(p.play_to_end(), "");
  // Three buffers pass but one entry is expected, so a repeat of the tags for each buffer would
  // fail here.
  EXPECT_EQ(seen, std::vector<std::string>{"x/y"});
}

// The events and buffers reaching the test sink pad, in order.
std::vector<std::string> downstream;

// Events other than tags are logged by type name alone, so an unexpected one also breaks the
// comparison. The tag list still belongs to the event and must be read before the event is
// released.
gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  std::string item = PMF_EVENT_TYPE_NAME(event);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
    PmfTagList *tags = nullptr;
    pmf_event_parse_tag(event, &tags);
    item += " " + tag_string(tags, "title");
  }
  downstream.push_back(item);
  pmf_event_unref(event);
  return TRUE;
}

PmfFlowReturn record_buffer(PmfPad *, PmfBuffer *buffer) noexcept {
  downstream.push_back("buffer");
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

TEST(TagInject, TagEventGoesAheadOfTheFirstBuffer) {
  // The list outlives a single test, so entries left from an earlier run would come first.
  downstream.clear();
  pmf::test::CheckedElement h("taginject");
  pmf_pad_set_event_function(h.sink(), record_event);
  pmf_pad_set_chain_function(h.sink(), record_buffer);
  g_object_set(h.element(), "tags", "title=first", nullptr);
  const guint8 byte = 0;
  ASSERT_EQ(h.push(&byte, 1), PMF_FLOW_OK);
  ASSERT_EQ(h.push(&byte, 1), PMF_FLOW_OK);
  // Setting the property sends nothing by itself in the expected log: "tag second" appears only
  // between the second and third buffers.
  g_object_set(h.element(), "tags", "title=second", nullptr);
  ASSERT_EQ(h.push(&byte, 1), PMF_FLOW_OK);
  EXPECT_EQ(downstream,
            (std::vector<std::string>{"tag first", "buffer", "buffer", "tag second", "buffer"}));
  gchar *text = nullptr;
  g_object_get(h.element(), "tags", &text, nullptr);
  EXPECT_STREQ(text, "title=second");
  g_free(text);
}

}  // namespace
}  // namespace pmf::debug::test
