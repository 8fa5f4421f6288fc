// The ALSA elements on a card without hardware: a test configuration whose PCMs keep real time
// and write to or read from files, and whose mixer holds scripted controls. alsasink plays
// exactly the samples sent, alsasrc records the capture file, alsamixer offers the controls as
// tracks, and the library's error reports reach the debug log.

#include "plugins-vellam/ext/alsa/pmfalsa.h"

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>
#include <pmf/app/pmfappsink.h>
#include <pmf/app/pmfappsrc.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/interfaces/mixeroptions.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The test card's "Broken Source" control has an item whose name cannot be read: alsa-lib's
// control plug-ins cannot report that, so the reading is failed here, in front of the library.
extern "C" int snd_mixer_selem_get_enum_item_name(snd_mixer_elem_t *elem, unsigned int idx,
                                                  size_t maxlen, char *str) {
  using Real = int (*)(snd_mixer_elem_t *, unsigned int, size_t, char *);
  // RTLD_NEXT looks past this program to the library's own function; calling it by name would come
  // straight back here. The static local makes the lookup happen once.
  static const auto real =
      reinterpret_cast<Real>(dlsym(RTLD_NEXT, "snd_mixer_selem_get_enum_item_name"));
  // Only item 1 of this one control fails. Item 0 is still read normally, so the mixer meets the
  // error partway through the list.
  if (idx == 1 && g_strcmp0(snd_mixer_selem_get_name(elem), "Broken Source") == 0)
    return -EIO;
  return real(elem, idx, maxlen, str);
}

