// cdaudio with Debian's libcdaudio on the simulated drive: a three-track audio disc of four
// minutes played, paused, resumed and repositioned by the drive; position and duration from
// the disc; refused seeks; each refusal of the drive as its error; the disc id as cd-discid
// computes it on the same simulated drive.
#include "plugins-teskor/ext/cdaudio/pmfcdaudio.h"
#include "tests/support/pmf_cdrom_sim.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_program.h"

#include <linux/cdrom.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::cdaudio::test {
namespace {

using pmf::kAdopt;
using pmf::ObjectRef;
using pmf::test::SimCdrom;

constexpr const char *kDevice = "/dev/pmf-test-cdrom";
// Tracks at 0:00, 1:00 and 2:30 of a 4:00 disc.
const std::vector<guint32> kTracks = {0, 4500, 11250};
constexpr guint32 kSectors = 18000;
constexpr gint64 kSecond = 1000000000;

// A pipeline holding "cdaudio" on the simulated drive.
struct Player {
  Player() : drive(SimCdrom::audio_disc(kTracks, kSectors)), attachment(kDevice, drive) {
    pipeline.reset(PMF_ELEMENT(g_object_ref_sink(pmf_pipeline_new(nullptr))));
    cd = pmf_element_factory_make("cdaudio", "cd");
    EXPECT_NE(cd, nullptr);
    g_object_set(cd, "device", kDevice, nullptr);
    pmf_bin_add(PMF_BIN(pipeline.get()), cd);
    bus.reset(pmf_element_get_bus(pipeline.get()));
  }
  ~Player() { pmf_element_set_state(pipeline.get(), PMF_STATE_NULL); }
  PmfStateChangeReturn set(PmfState state) {
    const PmfStateChangeReturn ret = pmf_element_set_state(pipeline.get(), state);
    if (ret == PMF_STATE_CHANGE_ASYNC)
      return pmf_element_get_state(pipeline.get(), nullptr, nullptr,
                                   pmf::test::bound(5 * PMF_SECOND));
    return ret;
  }
  gint64 query(bool position, PmfFormat format) {
    gint64 value = -1;
    PmfFormat f = format;
    const gboolean ok = position ? pmf_element_query_position(cd, &f, &value)
                                 : pmf_element_query_duration(cd, &f, &value);
    return ok ? value : -1;
  }
  // "error"/"warning", then the user text of the first such message on the bus, or "".
  std::string message() {
    PmfMessage *m = pmf_bus_timed_pop_filtered(
        bus.get(), 0, PmfMessageType(PMF_MESSAGE_ERROR | PMF_MESSAGE_WARNING));
    if (!m)
      return "";
    GError *error = nullptr;
    if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR)
      pmf_message_parse_error(m, &error, nullptr);
    else
      pmf_message_parse_warning(m, &error, nullptr);
    std::string text = std::string(PMF_MESSAGE_TYPE_NAME(m)) + " " +
                       g_quark_to_string(error->domain) + " " + std::to_string(error->code) + ": " +
                       error->message;
    g_error_free(error);
    pmf_message_unref(m);
    return text;
  }

  std::shared_ptr<SimCdrom> drive;
  pmf::test::devsim::Attachment attachment;
  ObjectRef<PmfElement> pipeline;
  PmfElement *cd = nullptr;
  ObjectRef<PmfBus> bus;
};

bool seek(PmfElement *element, PmfFormat format, gdouble rate, PmfSeekType type, gint64 start) {
  return pmf_element_send_event(element, pmf_event_new_seek(rate, format, PMF_SEEK_FLAG_FLUSH, type,
                                                            start, PMF_SEEK_TYPE_NONE, -1));
}

