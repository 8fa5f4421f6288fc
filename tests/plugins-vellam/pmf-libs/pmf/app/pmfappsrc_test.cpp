// The application's source: fed from the application's signal handlers as a plain stream, a
// seekable stream and a random-access byte source, its flow results around the streaming
// thread's life, and "appsrc://".

#include <pmf/app/pmfappsrc.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using pmf::MiniObjectRef;
using pmf::ObjectRef;

// The application's side: a block of memory fed in slices from the source's signals.
struct Feeder {
  std::vector<guint8> data;
  // The next byte to feed, moved on by each push and set by "seek-data"; guarded by `mutex`, as is
  // `seeks`.
  guint64 offset = 0;
  guint slice = 4096;          // 0: the length "need-data" asks for
  bool stamp_offsets = false;  // set the buffers' byte offsets
  std::mutex mutex;
  std::vector<guint64> seeks;  // "seek-data" offsets
  std::atomic<int> need_data{0};
  std::atomic<int> enough_data{0};

  // The bytes form a pattern that shows up misplaced data. `i * 7` alone repeats every 256 bytes;
  // `i / 251` shifts it, so byte 0 is 0 while byte 256 is 1792 + 1, which is 1 as a byte.
  explicit Feeder(size_t size) : data(size) {
    for (size_t i = 0; i < size; ++i)
      data[i] = static_cast<guint8>(i * 7 + i / 251);
  }

  void connect(PmfElement *src) {
    g_signal_connect(src, "need-data", G_CALLBACK(on_need_data), this);
    g_signal_connect(src, "enough-data", G_CALLBACK(on_enough_data), this);
    g_signal_connect(src, "seek-data", G_CALLBACK(on_seek_data), this);
  }

  // Answers each request with one buffer, or with the end of the stream once the data has run out.
  // It uses the action signals, not the functions, so these tests cover that route too.
  static void on_need_data(PmfElement *src, guint length, gpointer user) noexcept {
    auto *self = static_cast<Feeder *>(user);
    ++self->need_data;
    guint64 offset;
    {
      // The lock covers only the reading of the offset. Held across the emissions below, it would
      // deadlock if one of them led to `on_seek_data`, which takes the same non-recursive mutex.
      std::lock_guard<std::mutex> guard(self->mutex);
      offset = self->offset;
    }
    if (offset >= self->data.size()) {
      PmfFlowReturn ret;
      g_signal_emit_by_name(src, "end-of-stream", &ret);
      return;
    }
    guint size = self->slice ? self->slice : length;
    // Cuts the last slice to what is left: with 10000 bytes and slices of 4096, the third starts
    // at 8192 and gets 1808. The check above ensures that at least one byte remains.
    size = static_cast<guint>(MIN(guint64(size), self->data.size() - offset));
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    memcpy(PMF_BUFFER_DATA(buffer), self->data.data() + offset, size);
    if (self->stamp_offsets) {
      PMF_BUFFER_OFFSET(buffer) = offset;
      PMF_BUFFER_OFFSET_END(buffer) = offset + size;
    }
    PmfFlowReturn ret = PMF_FLOW_ERROR;
    g_signal_emit_by_name(src, "push-buffer", buffer, &ret);
    // The "push-buffer" signal leaves the caller's reference alone, so it is dropped here. The
    // function `pmf_app_src_push_buffer` takes the reference over, which is why the tests that
    // call it never unref.
    pmf_buffer_unref(buffer);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->offset = offset + size;
  }
  static void on_enough_data(PmfElement *, gpointer user) noexcept {
    ++static_cast<Feeder *>(user)->enough_data;
  }
  static gboolean on_seek_data(PmfElement *, guint64 offset, gpointer user) noexcept {
    auto *self = static_cast<Feeder *>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->seeks.push_back(offset);
    self->offset = offset;
    // TRUE tells the source that the application has moved, and that the next data will start at
    // `offset`.
    return TRUE;
  }
};

