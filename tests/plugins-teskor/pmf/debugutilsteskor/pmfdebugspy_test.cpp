// debugspy: one "checksum" message per buffer with the buffer's hash, timestamp and size,
// the buffers passing unchanged; none when silent.
#include "tests/support/pmf_test_capture.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace pmf::debugutilsteskor::test {
namespace {

// Runs a four-frame test video through debugspy and checks both its reports and its output. A sync
// handler on the bus turns each "checksum" message into a line of text, while the capture pipeline
// keeps the buffers that came out. The test hashes those buffers itself and compares the two
// lists, so content and order must both agree. A second test runs the same source with and without
// debugspy and compares the bytes.
constexpr char kSource[] =
    "videotestsrc num-buffers=4 pattern=ball ! "
    "video/x-raw-yuv,format=(fourcc)I420,width=32,height=24,framerate=25/1 ! debugspy name=spy";

struct Spied {
  // The handler runs in whichever thread posts the message, so the lock covers each access to the
  // lines, including the final comparison.
  std::mutex lock;
  std::vector<std::string> lines;  // "checksum timestamp size"
};

PmfBusSyncReply collect(PmfBus *, PmfMessage *message, gpointer data) noexcept {
  const PmfStructure *s = pmf_message_get_structure(message);
  // The type is tested first, since other messages may have no structure to ask for a name. They
  // are passed on, so the end of the stream and errors still reach the bus.
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT || !pmf_structure_has_name(s, "checksum"))
    return PMF_BUS_PASS;
  guint64 timestamp = 0;
  guint size = 0;
  EXPECT_TRUE(pmf_structure_get_uint64(s, "timestamp", &timestamp));
  EXPECT_TRUE(pmf_structure_get_uint(s, "size", &size));
  EXPECT_TRUE(pmf_structure_has_field(s, "caps"));
  auto *spied = static_cast<Spied *>(data);
  std::lock_guard guard(spied->lock);
  spied->lines.push_back(std::string(pmf_structure_get_string(s, "checksum")) + " " +
                         std::to_string(timestamp) + " " + std::to_string(size));
  return PMF_BUS_PASS;
}

struct SpyCase {
  const char *properties;
  GChecksumType type;
  bool silent;
};

class DebugSpyMessages : public ::testing::TestWithParam<SpyCase> {};

TEST_P(DebugSpyMessages, CarryTheHashOfEachBuffer) {
  const SpyCase c = GetParam();
  // The source text ends within debugspy's own settings, so appending "checksum-type=md5" sets
  // that property on it.
  pmf::test::CapturePipeline p(std::string(kSource) + " " + c.properties);
  Spied spied;
  // The handler is installed before playing starts, so the first buffer's message is caught too.
  pmf_bus_set_sync_handler(p.bus(), collect, &spied);
  ASSERT_EQ(p.play_to_end(), "");
  std::vector<std::string> expected;
  for (const auto &buffer : p.buffers()) {
    // The case without properties computes SHA-1 here, which pins that as the default hash.
    gchar *digest = g_compute_checksum_for_data(c.type, PMF_BUFFER_DATA(buffer.get()),
                                                PMF_BUFFER_SIZE(buffer.get()));
    expected.push_back(std::string(digest) + " " +
                       std::to_string(PMF_BUFFER_TIMESTAMP(buffer.get())) + " " +
                       std::to_string(PMF_BUFFER_SIZE(buffer.get())));
    g_free(digest);
  }
  // Without this check, a run that delivered no buffers would compare two empty lists and pass.
  ASSERT_EQ(expected.size(), 4u);
  std::lock_guard guard(spied.lock);
  EXPECT_EQ(spied.lines, c.silent ? std::vector<std::string>{} : expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugSpyMessages,
                         ::testing::Values(SpyCase{"", G_CHECKSUM_SHA1, false},
                                           SpyCase{"checksum-type=md5", G_CHECKSUM_MD5, false},
                                           SpyCase{"checksum-type=sha256", G_CHECKSUM_SHA256,
                                                   false},
                                           SpyCase{"silent=true", G_CHECKSUM_SHA1, true}));

TEST(DebugSpy, PassesTheDataUnchanged) {
  pmf::test::CapturePipeline spied(kSource);
  ASSERT_EQ(spied.play_to_end(), "");
  pmf::test::CapturePipeline plain(
      "videotestsrc num-buffers=4 pattern=ball ! "
      "video/x-raw-yuv,format=(fourcc)I420,width=32,height=24,framerate=25/1");
  ASSERT_EQ(plain.play_to_end(), "");
  const auto a = spied.buffers();
  const auto b = plain.buffers();
  // Equal counts are required before the loop uses one index for both lists.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    ASSERT_EQ(PMF_BUFFER_SIZE(a[i].get()), PMF_BUFFER_SIZE(b[i].get()));
    EXPECT_EQ(memcmp(PMF_BUFFER_DATA(a[i].get()), PMF_BUFFER_DATA(b[i].get()),
                     PMF_BUFFER_SIZE(a[i].get())),
              0);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(a[i].get()), PMF_BUFFER_TIMESTAMP(b[i].get()));
  }
}

}  // namespace
}  // namespace pmf::debugutilsteskor::test
