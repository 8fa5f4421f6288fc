// Buffers: memory ownership and revival, sub-buffers, copies and writability, metadata copies
// and caps (also given from a reserve of counted references), spans and joins, and bad
// arguments.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfcapsreserve_private.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// A buffer holding |text| (without its terminating zero) in memory of its own.
PmfBuffer *text_buffer(const char *text) {
  // The length comes from strlen, so a zero byte inside the text would end it early. Binary text
  // such as "\x01\xab" gives a buffer of 2 bytes. The caller gets the single reference.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(std::strlen(text));
  std::memcpy(PMF_BUFFER_DATA(buffer), text, PMF_BUFFER_SIZE(buffer));
  return buffer;
}

// The size has to be passed along with the pointer because the data has no terminating zero;
// reading it as a C string would run past its end.
std::string text_of(PmfBuffer *buffer) {
  return std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                     PMF_BUFFER_SIZE(buffer));
}

// Foreign memory whose release is counted.
int foreign_frees = 0;
// Frees with g_free because foreign_buffer gets its memory from g_memdup2. The counter lets a test
// tell the moment of release, which the buffer itself cannot show once it is gone.
void free_foreign(gpointer memory) {
  ++foreign_frees;
  g_free(memory);
}

// Fills in by hand the fields that an allocating constructor would set. malloc_data is the block
// to release and free_func the way to release it, while data and size describe the bytes to read.
// The caller owns the one reference.
PmfBuffer *foreign_buffer(const char *text) {
  PmfBuffer *buffer = pmf_buffer_new();
  guint size = std::strlen(text);
  // Copies exactly size bytes, so the terminating zero is left out here too.
  buffer->malloc_data = static_cast<guint8 *>(g_memdup2(text, size));
  buffer->free_func = free_foreign;
  buffer->data = buffer->malloc_data;
  buffer->size = size;
  return buffer;
}

// The accessor macros can be assigned to, so they write straight into the buffer's fields. The
// tests pass four different values so that a mixed-up field shows.
void set_times(PmfBuffer *buffer, PmfClockTime timestamp, PmfClockTime duration, guint64 offset,
               guint64 offset_end) {
  PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
  PMF_BUFFER_DURATION(buffer) = duration;
  PMF_BUFFER_OFFSET(buffer) = offset;
  PMF_BUFFER_OFFSET_END(buffer) = offset_end;
}

// foreign_frees is shared by every test in this program, so it is reset before each one; that lets
// the tests expect absolute counts such as 1 or 2.
class BufferTest : public ::testing::Test {
 protected:
  void SetUp() override { foreign_frees = 0; }
};

// Covers three ways to make a buffer: without memory, with allocated memory, and with the
// allocation that may fail.
TEST_F(BufferTest, NewBuffersHaveNoTimesAndOwnTheirMemory) {
  BufferRef empty(pmf::kAdopt, pmf_buffer_new());
  EXPECT_EQ(PMF_BUFFER_DATA(empty.get()), nullptr);
  EXPECT_EQ(PMF_BUFFER_SIZE(empty.get()), 0u);
  EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(empty.get()));
  EXPECT_FALSE(PMF_BUFFER_DURATION_IS_VALID(empty.get()));
  EXPECT_FALSE(PMF_BUFFER_OFFSET_IS_VALID(empty.get()));
  EXPECT_FALSE(PMF_BUFFER_OFFSET_END_IS_VALID(empty.get()));
  EXPECT_EQ(PMF_BUFFER_CAPS(empty.get()), nullptr);
  EXPECT_EQ(PMF_BUFFER_FLAGS(empty.get()), 0u);

  BufferRef allocated(pmf::kAdopt, pmf_buffer_new_and_alloc(100));
  EXPECT_EQ(PMF_BUFFER_SIZE(allocated.get()), 100u);
  EXPECT_EQ(PMF_BUFFER_DATA(allocated.get()), PMF_BUFFER_MALLOCDATA(allocated.get()));
  std::memset(PMF_BUFFER_DATA(allocated.get()), 0xAB, 100);  // the sanitizer checks the size

  BufferRef tried(pmf::kAdopt, pmf_buffer_try_new_and_alloc(7));
  // The trying variant can give null, so the test must stop here before the lines below read
  // through the pointer.
  ASSERT_TRUE(tried);
  EXPECT_EQ(PMF_BUFFER_SIZE(tried.get()), 7u);
  EXPECT_TRUE(pmf_buffer_is_writable(tried.get()));
}