// The bytes of |buffers| one after the other.
std::vector<guint8> joined(const std::vector<MiniObjectRef<PmfBuffer>> &buffers) {
  std::vector<guint8> out;
  for (const auto &b : buffers)
    out.insert(out.end(), PMF_BUFFER_DATA(b.get()),
               PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
  return out;
}

std::vector<guint> sizes(const std::vector<MiniObjectRef<PmfBuffer>> &buffers) {
  std::vector<guint> out;
  for (const auto &b : buffers)
    out.push_back(PMF_BUFFER_SIZE(b.get()));
  return out;
}

TEST(AppSrc, StreamFedFromNeedDataEndsWhenTheApplicationSaysSo) {
  pmf::test::CapturePipeline run("appsrc name=src caps=\"application/x-test, n=(int)1\"");
  Feeder feeder(10000);
  feeder.connect(run.element("src"));
  EXPECT_EQ(run.play_to_end(), "");
  const auto buffers = run.buffers();
  EXPECT_EQ(sizes(buffers), (std::vector<guint>{4096, 4096, 1808}));
  EXPECT_EQ(joined(buffers), feeder.data);
  for (const auto &b : buffers) {
    // The feeder sets no caps on its buffers; the source puts those of its "caps" property on
    // them.
    ASSERT_NE(PMF_BUFFER_CAPS(b.get()), nullptr);
    EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(b.get()), 0)),
                 "application/x-test");
  }
  // One more "need-data" told the application the data was gone.
  EXPECT_EQ(feeder.need_data.load(), 4);
}

TEST(AppSrc, EmptyStreamEndsAtTheFirstNeedData) {
  pmf::test::CapturePipeline run("appsrc name=src");
  Feeder feeder(0);
  feeder.connect(run.element("src"));
  EXPECT_EQ(run.play_to_end(), "");
  EXPECT_TRUE(run.buffers().empty());
  EXPECT_EQ(feeder.need_data.load(), 1);
}

TEST(AppSrc, FlowResultsFollowTheStreamingThreadsLife) {
  ObjectRef<PmfElement> src(pmf::kAdopt, pmf_element_factory_make("appsrc", nullptr));
  ASSERT_TRUE(src);
  // A new element comes with a floating reference, and `kAdopt` adds none. Sinking it turns it
  // into the real reference that `src` gives back at the end.
  pmf_object_ref_sink(src.get());
  // Not started: nothing to hand the buffer to.
  EXPECT_EQ(pmf_app_src_push_buffer(PMF_APP_SRC(src.get()), pmf_buffer_new_and_alloc(4)),
            PMF_FLOW_WRONG_STATE);
  EXPECT_EQ(pmf_app_src_end_of_stream(PMF_APP_SRC(src.get())), PMF_FLOW_WRONG_STATE);
}