TEST(CdAudio, Registration) {
  pmf::test::expect_factory_details("cdaudio", PMF_RANK_NONE, "cdaudio", "CD player", "Generic/Bin",
                                    "Play CD audio through the CD Drive");
  ObjectRef<PmfElement> cd(
      kAdopt, PMF_ELEMENT(g_object_ref_sink(pmf_element_factory_make("cdaudio", nullptr))));
  gchar *device = nullptr;
  gint volume = 0;
  g_object_get(cd.get(), "device", &device, "volume-bl", &volume, nullptr);
  EXPECT_STREQ(device, "/dev/cdrom");
  EXPECT_EQ(volume, 255);
  g_free(device);
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(cd.get(), PMF_ELEMENT_IS_SINK));
  EXPECT_NE(pmf_format_get_by_nick("track"), PMF_FORMAT_UNDEFINED);
  EXPECT_NE(pmf_format_get_by_nick("sector"), PMF_FORMAT_UNDEFINED);

  // Any "cd" URI is taken and given back; the drive stays the one of "device".
  PmfURIHandler *handler = PMF_URI_HANDLER(cd.get());
  EXPECT_EQ(pmf_uri_handler_get_uri(handler), nullptr);
  EXPECT_TRUE(pmf_uri_handler_set_uri(handler, "cd://3"));
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), "cd://3");
  EXPECT_FALSE(pmf_uri_handler_set_uri(handler, "file:///dev/cdrom"));
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), "cd://3");
  g_object_get(cd.get(), "device", &device, nullptr);
  EXPECT_STREQ(device, "/dev/cdrom");
  g_free(device);
}