// Pins the numbers themselves and not just the names: bit 0 for READONLY, then bits 4 to 9 from
// PREROLL (16) to MEDIA1 (512). Renumbering a flag fails here even when all the code using its
// name still compiles.
TEST_F(BufferTest, FlagValues) {
  EXPECT_EQ(PMF_BUFFER_FLAG_READONLY, 1);
  EXPECT_EQ(PMF_BUFFER_FLAG_PREROLL, 16);
  EXPECT_EQ(PMF_BUFFER_FLAG_DISCONT, 32);
  EXPECT_EQ(PMF_BUFFER_FLAG_IN_CAPS, 64);
  EXPECT_EQ(PMF_BUFFER_FLAG_GAP, 128);
  EXPECT_EQ(PMF_BUFFER_FLAG_DELTA_UNIT, 256);
  EXPECT_EQ(PMF_BUFFER_FLAG_MEDIA1, 512);
}

TEST_F(BufferTest, ForeignMemoryIsReleasedWithItsFreeFunction) {
  PmfBuffer *buffer = foreign_buffer("sdk");
  // The count goes from 1 to 2 and back to 1, so the memory must still be there. The unref after
  // the check brings it to 0, and that one calls the free function.
  pmf_buffer_ref(buffer);
  pmf_buffer_unref(buffer);
  EXPECT_EQ(foreign_frees, 0);
  pmf_buffer_unref(buffer);
  EXPECT_EQ(foreign_frees, 1);
}

// A pool of buffers of one size: a buffer released by its last user comes back to the pool
// with its memory instead of being freed.
struct PoolBuffer {
  // Must stay the first member: the casts between PoolBuffer, PmfBuffer and PmfMiniObject rely on
  // all of them starting at the same address.
  PmfBuffer buffer;
  std::vector<PoolBuffer *> *pool;  // NULL: the pool is gone, finalize normally
};
// Adds no fields of its own, but GType needs the size of the class structure, and it has to begin
// with the parent's class.
struct PoolBufferClass {
  PmfBufferClass buffer_class;
};
// Filled in by the class initialiser and read by pool_buffer_finalize to pass on to the parent, so
// it is set before any instance can be finalized.
PmfMiniObjectClass *pool_buffer_parent_class = nullptr;

// Runs when the last reference is dropped. Taking a new reference here revives the object, and the
// caller of unref then leaves it alone; the entry in the pool stands for that reference. With no
// pool, the parent's finalize releases the memory as for a plain buffer.
void pool_buffer_finalize(PmfMiniObject *obj) noexcept {
  auto *self = reinterpret_cast<PoolBuffer *>(obj);
  if (self->pool) {
    pmf_mini_object_ref(obj);
    self->pool->push_back(self);
    return;
  }
  pool_buffer_parent_class->finalize(obj);
}

GType pool_buffer_get_type() {
  // A static local is initialised once, even with several threads, so the type name is registered
  // a single time however often this function is called.
  static GType type = [] {
    // The fields are positional: the lambda is the class initialiser, and the size of PoolBuffer
    // makes room for the extra pointer. There is no instance initialiser, so the tests set pool
    // themselves right after creating an instance.
    const GTypeInfo info = {
        sizeof(PoolBufferClass),
        nullptr,
        nullptr,
        [](gpointer g_class, gpointer) {
          // The parent class must be saved before the buffer can be finalized, as overriding
          // finalize hides the inherited one from this class.
          pool_buffer_parent_class =
              static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(g_class));
          static_cast<PmfMiniObjectClass *>(g_class)->finalize = pool_buffer_finalize;
        },
        nullptr,
        nullptr,
        sizeof(PoolBuffer),
        0,
        nullptr,
        nullptr};
    return g_type_register_static(PMF_TYPE_BUFFER, "TestPoolBuffer", &info, GTypeFlags(0));
  }();
  return type;
}

// Walks a buffer through several releases and revivals, then takes the pool away and checks that
// the next release is a real one.
TEST_F(BufferTest, RevivedSubtypeIsReusedNotFreed) {
  std::vector<PoolBuffer *> pool;
  auto *pooled = reinterpret_cast<PoolBuffer *>(pmf_mini_object_new(pool_buffer_get_type()));
  // Must be set before the first unref, since the finalizer looks at this pointer to choose
  // between reviving and freeing.
  pooled->pool = &pool;
  PmfBuffer *buffer = &pooled->buffer;
  EXPECT_TRUE(PMF_IS_BUFFER(buffer));
  buffer->malloc_data = static_cast<guint8 *>(g_memdup2("frame", 5));
  buffer->free_func = free_foreign;
  buffer->data = buffer->malloc_data;
  buffer->size = 5;
  // Remembered so that each round can check that the very same block came back, not an equal copy.
  guint8 *memory = buffer->data;

  // In each round the count falls to 0, the finalizer raises it to 1 and pushes the buffer into
  // the pool. Three rounds show that a revived buffer can be finalized and revived again.
  for (int round = 0; round < 3; ++round) {
    pmf_buffer_unref(buffer);  // the consumer is done with it
    ASSERT_EQ(pool.size(), 1u);
    ASSERT_EQ(&pool.back()->buffer, buffer);
    // The vector holds plain pointers, so clearing it drops no reference. The one taken by the
    // finalizer passes back to this test, which releases it in the next round.
    pool.clear();
    EXPECT_EQ(foreign_frees, 0);
    EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer), 1);
    EXPECT_EQ(buffer->data, memory);
    EXPECT_EQ(text_of(buffer), "frame");
  }

  pooled->pool = nullptr;  // shutting the pool down frees its buffers
  // With pool null the finalizer goes on to the parent, which calls free_foreign, and the count
  // reaches 1 for the first time.
  pmf_buffer_unref(buffer);
  EXPECT_EQ(foreign_frees, 1);
}

