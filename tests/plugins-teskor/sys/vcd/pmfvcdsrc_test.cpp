// vcdsrc as its module registers it, on a simulated CD-ROM drive: the "vcd://" URIs, the
// track property, a whole track sector by sector, unreadable sectors, devices that cannot be
// used, and vcdsrc ! vcdparse giving back the MPEG track vcdimager put on a disc.
#include <gtest/gtest.h>
#include <pmf/base/pmfbasesrc.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_cdrom_sim.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::vcd::test {
namespace {

using Bytes = std::vector<guint8>;

// attach() puts the simulated drive at this path and pipeline() opens the same path, so the two
// must stay in step.
constexpr const char *kDrive = "/dev/pmf-sim-cdrom0";

// A disc of |tracks| CD tracks: track 1 of 150 sectors, then tracks of |frames| sectors.
// Each sector holds its number in its first four bytes after the sync pattern.
std::shared_ptr<pmf::test::SimCdrom> synthetic_disc(guint tracks, guint32 frames) {
  // For synthetic_disc(3, 1000) the starts come out as 0, 150 and 1150, and the disc has 150 + 2 *
  // 1000 = 2150 sectors.
  std::vector<guint32> starts = {0};
  for (guint t = 1; t < tracks; ++t)
    starts.push_back(150 + (t - 1) * frames);
  const guint32 sectors = 150 + (tracks - 1) * frames;
  // A raw CD sector is 2352 bytes. The size_t cast keeps the product out of 32-bit arithmetic, and
  // the 0x5A filler marks everything the loop below leaves alone.
  Bytes image(std::size_t(sectors) * 2352, 0x5A);
  for (guint32 s = 0; s < sectors; ++s) {
    guint8 *sector = image.data() + std::size_t(s) * 2352;
    // The sync pattern is a zero byte, ten 0xFF bytes and another zero byte, which fill bytes 0 to
    // 11.
    sector[0] = 0;
    std::fill(sector + 1, sector + 11, 0xFF);
    sector[11] = 0;
    // The number is stored in the host's byte order. sector_number() copies it back the same way,
    // so the two must change together.
    memcpy(sector + 12, &s, 4);
  }
  return std::make_shared<pmf::test::SimCdrom>(std::move(image), std::move(starts));
}

// Reads back what synthetic_disc() stored at byte 12, so the buffer must hold a whole raw sector,
// or at least its first 16 bytes. memcpy is used because the data need not be aligned for a
// guint32.
guint32 sector_number(PmfBuffer *buffer) {
  guint32 s;
  memcpy(&s, PMF_BUFFER_DATA(buffer) + 12, 4);
  return s;
}

TEST(VcdSrcModule, RegistersTheSource) {
  pmf::test::expect_module({"vcdsrc", "Asynchronous read from VCD disk", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory("vcdsrc", PMF_RANK_SECONDARY, "vcdsrc");
  // Going by URI instead of by name also checks that the registered element answers to the "vcd"
  // scheme. This URI names neither a device nor a track, so the defaults are what the properties
  // show.
  PmfElement *src = pmf_element_make_from_uri(PMF_URI_SRC, "vcd://", NULL);
  ASSERT_NE(src, nullptr);
  gchar *device = nullptr;
  gint track = 0, max_errors = 0;
  g_object_get(src, "device", &device, "track", &track, "max-errors", &max_errors, NULL);
  EXPECT_STREQ(device, "/dev/cdrom");
  EXPECT_EQ(track, 1);
  EXPECT_EQ(max_errors, 16);
  g_free(device);
  // A new element has a floating reference. Sinking it first makes that reference ours, so that
  // the unref really releases the element.
  pmf_object_unref(pmf_object_ref_sink(src));
}

struct Uri {
  const char *uri;
  bool taken;
  const char *device;
  gint track;
};

// An empty device part means the default drive, and a missing track means track 1. A track that is
// zero, negative or not wholly a number is refused, as is another scheme.
TEST(VcdSrcUri, TakesDeviceAndTrack) {
  const Uri uris[] = {
      {"vcd://", true, "/dev/cdrom", 1},         {"vcd://,3", true, "/dev/cdrom", 3},
      {"vcd:///dev/sr1,2", true, "/dev/sr1", 2}, {"vcd:///dev/sr1", true, "/dev/sr1", 1},
      {"vcd://,0", false, nullptr, 0},           {"vcd://,x", false, nullptr, 0},
      {"vcd://,-2", false, nullptr, 0},          {"vcd://,2x", false, nullptr, 0},
      {"file:///dev/sr1", false, nullptr, 0},
  };
  for (const Uri &u : uris) {
    PmfElement *src = pmf_element_factory_make("vcdsrc", NULL);
    ASSERT_NE(src, nullptr);
    pmf_object_ref_sink(src);
    g_object_set(src, "device", "/dev/unchanged", NULL);
    EXPECT_EQ(bool(pmf_uri_handler_set_uri(PMF_URI_HANDLER(src), u.uri)), u.taken) << u.uri;
    gchar *device = nullptr;
    gint track = 0;
    g_object_get(src, "device", &device, "track", &track, NULL);
    if (u.taken) {
      EXPECT_STREQ(device, u.device) << u.uri;
      EXPECT_EQ(track, u.track) << u.uri;
      EXPECT_EQ(std::string(pmf_uri_handler_get_uri(PMF_URI_HANDLER(src))),
                "vcd://" + std::to_string(u.track));
    } else {
      EXPECT_STREQ(device, "/dev/unchanged") << u.uri;
      EXPECT_EQ(track, 1) << u.uri;
    }
    g_free(device);
    pmf_object_unref(src);
  }
}

class VcdSrcTest : public ::testing::Test {
 protected:
  // The fixture keeps its own pointer to the disc beside the attachment, so a test can add failing
  // sectors or count reads while the drive is in use.
  void attach(std::shared_ptr<pmf::test::SimCdrom> disc) {
    disc_ = std::move(disc);
    attachment_ = std::make_unique<pmf::test::devsim::Attachment>(kDrive, disc_);
  }

  // Pipelines are locals of the test body and are gone by now, so a descriptor that is still open
  // was left behind by the source.
  void TearDown() override {
    attachment_.reset();
    EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  }

  // A pipeline "vcdsrc device=<drive> |extra| ! |downstream|".
  std::unique_ptr<pmf::test::CapturePipeline> pipeline(const std::string &extra = "",
                                                       const std::string &downstream = "") {
    return std::make_unique<pmf::test::CapturePipeline>(
        std::string("vcdsrc name=src device=") + kDrive + " " + extra +
        (downstream.empty() ? "" : " ! " + downstream));
  }

  // The first error left on |p|'s bus, as domain and code.
  static std::pair<GQuark, gint> first_error(pmf::test::CapturePipeline &p) {
    // Code -1 stands for "no error seen yet", and is also what the caller gets if the bus held
    // none.
    std::pair<GQuark, gint> out = {0, -1};
    // The loop empties the bus even after it has found an error, so a second call on the same
    // pipeline would not find that error again.
    while (PmfMessage *message = pmf_bus_pop(p.bus())) {
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR && out.second == -1) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, NULL);
        out = {error->domain, error->code};
        g_error_free(error);
      }
      pmf_message_unref(message);
    }
    return out;
  }

