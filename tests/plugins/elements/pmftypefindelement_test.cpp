// "typefind": every media file the type finder tests know gets its caps, announced once, in
// push and in pull mode, and then passes whole with them; random bytes give the clean STREAM
// error; "force-caps", "minimum", held events and the byte queries.

#include "plugins/elements/pmftypefindelement.h"
#include "tests/plugins/elements/routing_fixture.h"
#include "tests/support/media/typefind_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace pmf::elements::test {
namespace {

// The buffer size for pushing unless a test asks for another one.
constexpr guint kChunk = 4096;

// A file that cannot be read fails the test and gives an empty string, so callers can stop at that
// point.
std::string read_media(const char *file) {
  pmf::GCharPtr path(g_build_filename(PMF_TYPEFIND_MEDIA_DIR, file, nullptr));
  gchar *contents = nullptr;
  gsize length = 0;
  GError *error = nullptr;
  if (!g_file_get_contents(path.get(), &contents, &length, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  pmf::GCharPtr held(contents);
  // The length is passed along because media data contains zero bytes, at which a plain C string
  // would end.
  return std::string(contents, length);
}

// Bytes no type finder takes for anything, the same on every run.
std::string random_bytes(size_t size) {
  // The fixed seed makes the bytes repeatable, so a run cannot by chance hit the signature of a
  // known type.
  GRand *rand = g_rand_new_with_seed(20120113);
  std::string data(size, '\0');
  for (char &byte : data)
    byte = static_cast<char>(g_rand_int_range(rand, 0, 256));
  g_rand_free(rand);
  return data;
}

// A source pad with the bytes of a stream: it serves them in pull mode (with their length in
// bytes) when |pull| is set, and the test pushes them otherwise.
class ByteFeed {
 public:
  explicit ByteFeed(std::string data) : data_(std::move(data)) {}

  // The pad keeps a bare pointer to this feed, so the feed has to outlive any use of the pad.
  // Without a getrange function the pad cannot be pulled from, which leaves the element with push
  // mode.
  PadRef make_pad(bool pull) {
    PadRef pad = pmf::test::make_pad("feed", PMF_PAD_SRC);
    pmf_pad_set_element_private(pad.get(), this);
    if (pull)
      pmf_pad_set_getrange_function(pad.get(), get_range);
    pmf_pad_set_query_function(pad.get(), query);
    return pad;
  }

  // Pushes a byte segment, the bytes in chunks of |chunk| and end of stream through |pad|;
  // the result of the first push that failed, else OK.
  PmfFlowReturn push_all(PmfPad *pad, guint chunk = kChunk) {
    // The segment starts at byte 0 and its stop of -1 leaves the end open.
    pmf_pad_push_event(pad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
    // The last chunk may be shorter: 10000 bytes in chunks of 4096 go out as 4096, 4096 and 1808.
    for (size_t offset = 0; offset < data_.size(); offset += chunk) {
      PmfFlowReturn ret = pmf_pad_push(pad, bytes(offset, chunk));
      if (ret != PMF_FLOW_OK)
        return ret;
    }
    // Sent only if every push succeeded. Its result is dropped, so an error that arises at the end
    // of the stream does not show in the return value and has to be read from the bus.
    pmf_pad_push_event(pad, pmf_event_new_eos());
    return PMF_FLOW_OK;
  }

  const std::string &data() const { return data_; }
  void set_position(gint64 position) { position_ = position; }

 private:
  static ByteFeed *of(PmfPad *pad) {
    return static_cast<ByteFeed *>(pmf_pad_get_element_private(pad));
  }

  // Cuts the size down to what is left. The offset must not lie beyond the end, or the unsigned
  // subtraction would wrap around; both callers check for that.
  PmfBuffer *bytes(size_t offset, size_t size) {
    size = std::min(size, data_.size() - offset);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(size));
    memcpy(PMF_BUFFER_DATA(buffer), data_.data() + offset, size);
    PMF_BUFFER_OFFSET(buffer) = offset;
    return buffer;
  }
  static PmfFlowReturn get_range(PmfPad *pad, guint64 offset, guint length,
                                 PmfBuffer **buffer) noexcept {
    ByteFeed *self = of(pad);
    // Reading at or past the end reports the end of the stream. A read that starts before it but
    // runs over returns a shorter buffer.
    if (offset >= self->data_.size())
      return PMF_FLOW_UNEXPECTED;
    *buffer = self->bytes(offset, length);
    return PMF_FLOW_OK;
  }
  // Answers in bytes only. The duration is the size of the data, while the position is whatever
  // the test has set, not how far the pushing has got.
  static gboolean query(PmfPad *pad, PmfQuery *query) noexcept {
    ByteFeed *self = of(pad);
    PmfFormat format;
    switch (PMF_QUERY_TYPE(query)) {
      case PMF_QUERY_DURATION:
        pmf_query_parse_duration(query, &format, nullptr);
        if (format != PMF_FORMAT_BYTES)
          return FALSE;
        pmf_query_set_duration(query, format, static_cast<gint64>(self->data_.size()));
        return TRUE;
      case PMF_QUERY_POSITION:
        pmf_query_parse_position(query, &format, nullptr);
        if (format != PMF_FORMAT_BYTES)
          return FALSE;
        pmf_query_set_position(query, format, self->position_);
        return TRUE;
      default:
        return FALSE;
    }
  }

  std::string data_;
  std::atomic<gint64> position_ = 0;
};

// What "have-type" told, each time it was emitted.
struct Announcement {
  guint probability;
  std::string caps;
};

// Places the element between a feed and a recorder and collects what it tells on the way:
// "have-type" signals in announcements_, errors on bus_. In pull mode the element works in a
// thread of its own, so results are waited for and the announcements are locked.
class TypeFindTest : public ::testing::Test {
 protected:
  // The bus, the signal handler and the output are in place before any state change, so nothing
  // the element says or sends early is missed.
  void SetUp() override {
    pmf_element_set_bus(typefind_.get(), bus_.get());
    g_signal_connect(typefind_.get(), "have-type", G_CALLBACK(on_have_type), this);
    output_ = recorder_.make_sink();
    link(static_pad(typefind_.get(), "src").get(), output_.get());
  }
  void TearDown() override {
    // Stopping comes first, since a running element could still use the feed, the recorder and
    // this object. The bus is taken away because bus_ is destroyed before typefind_.
    pmf_element_set_state(typefind_.get(), PMF_STATE_NULL);
    pmf_element_set_bus(typefind_.get(), nullptr);
  }

  // Links a feed of |data| to the element, serving it in pull mode when |pull| is set.
  void attach(std::string data, bool pull) {
    feed_ = std::make_unique<ByteFeed>(std::move(data));
    input_ = feed_->make_pad(pull);
    link(input_.get(), static_pad(typefind_.get(), "sink").get());
    // The feed's pad belongs to no element that would activate it during a state change, so the
    // test does it here.
    pmf_pad_set_active(input_.get(), TRUE);
  }
  PmfStateChangeReturn start() { return pmf_element_set_state(typefind_.get(), PMF_STATE_PAUSED); }
  // Waits for the data to arrive downstream whole: end of stream comes last.
  bool wait_for_end() {
    // Polls the recorder, because in pull mode the data comes from the element's thread after
    // start() has returned.
    return pmf::test::eventually([&] {
      std::vector<std::string> kinds = recorder_.kinds();
      return !kinds.empty() && kinds.back() == "eos";
    });
  }

  std::vector<Announcement> announcements() {
    std::lock_guard guard(lock_);
    return announcements_;
  }
  guint64 bytes_out() {
    guint64 bytes = 0;
    for (const Item &buffer : recorder_.buffers())
      bytes += buffer.size;
    return bytes;
  }
  // The text of the error posted, "" when none was.
  std::string error() {
    pmf::test::MessageRef message = pmf::test::pop_message(bus_.get(), PMF_MESSAGE_ERROR, 0);
    if (!message)
      return "";
    GError *gerror = nullptr;
    pmf_message_parse_error(message.get(), &gerror, nullptr);
    std::string text = gerror->message;
    EXPECT_TRUE(g_error_matches(gerror, PMF_STREAM_ERROR, PMF_STREAM_ERROR_TYPE_NOT_FOUND)) << text;
    g_error_free(gerror);
    return text;
  }

  ElementRef typefind_ = make_element(PMF_TYPE_TYPE_FIND_ELEMENT, "typefind");
  pmf::ObjectRef<PmfBus> bus_{pmf::kAdopt, pmf_bus_new()};
  StreamRecorder recorder_;
  PadRef output_;
  std::unique_ptr<ByteFeed> feed_;
  PadRef input_;

 private:
  // May run in the element's own thread, so the list is changed under the lock. The caps are
  // turned into text first, which keeps the locked part short.
  static void on_have_type(PmfElement *, guint probability, PmfCaps *caps, gpointer data) {
    auto *self = static_cast<TypeFindTest *>(data);
    pmf::GCharPtr text(pmf_caps_to_string(caps));
    std::lock_guard guard(self->lock_);
    self->announcements_.push_back({probability, text.get()});
  }

  std::mutex lock_;
  std::vector<Announcement> announcements_;
};

// Compares parsed caps instead of text, so the order of fields and the spelling of types make no
// difference. Text that does not parse counts as not equal.
bool same_caps(const std::string &actual, const gchar *expected) {
  pmf::CapsRef a(pmf::kAdopt, pmf_caps_from_string(actual.c_str()));
  pmf::CapsRef b(pmf::kAdopt, pmf_caps_from_string(expected));
  return a && b && pmf_caps_is_equal(a.get(), b.get());
}

// Each media file, in push mode and in pull mode.
class TypeFindMediaTest
    : public TypeFindTest,
      public ::testing::WithParamInterface<std::tuple<pmf::test::TypeFindMedia, bool>> {};

TEST_P(TypeFindMediaTest, AnnouncesTheCapsOnceAndPassesTheWholeFileWithThem) {
  const auto &[media, pull] = GetParam();
  std::string data = read_media(media.file);
  ASSERT_FALSE(data.empty());
  attach(data, pull);
  ASSERT_EQ(start(), PMF_STATE_CHANGE_SUCCESS);
  // In pull mode the element fetches the data itself once started, so there is nothing to push.
  if (!pull) {
    EXPECT_EQ(feed_->push_all(input_.get()), PMF_FLOW_OK);
  }

  // Must come before the checks below, which look at the complete output. If the end does not
  // come, the error from the bus explains why.
  ASSERT_TRUE(wait_for_end()) << error();
  std::vector<Announcement> told = announcements();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(same_caps(told[0].caps, media.caps)) << told[0].caps;
  EXPECT_GE(told[0].probability, media.min_probability);
  // The bytes read for type finding must be passed on too, each once, so the total equals the
  // file's size.
  EXPECT_EQ(bytes_out(), data.size());
  for (const Item &buffer : recorder_.buffers()) {
    // Every buffer must carry the caps as announced, including those that were held back before
    // the type was known.
    ASSERT_EQ(buffer.caps, told[0].caps);
  }
  EXPECT_EQ(recorder_.kinds().front(), "newsegment");

  PmfCaps *caps = nullptr;
  g_object_get(typefind_.get(), "caps", &caps, nullptr);
  // Reading the property gives the caller a reference, which is taken over here so that it is
  // dropped at the end.
  pmf::CapsRef held(pmf::kAdopt, caps);
  ASSERT_TRUE(caps);
  pmf::GCharPtr text(pmf_caps_to_string(caps));
  EXPECT_EQ(text.get(), told[0].caps);
}

INSTANTIATE_TEST_SUITE_P(Files, TypeFindMediaTest,
                         ::testing::Combine(::testing::ValuesIn(pmf::test::kTypeFindMedia),
                                            ::testing::Bool()),
                         [](const auto &param_info) {
                           // Test names allow no dots, so "audio.flac" becomes "audio_flac_push"
                           // or "audio_flac_pull".
                           std::string name = std::get<0>(param_info.param).file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name + (std::get<1>(param_info.param) ? "_pull" : "_push");
                         });

TEST_F(TypeFindTest, RandomBytesInPushModeGiveTheStreamError) {
  attach(random_bytes(512 * 1024), false);
  ASSERT_EQ(start(), PMF_STATE_CHANGE_SUCCESS);
  // With this much data the element gives up while bytes are still coming, so one of the pushes
  // returns the error.
  EXPECT_EQ(feed_->push_all(input_.get()), PMF_FLOW_ERROR);
  EXPECT_EQ(error(), "Could not determine type of stream.");
  EXPECT_TRUE(announcements().empty());
  // Not even the segment may go downstream, since it is held back together with the data.
  EXPECT_EQ(recorder_.size(), 0u);
}

TEST_F(TypeFindTest, AShortUnknownStreamGivesTheStreamErrorAtItsEnd) {
  // The 3000 bytes fit into a single chunk. That push still succeeds because more data could
  // follow, and the failure comes with the end of the stream, so push_all() returns OK.
  attach(random_bytes(3000), false);
  ASSERT_EQ(start(), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(feed_->push_all(input_.get()), PMF_FLOW_OK);
  EXPECT_EQ(error(), "Could not determine type of stream.");
  EXPECT_EQ(recorder_.size(), 0u);
}

TEST_F(TypeFindTest, RandomBytesInPullModeFailTheStateChange) {
  attach(random_bytes(512 * 1024), true);
  // In pull mode the type is sought during the state change itself, so the failure shows there and
  // nothing is pushed.
  EXPECT_EQ(start(), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(error(), "Could not determine type of stream.");
  EXPECT_TRUE(announcements().empty());
}

TEST_F(TypeFindTest, ForcedCapsAreAnnouncedWithoutTypeFinding) {
  pmf::CapsRef forced(pmf::kAdopt, pmf_caps_from_string("application/x-test"));
  g_object_set(typefind_.get(), "force-caps", forced.get(), nullptr);
  // Random bytes would fail any attempt at type finding, so success shows that none was made. The
  // feed could be pulled from as well, yet the pushed bytes come out just once, 10000 in all.
  attach(random_bytes(10000), true);
  ASSERT_EQ(start(), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(feed_->push_all(input_.get()), PMF_FLOW_OK);

  std::vector<Announcement> told = announcements();
  ASSERT_EQ(told.size(), 1u);
  // Forced caps are announced with the greatest probability, as there is no doubt about them.
  EXPECT_EQ(told[0].probability, guint{PMF_TYPE_FIND_MAXIMUM});
  EXPECT_EQ(told[0].caps, "application/x-test");
  EXPECT_EQ(bytes_out(), 10000u);
  EXPECT_EQ(recorder_.buffers().front().caps, "application/x-test");
}

TEST_F(TypeFindTest, MerelyPossibleTypesWaitForTheEndAndMustReachTheMinimum) {
  std::string text = read_media("plain.txt");
  // Plain text is rated no better than possible. The lowest minimum accepts that, while one step
  // above "possible" turns the same file into an unknown stream.
  for (guint minimum : {guint{PMF_TYPE_FIND_MINIMUM}, guint{PMF_TYPE_FIND_POSSIBLE} + 1}) {
    SCOPED_TRACE(minimum);
    g_object_set(typefind_.get(), "minimum", minimum, nullptr);
    attach(text, false);
    ASSERT_EQ(start(), PMF_STATE_CHANGE_SUCCESS);
    // Small chunks: a try at every doubling of the data held.
    EXPECT_EQ(feed_->push_all(input_.get(), 100), PMF_FLOW_OK);
    if (minimum == PMF_TYPE_FIND_MINIMUM) {
      ASSERT_EQ(announcements().size(), 1u);
      // Accepted at the end of the stream, and all the text held until then must still come out.
      EXPECT_EQ(announcements()[0].caps, "text/plain");
      EXPECT_EQ(bytes_out(), text.size());
    } else {
      EXPECT_EQ(error(), "Could not determine type of stream.");
    }
    // Stopping resets the element, and unlinking frees its sink pad, so that attach() can link a
    // new feed in the next round.
    pmf_element_set_state(typefind_.get(), PMF_STATE_NULL);
    pmf_pad_unlink(input_.get(), PMF_PAD_PEER(input_.get()));
  }
}

TEST_F(TypeFindTest, EventsHeldWhileTypeFindingGoOutFirst) {
  attach(read_media("audio.flac"), false);
  ASSERT_EQ(start(), PMF_STATE_CHANGE_SUCCESS);
  // Sent before the segment and any data, while the type is unknown. It has to be held and then go
  // out ahead of both, in the order of arrival.
  pmf_pad_push_event(input_.get(), pmf_event_new_tag(pmf_tag_list_new()));
  EXPECT_EQ(feed_->push_all(input_.get()), PMF_FLOW_OK);
  std::vector<std::string> kinds = recorder_.kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], "tag");
  EXPECT_EQ(kinds[1], "newsegment");
  // Looking for the prefix at position 0 tests that the text starts with "buffer", whatever
  // follows it.
  EXPECT_EQ(kinds[2].rfind("buffer", 0), 0u);
}

TEST_F(TypeFindTest, AnswersByteQueriesForWhatWentOut) {
  attach(read_media("audio.flac"), false);
  ASSERT_EQ(start(), PMF_STATE_CHANGE_SUCCESS);
  // The element's source pad is reached as the peer of the recorder's pad. The macro takes no
  // reference, so there is nothing to release.
  PmfPad *src = PMF_PAD_PEER(output_.get());
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 value = 0;
  ASSERT_TRUE(pmf_pad_query_duration(src, &format, &value));
  // The length is upstream's own answer: holding data back does not change how long the stream is.
  EXPECT_EQ(value, static_cast<gint64>(feed_->data().size()));

  // Upstream is at 1000 bytes while 1000 bytes are held for type finding.
  pmf_pad_push_event(input_.get(),
                     pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  PmfBuffer *start_of_stream = pmf_buffer_new_and_alloc(1000);
  memcpy(PMF_BUFFER_DATA(start_of_stream), feed_->data().data(), 1000);
  // The push succeeds although no type has been announced; the element keeps the bytes.
  ASSERT_EQ(pmf_pad_push(input_.get(), start_of_stream), PMF_FLOW_OK);
  feed_->set_position(1000);
  ASSERT_TRUE(pmf_pad_query_position(src, &format, &value));
  // Nothing has gone out yet, so the position downstream is 1000 - 1000 = 0 and not upstream's
  // 1000.
  EXPECT_EQ(value, 0);
}

TEST(TypeFindPipelineTest, AStreamOfNoKnownTypeFailsThePipeline) {
  Pipeline pipeline;
  PmfElement *src = pipeline.add(pmf::test::test_src_get_type(), "src");
  PmfElement *typefind = pipeline.add(PMF_TYPE_TYPE_FIND_ELEMENT, "typefind");
  PmfElement *sink = pipeline.add(pmf::test::test_sink_get_type(), "sink");
  // The source offers 200 buffers of 4096 bytes, 819200 bytes in all, in which no type is
  // recognised.
  g_object_set(src, "num-buffers", 200, "buffer-size", 4096, nullptr);
  ASSERT_TRUE(pmf_element_link_many(src, typefind, sink, nullptr));
  // The source can be pulled from, so type finding runs during the state change and its failure
  // becomes that of the whole pipeline.
  EXPECT_EQ(pipeline.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef message = pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_ERROR);
  EXPECT_EQ(describe(message.get()).rfind("error: Could not determine type of stream.", 0), 0u)
      << describe(message.get());
}

}  // namespace
}  // namespace pmf::elements::test