// Cuts overlapping pieces from one foreign block. The free counter shows that the block outlives
// the test's own reference to the parent and goes with the last piece.
TEST_F(BufferTest, SubBufferKeepsItsParentAlive) {
  PmfBuffer *parent = foreign_buffer("0123456789");
  set_times(parent, 1000, 500, 10, 20);
  PMF_BUFFER_FLAG_SET(parent, PMF_BUFFER_FLAG_DISCONT);

  PmfBuffer *sub = pmf_buffer_create_sub(parent, 2, 5);
  // Offsets of a nested piece count from the piece it is cut from: byte 1 of "23456" is byte 3 of
  // the parent, so 3 bytes give "345".
  PmfBuffer *nested = pmf_buffer_create_sub(sub, 1, 3);
  PmfBuffer *head = pmf_buffer_create_sub(parent, 0, 4);
  PmfBuffer *whole = pmf_buffer_create_sub(parent, 0, 10);
  // From here on just the pieces keep the parent alive, and |parent| must not be used any more.
  pmf_buffer_unref(parent);
  EXPECT_EQ(foreign_frees, 0);

  EXPECT_EQ(text_of(sub), "23456");
  EXPECT_EQ(text_of(nested), "345");
  EXPECT_EQ(text_of(head), "0123");
  EXPECT_EQ(text_of(whole), "0123456789");
  // A piece from the middle carries no times; one from the start has the timestamp; the whole
  // has everything.
  EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(sub));
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(sub));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(head), 1000u);
  // The first 4 of 10 bytes begin when the parent begins, so the timestamp holds, but the parent's
  // duration of 500 would be too long for them.
  EXPECT_FALSE(PMF_BUFFER_DURATION_IS_VALID(head));
  EXPECT_EQ(PMF_BUFFER_DURATION(whole), 500u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(whole), 20u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(whole));
  // Shared memory is never writable in place.
  EXPECT_FALSE(pmf_buffer_is_writable(sub));
  // The times, flags and caps are fields of the piece itself, so a sole holder may change them
  // even though the bytes are shared.
  EXPECT_TRUE(pmf_buffer_is_metadata_writable(sub));

  pmf_buffer_unref(sub);
  pmf_buffer_unref(head);
  pmf_buffer_unref(whole);
  EXPECT_EQ(foreign_frees, 0);  // |nested| still holds the first parent
  pmf_buffer_unref(nested);
  EXPECT_EQ(foreign_frees, 1);
}

// make_writable takes over the caller's reference and gives one back, either to the same buffer or
// to a copy. The test covers a sole owner, a shared buffer and a sub-buffer in turn.
TEST_F(BufferTest, MakeWritableCopiesOnlyWhenShared) {
  PmfBuffer *buffer = text_buffer("abc");
  set_times(buffer, 1, 2, 3, 4);
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  // One reference and memory of its own: nothing to copy, so the same pointer comes back.
  EXPECT_EQ(pmf_buffer_make_writable(buffer), buffer);

  // Adds a second reference, which forces the copy below. |other| keeps the original alive after
  // make_writable has given up the reference passed in.
  BufferRef other(pmf::kNewRef, buffer);
  PmfBuffer *copy = pmf_buffer_make_writable(buffer);
  ASSERT_NE(copy, buffer);
  EXPECT_NE(PMF_BUFFER_DATA(copy), PMF_BUFFER_DATA(buffer));
  EXPECT_EQ(text_of(copy), "abc");
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(copy), 1u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(copy), 4u);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(copy, PMF_BUFFER_FLAG_DELTA_UNIT));
  // Two references before the call, one given up by it: what remains is the one in |other|.
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer), 1);
  // Writes through the copy and then reads the original, to prove that the two do not share bytes.
  PMF_BUFFER_DATA(copy)[0] = 'X';
  EXPECT_EQ(text_of(other.get()), "abc");
  pmf_buffer_unref(copy);

  // A sub-buffer shares memory: making it writable copies even with a single reference.
  PmfBuffer *sub = pmf_buffer_create_sub(other.get(), 1, 2);
  PmfBuffer *own = pmf_buffer_make_writable(sub);
  EXPECT_NE(own, sub);
  EXPECT_EQ(text_of(own), "bc");
  EXPECT_TRUE(pmf_buffer_is_writable(own));
  pmf_buffer_unref(own);
}