  std::shared_ptr<pmf::test::SimCdrom> disc_;
  std::unique_ptr<pmf::test::devsim::Attachment> attachment_;
};

// Video track 1 is the second CD track. With these arguments it covers sectors 150 to 1149, and
// the third CD track begins at 1150.
TEST_F(VcdSrcTest, ATrackOfAThousandFramesGivesAThousandBuffers) {
  attach(synthetic_disc(3, 1000));
  auto p = pipeline();
  ASSERT_EQ(p->play_to_end(), "");
  const auto buffers = p->buffers();
  ASSERT_EQ(buffers.size(), 1000u);
  for (guint32 i = 0; i < buffers.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(buffers[i].get()), 2352u);
    ASSERT_EQ(sector_number(buffers[i].get()), 150 + i);
  }
  // One read for each frame shows that the source neither reads a sector twice nor tries one past
  // the end of the track.
  EXPECT_EQ(disc_->reads(), 1000u);
}

TEST_F(VcdSrcTest, TheTrackPropertyTakesOnlyVideoTracksOfTheOpenDisc) {
  attach(synthetic_disc(3, 20));
  PmfElement *src = pmf_element_factory_make("vcdsrc", NULL);
  pmf_object_ref_sink(src);
  // No disc is open yet, so the track cannot be checked against one and the property stays at 1.
  g_object_set(src, "device", kDrive, "track", 2, NULL);
  gint track = 0;
  g_object_get(src, "track", &track, NULL);
  EXPECT_EQ(track, 1);
  ASSERT_EQ(pmf_element_set_state(src, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // Started through the base class (what READY to PAUSED does), without streaming.
  ASSERT_TRUE(PMF_BASE_SRC_GET_CLASS(src)->start(PMF_BASE_SRC(src)));
  // Three CD tracks make video tracks 1 and 2. The order of the pairs matters: 2 is taken first,
  // then 1, and each refused value after that must leave the 1 in place.
  for (const auto &[value, expected] :
       std::vector<std::pair<gint, gint>>{{2, 2}, {1, 1}, {3, 1}, {0, 1}, {-1, 1}}) {
    g_object_set(src, "track", value, NULL);
    g_object_get(src, "track", &track, NULL);
    EXPECT_EQ(track, expected) << value;
  }
  ASSERT_TRUE(PMF_BASE_SRC_GET_CLASS(src)->stop(PMF_BASE_SRC(src)));
  // After stop() the source has no open disc again, so even track 2, which was accepted a moment
  // ago, is refused.
  g_object_set(src, "track", 2, NULL);
  g_object_get(src, "track", &track, NULL);
  EXPECT_EQ(track, 1);
  pmf_element_set_state(src, PMF_STATE_NULL);
  pmf_object_unref(src);
}

TEST_F(VcdSrcTest, UnreadableSectorsAreSkippedUpToMaxErrors) {
  auto disc = synthetic_disc(2, 100);
  // Sectors 160 to 175 fail, exactly the default max-errors of 16. The track has 100 sectors from
  // 150, so 84 buffers remain.
  for (guint32 s = 160; s < 176; ++s)
    disc->fail_sector(s);  // 16 in a row
  attach(disc);
  auto p = pipeline();
  ASSERT_EQ(p->play_to_end(), "");
  const auto buffers = p->buffers();
  ASSERT_EQ(buffers.size(), 84u);
  EXPECT_EQ(sector_number(buffers[9].get()), 159u);
  // Skipped sectors leave no empty buffers behind: the one after sector 159 holds sector 176.
  EXPECT_EQ(sector_number(buffers[10].get()), 176u);

  // One more and the read fails.
  disc_->fail_sector(176);
  auto q = pipeline();
  EXPECT_NE(q->play_to_end(), "");
  EXPECT_EQ(q->buffers().size(), 10u);
}

TEST_F(VcdSrcTest, WithNoErrorsAllowedTheFirstUnreadableSectorStops) {
  auto disc = synthetic_disc(2, 100);
  disc->fail_sector(155);
  attach(disc);
  auto p = pipeline("max-errors=0");
  // Sector 155 is frame 305 as the driver counts, 0:4:5.
  const std::string error = p->play_to_end();
  // The driver counts 150 frames more than the sector number, at 75 frames a second: 155 + 150 =
  // 305 = 4 * 75 + 5. Sectors 150 to 154 were delivered first, hence the five buffers below.
  EXPECT_NE(error.find("Read from cdrom at 0:4:5 failed"), std::string::npos) << error;
  EXPECT_EQ(p->buffers().size(), 5u);
}

// Devices that cannot serve a track: a RESOURCE error, and the source does not start.
struct BadDrive {
  const char *name;
  const char *uri;  // with "%s" for the drive
  int fail;         // 0 none, 1 the header, 2 the second entry, 3 the lead-out
  gint code;
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter;
// without it a failure would show the struct's raw bytes.
void PrintTo(const BadDrive &bad, std::ostream *os) {
  *os << bad.name;
}

class VcdSrcBadDriveTest : public VcdSrcTest, public ::testing::WithParamInterface<BadDrive> {};

TEST_P(VcdSrcBadDriveTest, IsAResourceError) {
  const BadDrive &bad = GetParam();
  auto disc = synthetic_disc(3, 10);
  if (bad.fail == 1)
    disc->fail_toc_header();
  // CD track 2 is where video track 1 begins. 0xAA, used below, is the number by which the
  // lead-out is asked for, and the lead-out marks where the last track ends.
  if (bad.fail == 2)
    disc->fail_toc_entry(2);
  if (bad.fail == 3)
    disc->fail_toc_entry(0xAA);
  attach(disc);
  pmf::test::TempDir dir;
  const std::string regular = dir.write_file("image.bin", std::string(2352 * 4, '\0'));
  // A fail value of -1 breaks nothing on the drive but puts a regular file's path in the URI. A
  // URI without "%s" ignores the argument.
  gchar *uri = g_strdup_printf(bad.uri, bad.fail == -1 ? regular.c_str() : kDrive);
  pmf::test::CapturePipeline p(std::string("vcdsrc name=src"));
  ASSERT_TRUE(pmf_uri_handler_set_uri(PMF_URI_HANDLER(p.element("src")), uri)) << uri;
  g_free(uri);
  EXPECT_NE(p.play_to_end(), "");
  EXPECT_TRUE(p.buffers().empty());
  // The code tells a drive that cannot be opened or read from a good disc that lacks the track
  // asked for.
  EXPECT_EQ(first_error(p), std::make_pair(PMF_RESOURCE_ERROR, bad.code));
}

// The last argument names each test after its case, so the names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Drives, VcdSrcBadDriveTest,
    ::testing::Values(
        BadDrive{"missing", "vcd:///dev/pmf-sim-no-such-drive", 0, PMF_RESOURCE_ERROR_OPEN_READ},
        BadDrive{"not_a_block_device", "vcd://%s", -1, PMF_RESOURCE_ERROR_OPEN_READ},
        BadDrive{"toc_header_fails", "vcd://%s", 1, PMF_RESOURCE_ERROR_OPEN_READ},
        BadDrive{"toc_entry_fails", "vcd://%s", 2, PMF_RESOURCE_ERROR_OPEN_READ},
        BadDrive{"lead_out_fails", "vcd://%s", 3, PMF_RESOURCE_ERROR_OPEN_READ},
        // The disc has video tracks 1 and 2.
        BadDrive{"track_past_the_disc", "vcd://%s,3", 0, PMF_RESOURCE_ERROR_NOT_FOUND}),
    [](const ::testing::TestParamInfo<BadDrive> &param) { return param.param.name; });

TEST_F(VcdSrcTest, WithVcdparseGivesBackTheMpegTrack) {
  pmf::test::TempDir dir;
  const std::string mpeg = dir.path("movie.mpg");
  pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-f",
                              "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i",
                              "sine=sample_rate=44100", "-t", "1", "-target", "pal-vcd", mpeg},
                             {});
  // Each step needs the files of the one before it, so a tool that fails ends the test here with
  // its own error output.
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string cue = dir.path("videocd.cue"), image = dir.path("videocd.bin");
  run =
      pmf::test::run_program({PMF_TEST_VCDIMAGER, "-t", "vcd2", "-c", cue, "-b", image, mpeg}, {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  auto disc = pmf::test::SimCdrom::from_cue(cue, image);
  ASSERT_NE(disc, nullptr);
  // The movie is in the second CD track, which the source plays as its default video track 1.
  ASSERT_EQ(disc->track_starts().size(), 2u);
  attach(disc);

  auto p = pipeline("", "vcdparse");
  ASSERT_EQ(p->play_to_end(), "");
  Bytes out;
  for (const auto &buffer : p->buffers())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer.get()),
               PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  std::ifstream in(mpeg, std::ios::binary);
  const Bytes movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each raw sector of 2352 bytes gives 2324 bytes of MPEG data after vcdparse, so the output size
  // follows from the length of the track alone.
  EXPECT_EQ(out.size(), std::size_t(disc->sectors() - disc->track_starts()[1]) * 2324);
  // The track may hold sectors besides the movie's own, so the movie is looked for as one unbroken
  // run inside the output and not compared with all of it.
  EXPECT_NE(std::search(out.begin(), out.end(), movie.begin(), movie.end()), out.end());
}

}  // namespace
}  // namespace pmf::vcd::test
