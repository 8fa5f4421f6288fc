// "queue2": buffering messages, download buffering into a temporary file, rings, pull mode.

#include "plugins/elements/pmfqueue2.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/elements/queue_fixture.h"
#include "tests/support/pmf_test_threads.h"

namespace {

using namespace pmf;
using namespace pmf::test;

// A directory of its own for temporary files, removed with what is left in it.
class TempDir {
 public:
  TempDir() : path_(g_dir_make_tmp("queue2-test-XXXXXX", nullptr)) {}
  ~TempDir() {
    for (const std::string &name : names())
      g_unlink((std::string(path_.get()) + "/" + name).c_str());
    g_rmdir(path_.get());
  }
  const gchar *path() const { return path_.get(); }
  std::string name_template() const { return std::string(path_.get()) + "/dl-XXXXXX"; }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    GDir *dir = g_dir_open(path_.get(), 0, nullptr);
    if (!dir)
      return names;
    while (const gchar *name = g_dir_read_name(dir))
      names.emplace_back(name);
    g_dir_close(dir);
    return names;
  }

 private:
  GCharPtr path_;
};

std::string temp_location(PmfElement *queue) {
  GCharPtr location(get_property<gchar *>(queue, "temp-location"));
  return location ? location.get() : "";
}

TEST(Queue2Test, HasItsDetailsAndDefaults) {
  OwnedElement queue(PMF_TYPE_QUEUE2);
  expect_class_facts(queue.get(), {"Queue 2",
                                   "Simple data queue",
                                   {{"sink", PMF_PAD_ALWAYS}, {"src", PMF_PAD_ALWAYS}},
                                   100,
                                   2097152,
                                   2 * PMF_SECOND,
                                   true});
  EXPECT_TRUE(get_property<gboolean>(queue.get(), "temp-remove"));
  EXPECT_EQ(get_property<guint64>(queue.get(), "ring-buffer-max-size"), 0u);
  EXPECT_EQ(temp_location(queue.get()), "");
  GCharPtr name_template(get_property<gchar *>(queue.get(), "temp-template"));
  EXPECT_EQ(name_template, nullptr);

  EXPECT_TRUE(is_read_only(queue.get(), "temp-location"));
  // The queue's own properties and signals are there too.
  EXPECT_NE(g_object_class_find_property(G_OBJECT_GET_CLASS(queue.get()), "leaky"), nullptr);
  EXPECT_NE(g_signal_lookup("overrun", PMF_TYPE_QUEUE2), 0u);
}

// Buffering starts out on, ends at the high mark (reported as 100), starts again below the low
// mark and ends with the stream.
TEST(Queue2Test, PostsBufferingMessagesBetweenTheMarks) {
  QueueBetween q(PMF_TYPE_QUEUE2);
  g_object_set(q.queue.get(), "use-buffering", TRUE, "max-size-buffers", 10, "max-size-bytes", 0,
               "max-size-time", static_cast<guint64>(0), "low-percent", 20, "high-percent", 50,
               nullptr);
  q.start();
  q.hold_first();
  buffering_percents(q.queue);

  for (int n = 1; n <= 9; ++n) {
    ASSERT_EQ(q.source.push(10), PMF_FLOW_OK);
  }
  // 10% to 50% of the buffers, scaled to the high mark; then no more while above the low mark.
  EXPECT_EQ(buffering_percents(q.queue), (std::vector<gint>{20, 40, 60, 80, 100}));

  MiniObjectRef<PmfQuery> query(kAdopt, pmf_query_new_buffering(PMF_FORMAT_PERCENT));
  PadRef srcpad(kAdopt, pmf_element_get_static_pad(q.queue.get(), "src"));
  ASSERT_TRUE(pmf_pad_query(srcpad.get(), query.get()));
  gboolean busy = TRUE;
  gint percent = 0;
  pmf_query_parse_buffering_percent(query.get(), &busy, &percent);
  EXPECT_FALSE(busy);
  EXPECT_EQ(percent, 100);
  PmfBufferingMode mode = PMF_BUFFERING_LIVE;
  pmf_query_parse_buffering_stats(query.get(), &mode, nullptr, nullptr, nullptr);
  EXPECT_EQ(mode, PMF_BUFFERING_STREAM);

  // Drained below 20% the queue buffers again (one buffer left: 10%), down to 0%.
  q.sink.open();
  ASSERT_TRUE(q.sink.wait_buffers(10));
  ASSERT_TRUE(eventually([&] { return q.level_buffers() == 0; }));
  EXPECT_EQ(buffering_percents(q.queue), (std::vector<gint>{20, 0}));
  ASSERT_TRUE(q.source.send(pmf_event_new_eos()));
  ASSERT_TRUE(q.sink.wait_event("eos"));
  EXPECT_EQ(buffering_percents(q.queue), (std::vector<gint>{100}));
}