// Here a shared buffer gets a new header over the same bytes, which is cheaper than a full copy
// when just times, flags or caps are to change.
TEST_F(BufferTest, MakeMetadataWritableSharesTheData) {
  PmfBuffer *buffer = text_buffer("data");
  EXPECT_EQ(pmf_buffer_make_metadata_writable(buffer), buffer);

  set_times(buffer, 10, 20, 30, 40);
  BufferRef other(pmf::kNewRef, buffer);
  PmfBuffer *meta = pmf_buffer_make_metadata_writable(buffer);
  ASSERT_NE(meta, buffer);
  EXPECT_EQ(PMF_BUFFER_DATA(meta), PMF_BUFFER_DATA(other.get()));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(meta), 10u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(meta), 40u);
  EXPECT_TRUE(pmf_buffer_is_metadata_writable(meta));
  // The bytes are still those of |other|, so writing to them through |meta| must stay forbidden.
  EXPECT_FALSE(pmf_buffer_is_writable(meta));
  // Changing the new header must not reach the old one, whose timestamp stays 10.
  PMF_BUFFER_TIMESTAMP(meta) = 99;
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(other.get()), 10u);
  pmf_buffer_unref(meta);
}

// One mask and what it should bring over. A false entry means that the destination keeps its own
// value, or stays without caps or qdata.
struct CopyCase {
  PmfBufferCopyFlags flags;
  bool flags_copied;
  bool times_copied;
  bool caps_copied;
  bool qdata_copied;
};

class CopyMetadataTest : public ::testing::TestWithParam<CopyCase> {};

// Source and destination start with different values in every field checked, so each expectation
// tells a copied value from a kept one.
TEST_P(CopyMetadataTest, CopiesWhatTheMaskNames) {
  const CopyCase &c = GetParam();
  BufferRef src(pmf::kAdopt, text_buffer("src"));
  set_times(src.get(), 100, 200, 300, 400);
  // DISCONT and MEDIA1 should follow the flags mask. READONLY is set to show that it stays behind
  // even when flags are copied, since it speaks of the source's memory.
  PMF_BUFFER_FLAG_SET(src.get(),
                      PMF_BUFFER_FLAG_DISCONT | PMF_BUFFER_FLAG_MEDIA1 | PMF_BUFFER_FLAG_READONLY);
  PmfCaps *src_caps = pmf_caps_from_string("audio/x-raw-int, rate=(int)44100");
  pmf_buffer_set_caps(src.get(), src_caps);
  // The buffer holds a reference of its own, so |src_caps| stays a valid pointer for the
  // comparison further down as long as |src| lives.
  pmf_caps_unref(src_caps);
  const GQuark quark = g_quark_from_static_string("test-meta");
  // The buffer takes over the structure, so it is not freed here.
  pmf_buffer_set_qdata(src.get(), quark,
                       pmf_structure_new("meta", "level", G_TYPE_INT, 3, nullptr));
  BufferRef dest(pmf::kAdopt, text_buffer("dest"));
  set_times(dest.get(), 1, 2, 3, 4);
  // A flag the source lacks. It shows that copying flags replaces the old ones instead of adding
  // to them: GAP is gone afterwards.
  PMF_BUFFER_FLAG_SET(dest.get(), PMF_BUFFER_FLAG_GAP);

  pmf_buffer_copy_metadata(dest.get(), src.get(), c.flags);

  EXPECT_EQ(text_of(dest.get()), "dest");
  EXPECT_EQ(PMF_BUFFER_IS_DISCONT(dest.get()), c.flags_copied);
  EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(dest.get(), PMF_BUFFER_FLAG_MEDIA1), c.flags_copied);
  EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(dest.get(), PMF_BUFFER_FLAG_GAP), !c.flags_copied);
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(dest.get(), PMF_BUFFER_FLAG_READONLY));
  // The four fields move together under one mask: a case with times expects 100, 200, 300 and 400,
  // any other case still finds 1, 2, 3 and 4.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(dest.get()), c.times_copied ? 100u : 1u);
  EXPECT_EQ(PMF_BUFFER_DURATION(dest.get()), c.times_copied ? 200u : 2u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(dest.get()), c.times_copied ? 300u : 3u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(dest.get()), c.times_copied ? 400u : 4u);
  EXPECT_EQ(PMF_BUFFER_CAPS(dest.get()), c.caps_copied ? src_caps : nullptr);
  const PmfStructure *meta = pmf_buffer_get_qdata(dest.get(), quark);
  ASSERT_EQ(meta != nullptr, c.qdata_copied);
  if (meta) {
    EXPECT_NE(meta, pmf_buffer_get_qdata(src.get(), quark));  // a copy of its own
    EXPECT_TRUE(pmf_structure_has_name(meta, "meta"));
  }
}