// The drive plays from track 1; pausing and playing again resumes where it paused.
TEST(CdAudio, PlaysPausesAndResumes) {
  Player p;
  ASSERT_EQ(p.set(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS) << p.message();
  EXPECT_EQ(p.drive->audio_status(), CDROM_AUDIO_PLAY);
  EXPECT_FALSE(p.drive->tray_open());
  // libcdaudio counts the disc's length to its lead-out address, the 2 s lead-in included.
  EXPECT_EQ(p.query(false, PMF_FORMAT_TIME), 242 * kSecond);
  EXPECT_EQ(p.query(false, pmf_format_get_by_nick("track")), 3);
  g_usleep(300 * 1000);
  EXPECT_EQ(p.query(true, pmf_format_get_by_nick("track")), 1);
  ASSERT_EQ(p.set(PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(p.drive->audio_status(), CDROM_AUDIO_PAUSED);
  const guint32 paused_at = p.drive->current_frame();
  EXPECT_GE(paused_at, SimCdrom::kLeadIn + 15);  // 0.2 s at least
  ASSERT_EQ(p.set(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(p.drive->audio_status(), CDROM_AUDIO_PLAY);
  EXPECT_GE(p.drive->current_frame(), paused_at);
  EXPECT_EQ(p.drive->requests(CDROMRESUME), 1u);
  EXPECT_EQ(p.drive->requests(CDROMPLAYMSF), 1u);
  ASSERT_EQ(p.set(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_NE(p.drive->audio_status(), CDROM_AUDIO_PLAY);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  EXPECT_EQ(p.message(), "");
}

// A time seek plays from there; seeks in bytes, at another rate or relative are refused and
// the drive plays on. Position queries close together are answered from the status read.
TEST(CdAudio, SeeksAndPosition) {
  Player p;
  ASSERT_EQ(p.set(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS) << p.message();
  EXPECT_TRUE(seek(p.cd, PMF_FORMAT_TIME, 1.0, PMF_SEEK_TYPE_SET, 100 * kSecond + 400000000));
  const guint32 frame = p.drive->current_frame();
  EXPECT_GE(frame, SimCdrom::kLeadIn + 100 * 75);
  EXPECT_LT(frame, SimCdrom::kLeadIn + 101 * 75);
  g_usleep(1100 * 1000);
  const gint64 position = p.query(true, PMF_FORMAT_TIME);
  EXPECT_GE(position, 101 * kSecond);
  EXPECT_LE(position, 103 * kSecond);
  EXPECT_EQ(p.query(true, pmf_format_get_by_nick("track")), 2);
  const guint status_reads = p.drive->requests(CDROMSUBCHNL);
  p.query(true, PMF_FORMAT_TIME);
  EXPECT_EQ(p.drive->requests(CDROMSUBCHNL), status_reads);
  EXPECT_EQ(p.query(true, PMF_FORMAT_BYTES), -1);

  const guint plays = p.drive->requests(CDROMPLAYMSF);
  EXPECT_FALSE(seek(p.cd, PMF_FORMAT_BYTES, 1.0, PMF_SEEK_TYPE_SET, 1000));
  EXPECT_FALSE(seek(p.cd, PMF_FORMAT_TIME, 2.0, PMF_SEEK_TYPE_SET, 10 * kSecond));
  EXPECT_FALSE(seek(p.cd, PMF_FORMAT_TIME, 1.0, PMF_SEEK_TYPE_CUR, 10 * kSecond));
  EXPECT_EQ(p.drive->requests(CDROMPLAYMSF), plays);
  EXPECT_EQ(p.drive->audio_status(), CDROM_AUDIO_PLAY);
  // A position the disc does not have is refused by the drive.
  EXPECT_FALSE(seek(p.cd, PMF_FORMAT_TIME, 1.0, PMF_SEEK_TYPE_SET, 500 * kSecond));
}

// Each refusal of the drive fails its transition with its own message; an unreadable table of
// contents is only a warning.
TEST(CdAudio, DriveRefusals) {
  struct Case {
    unsigned long request;
    PmfState state;
    const char *message;
  };
  const std::string device(kDevice);
  for (const Case &c : {
           Case{CDROMCLOSETRAY, PMF_STATE_PAUSED, "Could not close CD tray for device "},
           Case{CDROMPLAYMSF, PMF_STATE_PLAYING, "Could not play CD device "},
           Case{CDROMPAUSE, PMF_STATE_PAUSED, "Could not pause CD device "},
           Case{CDROMSTOP, PMF_STATE_READY, "Could not stop CD device "},
       }) {
    SCOPED_TRACE(c.message);
    Player p;
    if (c.state != PMF_STATE_PAUSED || c.request == CDROMCLOSETRAY) {
      p.drive->fail_request(c.request, EIO);
    } else {
      ASSERT_EQ(p.set(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
      p.drive->fail_request(c.request, EIO);
    }
    if (c.request == CDROMSTOP)
      ASSERT_EQ(p.set(PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(p.set(c.state), PMF_STATE_CHANGE_FAILURE);
    const std::string text = p.message();
    EXPECT_EQ(text.rfind(
                  "error pmf-library-error-quark 3: " + std::string(c.message) + device + ". (", 0),
              0u)
        << text;
    p.drive->fail_request(c.request, 0);
  }
  {
    Player p;
    p.drive->fail_toc_header();
    EXPECT_EQ(p.set(PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(p.message(), "warning pmf-library-error-quark 3: Could not retrieve CD track info.");
  }
  {
    ObjectRef<PmfElement> cd(
        kAdopt, PMF_ELEMENT(g_object_ref_sink(pmf_element_factory_make("cdaudio", nullptr))));
    g_object_set(cd.get(), "device", "/nonexistent/cdrom", nullptr);
    ObjectRef<PmfBus> bus(kAdopt, pmf_bus_new());
    pmf_element_set_bus(cd.get(), bus.get());
    EXPECT_EQ(pmf_element_set_state(cd.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    PmfMessage *m = pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_ERROR);
    ASSERT_NE(m, nullptr);
    GError *error = nullptr;
    pmf_message_parse_error(m, &error, nullptr);
    EXPECT_TRUE(g_str_has_prefix(error->message, "Could not init CD device /nonexistent/cdrom. ("))
        << error->message;
    g_error_free(error);
    pmf_message_unref(m);
    EXPECT_EQ(reinterpret_cast<PmfCDAudio *>(cd.get())->cd_desc, -1);
    pmf_element_set_state(cd.get(), PMF_STATE_NULL);
    // Messages left on the bus hold the element, which holds the bus.
    pmf_element_set_bus(cd.get(), nullptr);
  }
}

// The disc id read at READY to PAUSED is the one cd-discid computes on the same drive.
TEST(CdAudio, DiscIdMatchesCdDiscid) {
  Player p;
  ASSERT_EQ(p.set(PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS) << p.message();
  const gulong discid = reinterpret_cast<PmfCDAudio *>(p.cd)->discid;
  const auto run =
      pmf::test::run_program({PMF_CD_DISCID, kDevice}, {{"LD_PRELOAD", PMF_CDROMSIM_PRELOAD},
                                                        {"PMF_CDROMSIM_DEVICE", kDevice},
                                                        {"PMF_CDROMSIM_TRACKS", "0,4500,11250"},
                                                        {"PMF_CDROMSIM_SECTORS", "18000"}});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // "<id> <tracks> <offsets...> <seconds>"
  pmf::GCharPtr hex(g_strdup_printf("%08lx", discid));
  EXPECT_EQ(run.out.substr(0, run.out.find(' ')), hex.get()) << run.out;
  EXPECT_NE(run.out.find(" 3 150 4650 11400 "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace pmf::cdaudio::test