// Download buffering: the data goes through a new file made from the template, private to its
// owner, which is removed at the end unless asked to stay.
class Queue2DownloadTest : public testing::TestWithParam<bool> {};

TEST_P(Queue2DownloadTest, KeepsTheDataInAPrivateTemporaryFile) {
  const bool remove = GetParam();
  TempDir dir;
  std::string location;
  std::atomic<int> notified = 0;
  {
    QueueBetween q(PMF_TYPE_QUEUE2);
    g_signal_connect(q.queue.get(), "notify::temp-location",
                     G_CALLBACK(+[](GObject *, GParamSpec *, gpointer data) {
                       ++*static_cast<std::atomic<int> *>(data);
                     }),
                     &notified);
    g_object_set(q.queue.get(), "temp-template", dir.name_template().c_str(), "temp-remove", remove,
                 nullptr);
    q.start();
    location = temp_location(q.queue.get());
    EXPECT_EQ(notified, 1);
    ASSERT_TRUE(g_str_has_prefix(location.c_str(), (std::string(dir.path()) + "/dl-").c_str()))
        << location;
    EXPECT_EQ(location.size(), dir.name_template().size());

    std::mt19937 random(7);
    for (int n = 0; n < 60; ++n) {
      ASSERT_EQ(q.source.push(std::uniform_int_distribution<guint>(1, 5000)(random)), PMF_FLOW_OK);
    }
    ASSERT_TRUE(q.source.send(pmf_event_new_eos()));
    ASSERT_TRUE(q.sink.wait_event("eos"));
    const StreamStats stats = q.sink.stats();
    EXPECT_TRUE(stats.in_order);
    EXPECT_EQ(stats.bytes, q.source.offset());

    GStatBuf st;
    ASSERT_EQ(g_stat(location.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<guint64>(st.st_size), q.source.offset());
    gchar *contents = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(location.c_str(), &contents, &length, nullptr));
    GCharPtr owned(contents);
    ASSERT_EQ(length, q.source.offset());
    for (gsize i = 0; i < length; ++i) {
      ASSERT_EQ(static_cast<guint8>(contents[i]), static_cast<guint8>(i & 0xff)) << "byte " << i;
    }
  }
  EXPECT_EQ(g_file_test(location.c_str(), G_FILE_TEST_EXISTS), !remove);
  EXPECT_EQ(dir.names().size(), remove ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(RemoveOrKeep, Queue2DownloadTest, testing::Bool());

// A store that cannot be made fails the state change with a clear error, and leaves no file.
TEST(Queue2Test, AStoreThatCannotBeMadeFailsTheStateChange) {
  TempDir dir;
  struct Case {
    std::string name_template;
    guint64 ring_size;
    gint code;
  };
  const std::string base = dir.path();
  for (const Case &c : {Case{base + "/no-placeholder", 0, PMF_RESOURCE_ERROR_OPEN_READ_WRITE},
                        Case{base + "/missing/dl-XXXXXX", 0, PMF_RESOURCE_ERROR_OPEN_READ_WRITE},
                        Case{"", G_MAXUINT64, PMF_RESOURCE_ERROR_NO_SPACE_LEFT}}) {
    OwnedElement queue(PMF_TYPE_QUEUE2);
    g_object_set(queue.get(), "temp-template",
                 c.name_template.empty() ? nullptr : c.name_template.c_str(),
                 "ring-buffer-max-size", c.ring_size, nullptr);
    EXPECT_EQ(pmf_element_set_state(queue.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    MessageRef error = pop_message(queue.bus(), PMF_MESSAGE_ERROR, 0);
    ASSERT_TRUE(error) << c.name_template;
    GError *gerror = nullptr;
    pmf_message_parse_error(error.get(), &gerror, nullptr);
    EXPECT_TRUE(g_error_matches(gerror, PMF_RESOURCE_ERROR, c.code)) << gerror->message;
    if (!c.name_template.empty()) {
      EXPECT_NE(strstr(gerror->message, c.name_template.c_str()), nullptr) << gerror->message;
    }
    g_error_free(gerror);
    EXPECT_EQ(temp_location(queue.get()), "");
  }
  EXPECT_TRUE(dir.names().empty());
}

// A ring holds at most its size: a producer waits while it is full, and a buffer bigger than
// the ring goes through it in pieces.
TEST(Queue2Test, ARingHoldsNoMoreThanItsSize) {
  QueueBetween q(PMF_TYPE_QUEUE2);
  g_object_set(q.queue.get(), "ring-buffer-max-size", static_cast<guint64>(1000), nullptr);
  q.start();
  q.hold_first(300);
  ASSERT_EQ(q.source.push(600), PMF_FLOW_OK);
  EXPECT_EQ(get_property<guint>(q.queue.get(), "current-level-bytes"), 600u);

  std::atomic<pid_t> producer_tid = 0;
  std::thread producer([&] {
    producer_tid = current_thread_id();
    EXPECT_EQ(q.source.push(500), PMF_FLOW_OK);
    EXPECT_EQ(q.source.push(2500), PMF_FLOW_OK);
    EXPECT_TRUE(q.source.send(pmf_event_new_eos()));
  });
  ASSERT_TRUE(wait_until_blocked(producer_tid));
  EXPECT_EQ(q.overruns, 1);
  EXPECT_EQ(get_property<guint>(q.queue.get(), "current-level-bytes"), 600u);

  q.sink.open();
  producer.join();
  ASSERT_TRUE(q.sink.wait_event("eos"));
  const StreamStats stats = q.sink.stats();
  EXPECT_TRUE(stats.in_order);
  EXPECT_EQ(stats.bytes, 300u + 600u + 500u + 2500u);
  // The 2500 bytes came in ring-sized pieces.
  EXPECT_EQ(stats.offsets, (std::vector<guint64>{0, 300, 900, 1400, 2400, 3400}));
}

// Many queue2s at once in each way of keeping data, fed from threads of their own.
class Queue2LoadTest : public testing::TestWithParam<const char *> {};

TEST_P(Queue2LoadTest, CarriesEveryByteInOrderAcrossThreads) {
  const std::string store = GetParam();
  TempDir dir;
  std::vector<std::unique_ptr<QueueBetween>> queues;
  for (int i = 0; i < 3; ++i) {
    queues.push_back(std::make_unique<QueueBetween>(PMF_TYPE_QUEUE2));
    PmfElement *queue = queues.back()->queue.get();
    g_object_set(queue, "max-size-buffers", 3 + i, "use-buffering", TRUE, nullptr);
    if (g_str_has_prefix(store.c_str(), "file"))
      g_object_set(queue, "temp-template", dir.name_template().c_str(), nullptr);
    // Rings bigger than any buffer, so that none is cut in pieces.
    if (g_str_has_suffix(store.c_str(), "ring"))
      g_object_set(queue, "ring-buffer-max-size", static_cast<guint64>(20000 + 4000 * i), nullptr);
  }
  feed_queues_in_parallel(queues, 800, 8000);
  for (auto &q : queues) {
    const std::vector<gint> percents = buffering_percents(q->queue);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
  }
  queues.clear();
  EXPECT_TRUE(dir.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, Queue2LoadTest,
                         testing::Values("memory", "file", "file ring", "memory ring"));

// testsrc ! queue2 ! checksink, where the sink pulls byte ranges out of the downloaded file as
// they arrive, and learns the length in bytes once the download is complete.
TEST(Queue2Pipeline, ServesPullsFromTheDownload) {
  TempDir dir;
  {
    TestStreamChain chain(PMF_TYPE_QUEUE2, 200, 1000);
    PmfElement *queue = chain.element();
    g_object_set(queue, "temp-template", dir.name_template().c_str(), nullptr);
    g_object_set(chain.sink(), "pull", TRUE, "blocksize", 777, nullptr);
    const TestSinkStats stats = chain.run();
    EXPECT_TRUE(stats.in_order);
    EXPECT_EQ(stats.bytes, 200000u);
    EXPECT_EQ(dir.names().size(), 1u);

    PadRef srcpad(kAdopt, pmf_element_get_static_pad(queue, "src"));
    PmfFormat format = PMF_FORMAT_BYTES;
    gint64 duration = -1;
    ASSERT_TRUE(pmf_pad_query_duration(srcpad.get(), &format, &duration));
    EXPECT_EQ(duration, 200000);

    MiniObjectRef<PmfQuery> query(kAdopt, pmf_query_new_buffering(PMF_FORMAT_BYTES));
    ASSERT_TRUE(pmf_pad_query(srcpad.get(), query.get()));
    PmfBufferingMode mode = PMF_BUFFERING_STREAM;
    pmf_query_parse_buffering_stats(query.get(), &mode, nullptr, nullptr, nullptr);
    EXPECT_EQ(mode, PMF_BUFFERING_DOWNLOAD);
    gint64 start = -1;
    gint64 stop = -1;
    gint64 total = -1;
    pmf_query_parse_buffering_range(query.get(), &format, &start, &stop, &total);
    EXPECT_EQ(format, PMF_FORMAT_BYTES);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 200000);
    EXPECT_EQ(total, 200000);
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(Queue2Pipeline, RunsTheTestStreamThroughInPushMode) {
  TestStreamChain chain(PMF_TYPE_QUEUE2, 300, 333);
  const TestSinkStats stats = chain.run();
  EXPECT_TRUE(stats.in_order);
  EXPECT_EQ(stats.bytes, 300u * 333u);
}

}  // namespace