// The empty mask is the baseline where nothing changes. Each single mask must bring over its own
// part and no other, and the last case combines them.
INSTANTIATE_TEST_SUITE_P(
    Masks, CopyMetadataTest,
    ::testing::Values(CopyCase{PmfBufferCopyFlags(0), false, false, false, false},
                      CopyCase{PMF_BUFFER_COPY_FLAGS, true, false, false, false},
                      CopyCase{PMF_BUFFER_COPY_TIMESTAMPS, false, true, false, false},
                      CopyCase{PMF_BUFFER_COPY_CAPS, false, false, true, false},
                      CopyCase{PMF_BUFFER_COPY_QDATA, false, false, false, true},
                      CopyCase{PMF_BUFFER_COPY_ALL, true, true, true, true}));

// Caps are shared by reference: the buffer holds one of its own, and every way of making a
// buffer from another that keeps its metadata keeps its caps.
TEST_F(BufferTest, CapsAreHeldAndFollowTheMetadata) {
  PmfCaps *caps = pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)I420");
  BufferRef buffer(pmf::kAdopt, text_buffer("frame"));
  pmf_buffer_set_caps(buffer.get(), caps);
  pmf_caps_unref(caps);  // the buffer keeps them alive
  EXPECT_EQ(PMF_BUFFER_CAPS(buffer.get()), caps);
  // Unlike the macro, which just reads the field, this call returns a reference that the caller
  // has to release.
  PmfCaps *got = pmf_buffer_get_caps(buffer.get());
  EXPECT_EQ(got, caps);
  pmf_caps_unref(got);

  // A copy and a sub-buffer of all 5 bytes keep the caps; a piece of 2 bytes and a merged buffer
  // come without them.
  BufferRef copy(pmf::kAdopt, pmf_buffer_copy(buffer.get()));
  BufferRef whole(pmf::kAdopt, pmf_buffer_create_sub(buffer.get(), 0, 5));
  BufferRef part(pmf::kAdopt, pmf_buffer_create_sub(buffer.get(), 0, 2));
  BufferRef merged(pmf::kAdopt, pmf_buffer_merge(buffer.get(), buffer.get()));
  EXPECT_EQ(PMF_BUFFER_CAPS(copy.get()), caps);
  EXPECT_EQ(PMF_BUFFER_CAPS(whole.get()), caps);
  EXPECT_EQ(PMF_BUFFER_CAPS(part.get()), nullptr);
  EXPECT_EQ(PMF_BUFFER_CAPS(merged.get()), nullptr);

  // The extra reference is used up by the call. It also makes the count 2, so a new header is made
  // and |buffer| is not simply handed back.
  BufferRef meta(pmf::kAdopt, pmf_buffer_make_metadata_writable(pmf_buffer_ref(buffer.get())));
  EXPECT_EQ(PMF_BUFFER_CAPS(meta.get()), caps);
  // Null takes the caps away from this header alone; the original buffer, sharing the same bytes,
  // keeps its own.
  pmf_buffer_set_caps(meta.get(), nullptr);
  EXPECT_EQ(PMF_BUFFER_CAPS(meta.get()), nullptr);
  EXPECT_EQ(PMF_BUFFER_CAPS(buffer.get()), caps);
  EXPECT_EQ(pmf_buffer_get_caps(meta.get()), nullptr);
}

// A reserve of counted references gives its caps to more buffers than one batch holds; the
// buffers keep the caps alive after the reserve lets them go, and the count comes back to
// the references really held, once the reserve and then the buffers are gone. A buffer that
// another holds too, or that has caps already, gets them as pmf_buffer_set_caps gives them.
TEST_F(BufferTest, ReservedCapsReferencesAllComeBack) {
  PmfCaps *caps = pmf_caps_from_string("audio/mpeg, mpegversion=(int)1");
  PmfCaps *other = pmf_caps_from_string("audio/mpeg, mpegversion=(int)4");
  std::vector<BufferRef> buffers;
  {
    // The inner block makes the reserve end before the final counts are read, since references it
    // still holds in stock would be counted too.
    pmf::detail::CapsReserve reserve;
    reserve.reset(caps);
    for (int i = 0; i < 600; ++i) {
      buffers.emplace_back(pmf::kAdopt, text_buffer("frame"));
      // The second buffer has other caps already. set_on must release that reference when it
      // replaces them, or the count of |other| would not return to 1 below.
      if (i == 1)
        pmf_buffer_set_caps(buffers.back().get(), other);
      reserve.set_on(buffers.back().get());
      EXPECT_EQ(PMF_BUFFER_CAPS(buffers.back().get()), caps);
    }
    BufferRef shared(pmf::kAdopt, text_buffer("shared"));
    BufferRef second_holder(pmf::kAdopt, pmf_buffer_ref(shared.get()));
    reserve.set_on(shared.get());
    EXPECT_EQ(PMF_BUFFER_CAPS(shared.get()), caps);
    // Changing to other caps makes the reserve give back its unused references. The count is then
    // exact: 1 held by this test, 600 by the buffers and 1 by |shared|, or 602.
    reserve.reset(other);
    EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(caps), 1 + 600 + 1);
  }
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(other), 1);
  pmf_caps_unref(other);
  pmf_caps_unref(caps);  // the buffers keep them alive
  EXPECT_EQ(PMF_BUFFER_CAPS(buffers.front().get()), caps);
  // From 602, one went with |shared| at the end of the block and one with the test's own unref,
  // leaving one for each buffer.
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(caps), 600);
  // Drops the last references, so |caps| must not be read after this.
  buffers.clear();
}