TEST(AppSrc, QueuedBeyondMaxBytesEmitsEnoughDataAndEndOfStreamRefusesMore) {
  pmf::test::CapturePipeline run("appsrc name=src max-bytes=100");
  PmfElement *src = run.element("src");
  // Used for its counter alone: "need-data" stays unconnected, so the only data is what the test
  // pushes itself.
  Feeder feeder(0);
  g_signal_connect(src, "enough-data", G_CALLBACK(Feeder::on_enough_data), &feeder);
  ASSERT_EQ(pmf_element_set_state(run.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  // The sink holds the first buffer to preroll, so the queue fills.
  for (int i = 0; i < 5; ++i) {
    // Passing "max-bytes" does not make the push fail or wait here. With one buffer of 60 bytes at
    // the sink, the second one left in the queue brings it to 120, over the limit of 100.
    EXPECT_EQ(pmf_app_src_push_buffer(PMF_APP_SRC(src), pmf_buffer_new_and_alloc(60)), PMF_FLOW_OK);
  }
  // How often the signal comes depends on when the streaming thread takes the first buffer, hence
  // a lower bound.
  EXPECT_GE(feeder.enough_data.load(), 1);
  EXPECT_EQ(pmf_app_src_end_of_stream(PMF_APP_SRC(src)), PMF_FLOW_OK);
  EXPECT_EQ(pmf_app_src_push_buffer(PMF_APP_SRC(src), pmf_buffer_new_and_alloc(60)),
            PMF_FLOW_UNEXPECTED);
  EXPECT_EQ(run.play_to_end(), "");
  // The sixth buffer, refused after the end of the stream, must not appear.
  EXPECT_EQ(sizes(run.buffers()), (std::vector<guint>{60, 60, 60, 60, 60}));
}

TEST(AppSrc, SeekableStreamMovesTheApplicationThroughSeekData) {
  pmf::test::CapturePipeline run("appsrc name=src stream-type=seekable size=10000");
  PmfElement *src = run.element("src");
  Feeder feeder(10000);
  feeder.slice = 1000;
  feeder.connect(src);
  ASSERT_TRUE(run.preroll());
  ASSERT_TRUE(pmf_element_seek_simple(run.pipeline(), PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, 7000));
  EXPECT_EQ(run.play_to_end(), "");
  {
    std::lock_guard<std::mutex> guard(feeder.mutex);
    ASSERT_FALSE(feeder.seeks.empty());
    // Only the last seek is checked, as the source may also ask for a position when it starts.
    EXPECT_EQ(feeder.seeks.back(), 7000u);
  }
  // After the seek the data comes from 7000 on, to the end.
  const auto buffers = run.buffers();
  ASSERT_GE(buffers.size(), 3u);
  // From 7000 to 10000 in slices of 1000 makes three buffers. Whatever was captured before the
  // seek comes ahead of them and is left out.
  std::vector<MiniObjectRef<PmfBuffer>> tail(buffers.end() - 3, buffers.end());
  EXPECT_EQ(joined(tail), std::vector<guint8>(feeder.data.begin() + 7000, feeder.data.end()));
}

TEST(AppSrc, RandomAccessIsPulledAtAnyOffset) {
  ObjectRef<PmfElement> src(pmf::kAdopt, pmf_element_factory_make("appsrc", nullptr));
  ASSERT_TRUE(src);
  pmf_object_ref_sink(src.get());
  // The property is 64 bits wide and read from variable arguments, where a plain `int` would not
  // be widened to fit.
  g_object_set(src.get(), "size", G_GINT64_CONSTANT(10000), nullptr);
  pmf_util_set_object_arg(G_OBJECT(src.get()), "stream-type", "random-access");
  Feeder feeder(10000);
  // Each request is answered with exactly the length it asks for, since a pulled read expects its
  // own size and not a fixed slice.
  feeder.slice = 0;
  feeder.stamp_offsets = true;
  feeder.connect(src.get());
  // Stops the element even when an ASSERT returns early. Declared after `src` and `feeder`, it is
  // destroyed before them, so the element is in NULL before its last reference goes and before the
  // handlers' data disappears.
  struct BackToNull {
    PmfElement *element;
    ~BackToNull() { pmf_element_set_state(element, PMF_STATE_NULL); }
  } back_to_null{src.get()};
  ASSERT_EQ(pmf_element_set_state(src.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  ObjectRef<PmfPad> pad(pmf::kAdopt, pmf_element_get_static_pad(src.get(), "src"));
  ASSERT_TRUE(pmf_pad_activate_pull(pad.get(), TRUE));

  struct Read {
    guint64 offset;
    guint size;
    guint expected;
  };
  // The second read starts where the first ended. The third jumps ahead and asks for bytes up to
  // 12096, so it is cut at 10000 and yields 2000; the fourth jumps back.
  const Read reads[] = {{0, 100, 100}, {100, 50, 50}, {8000, 4096, 2000}, {10, 10, 10}};
  for (const Read &r : reads) {
    PmfBuffer *buffer = nullptr;
    ASSERT_EQ(pmf_pad_get_range(pad.get(), r.offset, r.size, &buffer), PMF_FLOW_OK) << r.offset;
    // Takes the reference before the next ASSERT, which could otherwise return and leak the
    // buffer.
    MiniObjectRef<PmfBuffer> owned(pmf::kAdopt, buffer);
    ASSERT_EQ(PMF_BUFFER_SIZE(buffer), r.expected) << r.offset;
    EXPECT_EQ(0, memcmp(PMF_BUFFER_DATA(buffer), feeder.data.data() + r.offset, r.expected));
  }
  {
    std::lock_guard<std::mutex> guard(feeder.mutex);
    // Reads that follow on from the last one need no seek.
    EXPECT_EQ(feeder.seeks, (std::vector<guint64>{8000, 10}));
  }
  PmfBuffer *buffer = nullptr;
  // A read that runs past the end is shortened, but one that starts at the end has nothing to give
  // and reports the end of the stream.
  EXPECT_EQ(pmf_pad_get_range(pad.get(), 10000, 10, &buffer), PMF_FLOW_UNEXPECTED);
  EXPECT_TRUE(pmf_pad_activate_pull(pad.get(), FALSE));
}

TEST(AppSrc, AppsrcUriMakesAnApplicationSource) {
  ObjectRef<PmfElement> src(pmf::kAdopt,
                            pmf_element_make_from_uri(PMF_URI_SRC, "appsrc://", "source"));
  ASSERT_TRUE(src);
  pmf_object_ref_sink(src.get());
  EXPECT_TRUE(PMF_IS_APP_SRC(src.get()));
  EXPECT_STREQ(pmf_uri_handler_get_uri(PMF_URI_HANDLER(src.get())), "appsrc");
  EXPECT_FALSE(pmf_uri_handler_set_uri(PMF_URI_HANDLER(src.get()), "file:///tmp/x"));
}

}  // namespace
