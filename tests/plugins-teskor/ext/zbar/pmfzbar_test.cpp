// "zbar" in real pipelines on QR codes that qrencode draws and ffmpeg turns into raw I420 and
// Y800 frames: one "barcode" message per frame with the text, "QR-Code" and the frame's time;
// with "cache" a code is reported once; with "message" off nothing is posted; frames pass
// unchanged.

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::zbar::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

// Drawn into the picture by qr_frames and compared with each reported symbol, so both sides of the
// check come from this one string.
constexpr const char *kText = "Plumora 0.10 barcode";

struct Barcode {
  guint64 timestamp;
  std::string type, symbol;
  int quality;
};

// Collects the "barcode" messages posted on a bus. The bus is handed a bare pointer to the object,
// so the watch has to stay at its address while the pipeline runs.
class BarcodeWatch {
 public:
  explicit BarcodeWatch(PmfBus *bus) { pmf_bus_set_sync_handler(bus, on_message, this); }
  // Hands over the codes gathered so far and leaves the list empty, so a second call returns only
  // what arrived in between.
  std::vector<Barcode> take() {
    std::lock_guard guard(lock_);
    return std::move(codes_);
  }

 private:
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *self = static_cast<BarcodeWatch *>(data);
    const PmfStructure *s = pmf_message_get_structure(message);
    // Both tests are needed, since other elements may post element messages under other names.
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT && pmf_structure_has_name(s, "barcode")) {
      Barcode b{};
      pmf_structure_get_uint64(s, "timestamp", &b.timestamp);
      b.type = pmf_structure_get_string(s, "type");
      b.symbol = pmf_structure_get_string(s, "symbol");
      pmf_structure_get_int(s, "quality", &b.quality);
      // Taken only for the append; the fields are read into a local first.
      std::lock_guard guard(self->lock_);
      self->codes_.push_back(b);
    }
    // Barcode messages are passed on too: the watch only listens and takes nothing away from other
    // readers of the bus.
    return PMF_BUS_PASS;
  }
  std::mutex lock_;
  std::vector<Barcode> codes_;
};

// Three 160 x 160 frames of the QR code of kText in |pix_fmt| ("yuv420p", "gray").
std::string qr_frames(const TempDir &dir, const char *pix_fmt) {
  const std::string png = dir.path("code.png");
  const auto qr = pmf::test::run_program({PMF_TEST_QRENCODE, "-s", "4", "-o", png, kText}, {});
  EXPECT_EQ(qr.exit_status, 0) << qr.err;
  const std::string raw = dir.path(std::string(pix_fmt) + ".raw");
  // The one PNG is looped and cut off after three frames, so all frames hold the same picture,
  // which the cache test relies on. Nearest-neighbour scaling keeps the edges of the squares
  // sharp.
  const auto run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-loop", "1", "-i", png,
       "-frames:v", "3", "-vf", "scale=160:160:flags=neighbor", "-pix_fmt", pix_fmt, "-f",
       "rawvideo", raw},
      {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return raw;
}

// Raw video has no header, so the size and format given here must match what qr_frames wrote. The
// frame rate sets the expected timestamps.
std::string source(const std::string &raw, const char *format) {
  return "filesrc location=" + raw + " ! videoparse format=" + format +
         " width=160 height=160 framerate=10/1";
}

TEST(ZBar, ReportsTheCodeOfEveryFrame) {
  for (const auto &[pix_fmt, format] : {std::pair{"yuv420p", "i420"}, std::pair{"gray", "y800"}}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const std::string raw = qr_frames(dir, pix_fmt);
    // The same source without zbar gives the reference bytes for the comparison at the end.
    CapturePipeline plain(source(raw, format));
    ASSERT_EQ(plain.play_to_end(), "");
    CapturePipeline p(source(raw, format) + " ! zbar");
    // Installed before playback starts, or the first codes could be missed.
    BarcodeWatch watch(p.bus());
    ASSERT_EQ(p.play_to_end(), "");
    const auto codes = watch.take();
    ASSERT_EQ(codes.size(), 3u);
    for (std::size_t i = 0; i < codes.size(); i++) {
      EXPECT_EQ(codes[i].symbol, kText);
      EXPECT_EQ(codes[i].type, "QR-Code");
      // At 10 frames a second the times are 0, 100 and 200 ms.
      EXPECT_EQ(codes[i].timestamp, i * PMF_SECOND / 10);
      EXPECT_GT(codes[i].quality, 0);
    }
    const auto in = plain.buffers();
    const auto out = p.buffers();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(out[0].get()), PMF_BUFFER_DATA(in[0].get()),
                          PMF_BUFFER_SIZE(in[0].get())),
              0);
  }
}

TEST(ZBar, TheCacheReportsACodeOnceAndMessagesCanBeOff) {
  TempDir dir;
  const std::string raw = qr_frames(dir, "yuv420p");
  const struct {
    const char *properties;
    std::size_t reports;
  } cases[] = {{"cache=true", 1}, {"cache=false", 3}, {"message=false", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.properties);
    CapturePipeline p(source(raw, "i420") + " ! zbar " + c.properties);
    BarcodeWatch watch(p.bus());
    ASSERT_EQ(p.play_to_end(), "");
    EXPECT_EQ(watch.take().size(), c.reports);
    // Frames must come through even where the reports are held back.
    EXPECT_EQ(p.buffers().size(), 3u);
  }
}

TEST(ZBar, CacheMayChangeUpToReady) {
  ObjectRef<PmfElement> zbar(kAdopt, pmf_element_factory_make("zbar", nullptr));
  pmf_object_ref_sink(zbar.get());
  GParamSpec *cache = g_object_class_find_property(G_OBJECT_GET_CLASS(zbar.get()), "cache");
  ASSERT_NE(cache, nullptr);
  // Masked, so the property's other flags don't matter.
  EXPECT_EQ(cache->flags & 1024, 1024u);
}

}  // namespace
}  // namespace pmf::zbar::test