TEST_F(BufferTest, QdataIsReplacedRemovedAndReadOnlyWhileShared) {
  BufferRef buffer(pmf::kAdopt, text_buffer("q"));
  const GQuark a = g_quark_from_static_string("test-a");
  const GQuark b = g_quark_from_static_string("test-b");
  EXPECT_EQ(pmf_buffer_get_qdata(buffer.get(), a), nullptr);

  pmf_buffer_set_qdata(buffer.get(), a, pmf_structure_new_empty("first"));
  pmf_buffer_set_qdata(buffer.get(), b, pmf_structure_new_empty("other"));
  // Setting the same key again replaces the structure stored first and leaves the one under the
  // other key alone.
  pmf_buffer_set_qdata(buffer.get(), a, pmf_structure_new_empty("second"));
  EXPECT_TRUE(pmf_structure_has_name(pmf_buffer_get_qdata(buffer.get(), a), "second"));

  {
    // A second reference makes the buffer shared, and its qdata must then not change: neither the
    // stored structure directly nor the entry as a whole.
    BufferRef shared(buffer);
    // The getter returns a const pointer; the cast is needed to try the forbidden change and see
    // it refused.
    auto *meta = const_cast<PmfStructure *>(pmf_buffer_get_qdata(buffer.get(), b));
    PMF_EXPECT_CRITICAL(pmf_structure_set(meta, "x", G_TYPE_INT, 1, nullptr));
    PmfStructure *refused = pmf_structure_new_empty("refused");
    PMF_EXPECT_CRITICAL(pmf_buffer_set_qdata(buffer.get(), b, refused));
    // A refused structure is not taken over, so the caller still owns it and has to free it.
    pmf_structure_free(refused);
  }

  // Null as the structure removes the entry for this key; the entry under |b| stays.
  pmf_buffer_set_qdata(buffer.get(), a, nullptr);
  EXPECT_EQ(pmf_buffer_get_qdata(buffer.get(), a), nullptr);
  EXPECT_TRUE(pmf_structure_has_name(pmf_buffer_get_qdata(buffer.get(), b), "other"));
}

// Buffer values compare by content and travel in structures as hexadecimal text.
TEST_F(BufferTest, BufferValuesCompareAndSerialise) {
  pmf::ScopedValue v1(PMF_TYPE_BUFFER), v2(PMF_TYPE_BUFFER), v3(PMF_TYPE_BUFFER);
  // The value takes over the new buffer's reference, so nothing is left to release here.
  pmf_value_take_buffer(v1.get(), text_buffer("\x01\xab"));
  pmf_value_take_buffer(v2.get(), text_buffer("\x01\xab"));
  pmf_value_take_buffer(v3.get(), text_buffer("\x01\xac"));
  EXPECT_EQ(pmf_value_compare(v1.get(), v2.get()), PMF_VALUE_EQUAL);
  // Different contents are unequal but have no order, hence UNORDERED and not less or greater.
  EXPECT_EQ(pmf_value_compare(v1.get(), v3.get()), PMF_VALUE_UNORDERED);

  pmf::GCharPtr text(pmf_value_serialize(v1.get()));
  EXPECT_STREQ(text.get(), "01ab");

  pmf::ScopedValue parsed(PMF_TYPE_BUFFER);
  // Upper-case digits are read as well, though the text written above is lower-case.
  ASSERT_TRUE(pmf_value_deserialize(parsed.get(), "01AB"));
  EXPECT_EQ(pmf_value_compare(parsed.get(), v1.get()), PMF_VALUE_EQUAL);
  // Rejected in turn for half a byte, a digit that is not hexadecimal, and a space between the
  // bytes.
  for (const char *bad : {"1", "0g", "01 ab"}) {
    pmf::ScopedValue rejected(PMF_TYPE_BUFFER);
    EXPECT_FALSE(pmf_value_deserialize(rejected.get(), bad)) << bad;
  }

  PmfStructure *caps_like =
      pmf_structure_from_string("video/x-h264, codec_data=(buffer)0142c01e", nullptr);
  ASSERT_NE(caps_like, nullptr);
  const GValue *codec_data = pmf_structure_get_value(caps_like, "codec_data");
  ASSERT_TRUE(codec_data && PMF_VALUE_HOLDS_BUFFER(codec_data));
  // Eight hexadecimal digits make 4 bytes.
  EXPECT_EQ(PMF_BUFFER_SIZE(pmf_value_get_buffer(codec_data)), 4u);
  pmf::GCharPtr round_trip(pmf_structure_to_string(caps_like));
  EXPECT_STREQ(round_trip.get(), "video/x-h264, codec_data=(buffer)0142c01e");
  pmf_structure_free(caps_like);
}

