// Reuse of released buffers and events: what comes back is as new, whatever the instance
// went through before, derived types are never handed out as their parent type, and
// instances released by a thread that ends are freed with it.

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// A buffer subtype of a plug-in, with a field of its own.
struct TaggedBuffer {
  PmfBuffer buffer;
  gint tag;
};

void tagged_buffer_init(GTypeInstance *instance, gpointer) {
  reinterpret_cast<TaggedBuffer *>(instance)->tag = 42;
}

GType tagged_buffer_get_type() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {sizeof(PmfBufferClass),
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            sizeof(TaggedBuffer),
                            0,
                            tagged_buffer_init,
                            nullptr};
    g_once_init_leave(&type, g_type_register_static(PMF_TYPE_BUFFER, "PmfTestTaggedBuffer", &info,
                                                    static_cast<GTypeFlags>(0)));
  }
  return type;
}

// Drops a buffer that carries every kind of state a buffer can have.
void drop_used_buffer() {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(188);
  std::memset(PMF_BUFFER_DATA(buffer), 0x47, 188);
  PMF_BUFFER_TIMESTAMP(buffer) = 5 * PMF_SECOND;
  PMF_BUFFER_DURATION(buffer) = PMF_SECOND;
  PMF_BUFFER_OFFSET(buffer) = 1880;
  PMF_BUFFER_OFFSET_END(buffer) = 2068;
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT | PMF_BUFFER_FLAG_READONLY);
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_new_simple("video/mpegts", nullptr, nullptr));
  pmf_buffer_set_caps(buffer, caps.get());
  pmf_buffer_set_qdata(buffer, g_quark_from_static_string("pool-test"),
                       pmf_structure_new_empty("pool-test"));
  PmfBuffer *sub = pmf_buffer_create_sub(buffer, 4, 100);
  pmf_buffer_unref(buffer);
  pmf_buffer_unref(sub);
}

void expect_new_buffer(PmfBuffer *buffer) {
  EXPECT_EQ(G_TYPE_FROM_INSTANCE(buffer), PMF_TYPE_BUFFER);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer), 1);
  EXPECT_EQ(PMF_BUFFER_FLAGS(buffer), 0u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(PMF_BUFFER_DURATION(buffer), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), PMF_BUFFER_OFFSET_NONE);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffer), PMF_BUFFER_OFFSET_NONE);
  EXPECT_EQ(PMF_BUFFER_CAPS(buffer), nullptr);
  EXPECT_EQ(buffer->parent, nullptr);
  EXPECT_EQ(buffer->free_func, nullptr);
  EXPECT_EQ(pmf_buffer_get_qdata(buffer, g_quark_from_static_string("pool-test")), nullptr);
}

TEST(MiniObjectPoolTest, BuffersMadeAfterOthersWereDroppedAreAsNew) {
  for (int round = 0; round < 3; round++)
    drop_used_buffer();
  BufferRef empty(pmf::kAdopt, pmf_buffer_new());
  expect_new_buffer(empty.get());
  EXPECT_EQ(PMF_BUFFER_DATA(empty.get()), nullptr);
  EXPECT_EQ(PMF_BUFFER_SIZE(empty.get()), 0u);

  drop_used_buffer();
  BufferRef allocated(pmf::kAdopt, pmf_buffer_new_and_alloc(16));
  expect_new_buffer(allocated.get());
  EXPECT_EQ(PMF_BUFFER_SIZE(allocated.get()), 16u);
  EXPECT_EQ(PMF_BUFFER_DATA(allocated.get()), allocated.get()->malloc_data);
}

TEST(MiniObjectPoolTest, EventsMadeAfterOthersWereDroppedAreAsNew) {
  pmf_event_unref(
      pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, pmf_structure_new_empty("pool-test")));
  PmfEvent *eos = pmf_event_new_eos();
  EXPECT_EQ(PMF_EVENT_TYPE(eos), PMF_EVENT_EOS);
  EXPECT_EQ(pmf_event_get_structure(eos), nullptr);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(eos), 1);
  pmf_event_unref(eos);
}

TEST(MiniObjectPoolTest, DerivedBuffersAreNeverHandedOutAsPlainBuffers) {
  for (int round = 0; round < 3; round++) {
    auto *tagged = reinterpret_cast<TaggedBuffer *>(pmf_mini_object_new(tagged_buffer_get_type()));
    EXPECT_EQ(tagged->tag, 42);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(&tagged->buffer), PMF_CLOCK_TIME_NONE);
    pmf_buffer_unref(&tagged->buffer);
    BufferRef plain(pmf::kAdopt, pmf_buffer_new());
    expect_new_buffer(plain.get());
  }
}

TEST(MiniObjectPoolTest, BuffersCrossThreadsAndThreadsThatEndFreeWhatTheyKept) {
  // Made here and dropped there, made there and dropped here, and more dropped on a thread
  // than it keeps: the leak checker of the sanitizer build sees whatever is not freed.
  std::vector<PmfBuffer *> made_here;
  for (int i = 0; i < 200; i++)
    made_here.push_back(pmf_buffer_new_and_alloc(188));
  std::vector<PmfBuffer *> made_there;
  std::thread worker([&] {
    for (PmfBuffer *buffer : made_here)
      pmf_buffer_unref(buffer);
    for (int i = 0; i < 200; i++)
      made_there.push_back(pmf_buffer_new_and_alloc(188));
    for (int i = 0; i < 10; i++)
      pmf_buffer_unref(pmf_buffer_new());
  });
  worker.join();
  for (PmfBuffer *buffer : made_there) {
    expect_new_buffer(buffer);
    pmf_buffer_unref(buffer);
  }
}

}  // namespace