namespace {

using pmf::test::LaunchPipeline;

// One frame is two 16-bit samples, 4 bytes, so a second takes 32000 bytes. Byte order 1234 is
// little-endian, which is how test_samples() writes its bytes.
constexpr char kCaps[] =
    "audio/x-raw-int, rate=(int)8000, channels=(int)2, width=(int)16, depth=(int)16, "
    "signed=(boolean)true, endianness=(int)1234";

// The test card's configuration, read by alsa-lib from the home directory given to it.
class AlsaCard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One directory serves the whole suite, and HOME must point to it before a test opens a
    // device. Tests write in.raw themselves before they start a pipeline that reads it.
    home_ = new pmf::test::TempDir();
    const std::string plugins = PMF_ALSA_TEST_PLUGINS;
    // Both plug-in types come from the same library. testout and liveout write to different files,
    // so the sink tests do not read each other's output.
    home_->write_file(".asoundrc", "pcm_type.pmfpaced { lib \"" + plugins +
                                       "\" }\n"
                                       "ctl_type.pmfscripted { lib \"" +
                                       plugins +
                                       "\" }\n"
                                       "pcm.testout { type pmfpaced file \"" +
                                       home_->path("out.raw") +
                                       "\" }\n"
                                       "pcm.liveout { type pmfpaced file \"" +
                                       home_->path("live.raw") +
                                       "\" }\n"
                                       "pcm.testin { type pmfpaced infile \"" +
                                       home_->path("in.raw") +
                                       "\" }\n"
                                       "ctl.testmixer { type pmfscripted }\n");
    g_setenv("HOME", home_->path().c_str(), TRUE);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // A file that does not exist reads as an empty string, so a device that never wrote anything
  // shows up as a difference in size.
  static std::string read_file(const std::string &name) {
    std::ifstream in(home_->path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static pmf::test::TempDir *home_;
};

pmf::test::TempDir *AlsaCard::home_ = nullptr;

// Stereo 16-bit frames that are never silent, so that silence around them stands out.
std::string test_samples(size_t frames) {
  // The loop counts samples, two to a frame. Values run from 1 to 20000, starting 1, 38, 75, and
  // repeat only after 20000 samples. That is 10000 frames, more than the tests here ask for, so a
  // dropped or repeated stretch cannot pass unnoticed.
  std::string bytes;
  for (size_t i = 0; i < frames * 2; ++i) {
    const gint16 v = static_cast<gint16>(1 + (i * 37) % 20000);
    // The low byte goes first: sample 7 is 1 + 259 = 260, written as 04 01.
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>(v >> 8));
  }
  return bytes;
}

// |bytes| of 16-bit samples without the silent samples before and after the sound.
std::string without_silence(const std::string &bytes) {
  // Both loops move a whole sample at a time, because one byte of a sound sample may well be zero:
  // 00 00 26 00 00 00 becomes 26 00. Silence in the middle is kept, so a gap in playback still
  // shows. Input that is all silence gives an empty string.
  size_t first = 0, last = bytes.size();
  while (first + 1 < last && bytes[first] == 0 && bytes[first + 1] == 0)
    first += 2;
  while (last >= first + 2 && bytes[last - 1] == 0 && bytes[last - 2] == 0)
    last -= 2;
  return bytes.substr(first, last - first);
}

// The card keeps real time: a second of buffer keeps a loaded machine from running it dry,
// which would put silence between the samples as a real card does.
TEST_F(AlsaCard, SinkPlaysExactlyTheSamplesSent) {
  const std::string sent = test_samples(8000);
  LaunchPipeline run(std::string("appsrc name=src caps=\"") + kCaps +
                     "\" ! alsasink name=sink device=testout sync=false buffer-time=1000000");
  // The change cannot finish yet: the sink waits for its first buffer, and nothing has been
  // pushed.
  ASSERT_EQ(pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_ASYNC);
  PmfAppSrc *src = PMF_APP_SRC(run.element("src"));
  // Pushed in uneven pieces with their times, as a decoder would.
  size_t offset = 0, piece = 1000;
  // Pieces alternate between 1000 and 3996 bytes, both whole frames of 4 bytes, and the last is
  // cut to the 1024 bytes that remain.
  while (offset < sent.size()) {
    const size_t size = std::min(piece, sent.size() - offset);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    memcpy(PMF_BUFFER_DATA(buffer), sent.data() + offset, size);
    // offset / 4 is the number of the frame that starts the piece: the second piece starts at
    // frame 250, which is 31.25 ms.
    PMF_BUFFER_TIMESTAMP(buffer) = pmf_util_uint64_scale(offset / 4, PMF_SECOND, 8000);
    PMF_BUFFER_DURATION(buffer) = pmf_util_uint64_scale(size / 4, PMF_SECOND, 8000);
    ASSERT_EQ(pmf_app_src_push_buffer(src, buffer), PMF_FLOW_OK);
    offset += size;
    piece = piece == 1000 ? 3996 : 1000;
  }
  // The end of stream has to be queued before play_to_end(), since the source would otherwise wait
  // for more data and the pipeline would not finish.
  pmf_app_src_end_of_stream(src);
  EXPECT_EQ(run.play_to_end(), "");
  const std::string played = without_silence(read_file("out.raw"));
  EXPECT_EQ(played.size(), sent.size());
  // Both ends are given for both ranges, so the comparison stays in bounds even when the sizes
  // differ.
  const auto differ = std::mismatch(played.begin(), played.end(), sent.begin(), sent.end());
  EXPECT_TRUE(played == sent) << "the card was given other samples than those sent, from byte "
                              << (differ.first - played.begin());
}

TEST_F(AlsaCard, SourceRecordsTheCaptureFile) {
  const std::string recorded_then = test_samples(4000);
  home_->write_file("in.raw", recorded_then);
  LaunchPipeline run(std::string("alsasrc device=testin ! ") + kCaps +
                     " ! appsink name=sink sync=false");
  // With a live source the change may succeed, go on in the background or report that there is no
  // preroll, so only failure is ruled out.
  ASSERT_NE(pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  std::string recorded;
  // Buffers need not match the file's length, and the last one may run past it. That is why only
  // the beginning of the recording is compared below.
  while (recorded.size() < recorded_then.size()) {
    PmfBuffer *buffer = pmf_app_sink_pull_buffer(PMF_APP_SINK(run.sink()));
    // A null buffer means that no more will come; stopping here keeps the loop from using it.
    ASSERT_NE(buffer, nullptr);
    recorded.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                    PMF_BUFFER_SIZE(buffer));
    pmf_buffer_unref(buffer);
  }
  EXPECT_TRUE(recorded.compare(0, recorded_then.size(), recorded_then) == 0)
      << "the recording does not start with the capture file";
}

// A live source prerolls the sink only once it plays: the sink starts its device then, and
// places the samples by the latency the pipeline gives it (its own until the pipeline has
// asked), so that everything recorded is played, in order, with nothing dropped or repeated.
TEST_F(AlsaCard, LiveSourcesPlayThroughTheSink) {
  const std::string recorded = test_samples(8000);
  home_->write_file("in.raw", recorded);
  // What the tone generator makes, from a pipeline that is not live.
  const std::string tone =
      "audiotestsrc num-buffers=4 samplesperbuffer=800 ! " + std::string(kCaps);
  {
    // The inner block destroys this pipeline before tone.raw is read for the table of cases below.
    LaunchPipeline reference(tone + " ! filesink location=" + home_->path("tone.raw"));
    ASSERT_EQ(reference.play_to_end(), "");
  }
  struct Case {
    std::string description;
    std::string expected;
  };
  // At 8000 Hz, 10 ms is 80 frames of 4 bytes, so 40 buffers are 12800 bytes. The tone is also
  // 12800 bytes, 4 * 800 frames, but zero samples at its ends are trimmed because the played file
  // is trimmed in the same way.
  const Case cases[] = {
      // 40 buffers of 10 ms, from the start of the recording.
      {"alsasrc device=testin num-buffers=40 ! " + std::string(kCaps),
       recorded.substr(0, 40 * 80 * 4)},
      {"audiotestsrc is-live=true num-buffers=4 samplesperbuffer=800 ! " + std::string(kCaps),
       without_silence(read_file("tone.raw"))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Without this, a case that wrote nothing could be judged by the file that the case before it
    // left.
    std::remove(home_->path("live.raw").c_str());
    LaunchPipeline run(c.description + " ! alsasink device=liveout");
    ASSERT_EQ(run.play_to_end(), "");
    // The device is closed before its file is read, so that the file is complete.
    pmf_element_set_state(run.pipeline(), PMF_STATE_NULL);
    const std::string played = without_silence(read_file("live.raw"));
    EXPECT_EQ(played.size(), c.expected.size());
    const auto differ =
        std::mismatch(played.begin(), played.end(), c.expected.begin(), c.expected.end());
    EXPECT_TRUE(played == c.expected)
        << "other samples played than those made, from byte " << (differ.first - played.begin());
  }
}

TEST_F(AlsaCard, MissingDeviceFailsWithAClearError) {
  LaunchPipeline run("audiotestsrc ! alsasink name=sink device=nosuchcard");
  EXPECT_EQ(pmf_element_set_state(run.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // The reference that the bus hands over is adopted, so the message is released with this object.
  // The wait has a limit, and an error that never comes gives null, which the next check catches.
  pmf::MiniObjectRef<PmfMessage> error(
      pmf::kAdopt,
      pmf_bus_timed_pop_filtered(run.bus(), pmf::test::bound(PMF_SECOND), PMF_MESSAGE_ERROR));
  ASSERT_TRUE(error);
  GError *err = nullptr;
  pmf_message_parse_error(error.get(), &err, nullptr);
  EXPECT_STREQ(err->message, "Could not open audio device for playback.");
  g_error_free(err);
}

// A direction of 0 takes any track with the label; otherwise the track must also have that flag.
// The first match wins, and null means there is none. Callers do not release the result.
PmfMixerTrack *track_named(PmfMixer *mixer, const char *label, PmfMixerTrackFlags direction) {
  for (const GList *t = pmf_mixer_list_tracks(mixer); t; t = t->next) {
    auto *track = PMF_MIXER_TRACK(t->data);
    if (g_strcmp0(track->label, label) == 0 &&
        (direction == 0 || PMF_MIXER_TRACK_HAS_FLAG(track, direction)))
      return track;
  }
  return nullptr;
}

TEST_F(AlsaCard, MixerOffersVolumesSwitchesAndOptionsAndSetsThem) {
  pmf::ObjectRef<PmfElement> element(pmf::kAdopt, pmf_element_factory_make("alsamixer", nullptr));
  ASSERT_TRUE(element);
  // The factory gives a floating reference. Sinking it makes it the one that the ObjectRef drops
  // at the end.
  pmf_object_ref_sink(element.get());
  g_object_set(element.get(), "device", "testmixer", nullptr);
  // The card is opened on the way to READY, so the tracks are looked up only after this change has
  // succeeded.
  ASSERT_EQ(pmf_element_set_state(element.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  PmfMixer *mixer = PMF_MIXER(element.get());

  PmfMixerTrack *master = track_named(mixer, "Master", PMF_MIXER_TRACK_OUTPUT);
  ASSERT_NE(master, nullptr);
  EXPECT_TRUE(PMF_MIXER_TRACK_HAS_FLAG(master, PMF_MIXER_TRACK_MASTER));
  EXPECT_EQ(master->num_channels, 2);
  EXPECT_EQ(master->min_volume, 0);
  EXPECT_EQ(master->max_volume, 100);
  // The call fills one value for each channel, so the array matches the two channels checked
  // above.
  gint volumes[2] = {};
  pmf_mixer_get_volume(mixer, master, volumes);
  EXPECT_EQ(volumes[0], 50);
  EXPECT_EQ(volumes[1], 60);
  // Each channel gets its own value, so swapped channels or one volume applied to both would be
  // noticed.
  gint wanted[2] = {30, 40};
  pmf_mixer_set_volume(mixer, master, wanted);
  pmf_mixer_get_volume(mixer, master, volumes);
  EXPECT_EQ(volumes[0], 30);
  EXPECT_EQ(volumes[1], 40);
  EXPECT_FALSE(PMF_MIXER_TRACK_HAS_FLAG(master, PMF_MIXER_TRACK_MUTE));
  // The flag is checked on the same track object before and after, so setting the mute has to
  // update the track as well.
  pmf_mixer_set_mute(mixer, master, TRUE);
  EXPECT_TRUE(PMF_MIXER_TRACK_HAS_FLAG(master, PMF_MIXER_TRACK_MUTE));

  PmfMixerTrack *capture = track_named(mixer, "Capture", PMF_MIXER_TRACK_INPUT);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->max_volume, 31);
  EXPECT_FALSE(PMF_MIXER_TRACK_HAS_FLAG(capture, PMF_MIXER_TRACK_RECORD));
  pmf_mixer_set_record(mixer, capture, TRUE);
  EXPECT_TRUE(PMF_MIXER_TRACK_HAS_FLAG(capture, PMF_MIXER_TRACK_RECORD));

  PmfMixerTrack *source = track_named(mixer, "Input Source", PMF_MIXER_TRACK_NONE);
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(PMF_IS_MIXER_OPTIONS(source));
  auto *options = PMF_MIXER_OPTIONS(source);
  std::vector<std::string> items;
  // The values are walked in place and copied into strings; the list itself is not freed here.
  for (GList *v = pmf_mixer_options_get_values(options); v; v = v->next)
    items.emplace_back(static_cast<const char *>(v->data));
  EXPECT_EQ(items, (std::vector<std::string>{"Mic", "Line", "CD"}));
  // A track of options has no flags and no channels, which is why it is looked up without a
  // direction.
  EXPECT_EQ(source->flags, 0);
  EXPECT_EQ(source->num_channels, 0);
  EXPECT_STREQ(pmf_mixer_get_option(mixer, options), "Line");
  pmf_mixer_set_option(mixer, options, const_cast<gchar *>("CD"));
  EXPECT_STREQ(pmf_mixer_get_option(mixer, options), "CD");

  // Reading item 1 fails in the override at the top, and the whole control is then left out, not
  // offered with a gap in its list.
  EXPECT_EQ(track_named(mixer, "Broken Source", PMF_MIXER_TRACK_NONE), nullptr)
      << "a control whose item names cannot be read offers no track";

  // A second mixer on the same card sees what the first one set.
  pmf::ObjectRef<PmfElement> second(pmf::kAdopt, pmf_element_factory_make("alsamixer", nullptr));
  pmf_object_ref_sink(second.get());
  g_object_set(second.get(), "device", "testmixer", nullptr);
  ASSERT_EQ(pmf_element_set_state(second.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  PmfMixerTrack *again = track_named(PMF_MIXER(second.get()), "Master", PMF_MIXER_TRACK_OUTPUT);
  ASSERT_NE(again, nullptr);
  // The first mixer is still open. Reading 30 through another element shows that the volume
  // reached the card and was not just remembered in the first one's track.
  pmf_mixer_get_volume(PMF_MIXER(second.get()), again, volumes);
  EXPECT_EQ(volumes[0], 30);
  pmf_element_set_state(second.get(), PMF_STATE_NULL);
  pmf_element_set_state(element.get(), PMF_STATE_NULL);
}

TEST_F(AlsaCard, MixerOfAMissingCardFailsReady) {
  pmf::ObjectRef<PmfElement> element(pmf::kAdopt, pmf_element_factory_make("alsamixer", nullptr));
  pmf_object_ref_sink(element.get());
  g_object_set(element.get(), "device", "nosuchmixer", nullptr);
  EXPECT_EQ(pmf_element_set_state(element.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  pmf_element_set_state(element.get(), PMF_STATE_NULL);
}

TEST(AlsaErrorWrapper, LibraryReportsBecomeWarningLinesOfTheAlsaCategory) {
  // The category may not have been set up in this process, as this test starts no ALSA element
  // itself. It is created only when absent.
  if (!alsa_debug)
    PMF_DEBUG_CATEGORY_INIT(alsa_debug, "alsa", 0, "alsa plugins");
  // Warnings have to pass the threshold, or the log function below would not be called for them.
  pmf_debug_category_set_threshold(alsa_debug, PMF_LEVEL_WARNING);
  struct Line {
    std::string text, file, function;
    gint line = 0;
    PmfDebugLevel level = PMF_LEVEL_NONE;
  };
  std::vector<Line> lines;
  // The lambda captures nothing, so that it can be passed as a plain function pointer; the vector
  // reaches it through the data argument. Text and names are copied into strings, so the lines do
  // not depend on pointers from the call.
  auto capture = [](PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                    const gchar *function, gint line, GObject *, PmfDebugMessage *message,
                    gpointer data) {
    if (category == alsa_debug)
      static_cast<std::vector<Line> *>(data)->push_back(
          {pmf_debug_message_get(message), file, function, line, level});
  };
  pmf_debug_add_log_function(capture, &lines);
  // A nonzero error code adds its description to the text, as -ENOENT does here, while the second
  // report has code 0 and ends with the message itself.
  pmf_alsa_error_wrapper("pcm.c", 42, "snd_pcm_open", -ENOENT, "cannot open %s", "card");
  pmf_alsa_error_wrapper("conf.c", 7, "parse", 0, "bad line %d", 3);
  // The address of the vector is the key for removal. The function must be gone before the vector
  // is, or a later log line would write to a dead object.
  pmf_debug_remove_log_function_by_data(&lines);
  pmf_debug_category_set_threshold(alsa_debug, PMF_LEVEL_NONE);

  // The checks below index both lines, so a wrong count has to end the test here.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "alsalib error: cannot open card: No such file or directory");
  EXPECT_EQ(lines[0].file, "pcm.c");
  EXPECT_EQ(lines[0].function, "snd_pcm_open");
  EXPECT_EQ(lines[0].line, 42);
  EXPECT_EQ(lines[0].level, PMF_LEVEL_WARNING);
  EXPECT_EQ(lines[1].text, "alsalib error: bad line 3");
}

}  // namespace