// The parent's bytes 0 to 3 and 4 to 9 touch, so they can be spanned without a copy. |apart|
// starts at byte 5 and leaves byte 4 out.
TEST_F(BufferTest, SpanOfNeighbouringSubBuffersIsFastAndShared) {
  BufferRef parent(pmf::kAdopt, text_buffer("abcdefghij"));
  BufferRef first(pmf::kAdopt, pmf_buffer_create_sub(parent.get(), 0, 4));
  BufferRef second(pmf::kAdopt, pmf_buffer_create_sub(parent.get(), 4, 6));
  BufferRef apart(pmf::kAdopt, pmf_buffer_create_sub(parent.get(), 5, 5));
  set_times(first.get(), 1000, 40, 0, 4);
  set_times(second.get(), 1040, 60, 4, 10);

  EXPECT_TRUE(pmf_buffer_is_span_fast(first.get(), second.get()));
  // Order matters: the second piece must begin where the first ends.
  EXPECT_FALSE(pmf_buffer_is_span_fast(second.get(), first.get()));
  EXPECT_FALSE(pmf_buffer_is_span_fast(first.get(), apart.get()));
  // The parent is not itself a sub-buffer, so the two have no common parent to cut a span from.
  EXPECT_FALSE(pmf_buffer_is_span_fast(parent.get(), second.get()));

  BufferRef merged(pmf::kAdopt, pmf_buffer_merge(first.get(), second.get()));
  EXPECT_EQ(PMF_BUFFER_DATA(merged.get()), PMF_BUFFER_DATA(parent.get()));  // no copy
  EXPECT_EQ(text_of(merged.get()), "abcdefghij");
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(merged.get()), 1000u);
  // Both durations are known and add up, 40 + 60. The offset comes from the first buffer and the
  // end offset from the second.
  EXPECT_EQ(PMF_BUFFER_DURATION(merged.get()), 100u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(merged.get()), 0u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(merged.get()), 10u);

  // The offset counts within the first buffer and the length runs on into the second: "cd" from
  // the first and "efg" from the second. Starting past byte 0, the result has no timestamp.
  BufferRef middle(pmf::kAdopt, pmf_buffer_span(first.get(), 2, second.get(), 5));
  EXPECT_EQ(PMF_BUFFER_DATA(middle.get()), PMF_BUFFER_DATA(parent.get()) + 2);
  EXPECT_EQ(text_of(middle.get()), "cdefg");
  EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(middle.get()));
}

TEST_F(BufferTest, SpanOfSeparateBuffersCopies) {
  BufferRef a(pmf::kAdopt, text_buffer("hello "));
  BufferRef b(pmf::kAdopt, text_buffer("world"));
  set_times(a.get(), 5, PMF_CLOCK_TIME_NONE, 0, 6);
  set_times(b.get(), 6, 7, 6, 11);

  // The two have separate memory, so the bytes must be copied together; the result owns them and
  // is writable, unlike the shared span above.
  BufferRef merged(pmf::kAdopt, pmf_buffer_merge(a.get(), b.get()));
  EXPECT_EQ(text_of(merged.get()), "hello world");
  EXPECT_TRUE(pmf_buffer_is_writable(merged.get()));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(merged.get()), 5u);
  EXPECT_FALSE(PMF_BUFFER_DURATION_IS_VALID(merged.get()));  // one duration is unknown
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(merged.get()), 11u);

  struct SpanCase {
    guint32 offset, len;
    const char *text;
  };
  // Cases lie inside the first buffer, across the border ("o " and "wo"), and wholly in the
  // second. An offset equal to the first buffer's size, 6, is allowed, and a length of 0 gives an
  // empty buffer, not null.
  for (const SpanCase &c : {SpanCase{0, 3, "hel"}, SpanCase{4, 4, "o wo"}, SpanCase{6, 5, "world"},
                            SpanCase{6, 0, ""}}) {
    BufferRef span(pmf::kAdopt, pmf_buffer_span(a.get(), c.offset, b.get(), c.len));
    ASSERT_TRUE(span) << c.text;
    EXPECT_EQ(text_of(span.get()), c.text);
  }

  // This buffer has no data at all, so merging has to cope with a null pointer on the first side.
  BufferRef empty(pmf::kAdopt, pmf_buffer_new());
  BufferRef after_empty(pmf::kAdopt, pmf_buffer_merge(empty.get(), b.get()));
  EXPECT_EQ(text_of(after_empty.get()), "world");
}

TEST_F(BufferTest, JoinTakesBothBuffers) {
  PmfBuffer *a = foreign_buffer("tune ");
  PmfBuffer *b = foreign_buffer("data");
  // Join gives up both references passed in. The bytes are copied into new memory, so both foreign
  // blocks are released at once, and |a| and |b| must not be used afterwards.
  PmfBuffer *joined = pmf_buffer_join(a, b);
  EXPECT_EQ(foreign_frees, 2);
  EXPECT_EQ(text_of(joined), "tune data");
  pmf_buffer_unref(joined);
}

TEST_F(BufferTest, CopyIsAPlainBufferWithItsOwnData) {
  auto *pooled = reinterpret_cast<PoolBuffer *>(pmf_mini_object_new(pool_buffer_get_type()));
  // With no pool set, the final unref frees the buffer instead of reviving it.
  pooled->pool = nullptr;
  PMF_BUFFER_FLAG_SET(&pooled->buffer, PMF_BUFFER_FLAG_READONLY | PMF_BUFFER_FLAG_GAP);
  PmfBuffer *copy = pmf_buffer_copy(&pooled->buffer);
  // The copy has the base type, so it does not run the pool's finalizer. It also drops READONLY
  // but keeps GAP.
  EXPECT_EQ(PMF_MINI_OBJECT_TYPE(copy), PMF_TYPE_BUFFER);
  EXPECT_TRUE(pmf_buffer_is_writable(copy));
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(copy, PMF_BUFFER_FLAG_GAP));
  pmf_buffer_unref(copy);
  pmf_buffer_unref(&pooled->buffer);
}

TEST_F(BufferTest, BuffersTravelInValues) {
  BufferRef buffer(pmf::kAdopt, text_buffer("codec"));
  pmf::ScopedValue value(PMF_TYPE_BUFFER);
  EXPECT_TRUE(PMF_VALUE_HOLDS_BUFFER(value.get()));
  pmf_value_set_buffer(value.get(), buffer.get());
  EXPECT_EQ(pmf_value_get_buffer(value.get()), buffer.get());
  // One reference is held by |buffer| and one by the value. Reading the buffer back from the value
  // added none.
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer.get()), 2);
}

TEST_F(BufferTest, BadArgumentsGiveCriticals) {
  BufferRef buffer(pmf::kAdopt, text_buffer("0123"));
  BufferRef big(pmf::kAdopt, pmf_buffer_new());
  // Together with the 4 bytes of |buffer| this size overflows 32 bits (the sum would wrap to 3),
  // so the merge below must be refused.
  PMF_BUFFER_SIZE(big.get()) = G_MAXUINT32;  // only its size is read

  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_create_sub(nullptr, 0, 0), nullptr));
  // The buffer has 4 bytes: offset 5 lies past its end even for an empty piece, and in the next
  // call 2 + 3 makes 5.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_create_sub(buffer.get(), 5, 0), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_create_sub(buffer.get(), 2, 3), nullptr));
  // In 32 bits 1 + G_MAXUINT wraps to 0, so a plain check of the sum would let this length
  // through.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_create_sub(buffer.get(), 1, G_MAXUINT), nullptr));
  // Both sides together have 8 bytes, fewer than the 9 asked for. In the next call the total would
  // be enough, but offset 5 lies past the first buffer.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_span(buffer.get(), 0, buffer.get(), 9), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_span(buffer.get(), 5, buffer.get(), 1), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_span(nullptr, 0, buffer.get(), 1), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_merge(buffer.get(), big.get()), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_merge(buffer.get(), nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_buffer_is_span_fast(nullptr, buffer.get())));
  // Copying a buffer's metadata onto itself is refused too.
  PMF_EXPECT_CRITICAL(pmf_buffer_copy_metadata(buffer.get(), buffer.get(), PMF_BUFFER_COPY_ALL));
  PMF_EXPECT_CRITICAL(pmf_buffer_copy_metadata(nullptr, buffer.get(), PMF_BUFFER_COPY_ALL));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_make_metadata_writable(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_buffer_is_metadata_writable(nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_get_caps(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(pmf_buffer_set_caps(nullptr, nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_ref(nullptr), nullptr));
  // The extra reference is there for the join to take, which it does even when it fails.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_join(nullptr, pmf_buffer_ref(buffer.get())), nullptr));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer.get()), 1);  // the join still took it
}

}  // namespace
