// "uridecodebin" with the fake sources, demuxer and decoders: file, network, CD and dynamic
// sources; the decoding bins kept for reuse; the candidate list following the registry;
// queries folded over the exposed pads; redirects; the sizing of the network queue; and
// every failure in the order of its messages.
#include <gtest/gtest.h>

#include <cinttypes>

#include "plugins-vellam/pmf/playback/pmfplay-enum.h"
#include "tests/plugins-vellam/pmf/playback/playback_harness.h"
#include "tests/support/playback_fakes.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_registry.h"

namespace {

using namespace pmf::playback::testing;
using pmf::ObjectRef;

// Packets written to each stream of a fake container. A decoded pad is expected to give one buffer
// per packet, so the buffer counts checked below follow this number.
constexpr int kPackets = 6;

// The first element made by |factory| inside |bin| (transfer full), or NULL.
PmfElement *find_child(PmfElement *bin, const char *factory) {
  PmfElement *found = nullptr;
  PmfIterator *it = pmf_bin_iterate_recurse(PMF_BIN(bin));
  gpointer item;
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK) {
    PmfElementFactory *f = pmf_element_get_factory(PMF_ELEMENT(item));
    // The iterator hands over a reference with each item. The first match keeps it for the caller;
    // everything else, later matches included, gives it back in the else branch, so the loop runs
    // to the end instead of stopping at the match.
    if (!found && f && g_strcmp0(PMF_PLUGIN_FEATURE_NAME(f), factory) == 0)
      found = PMF_ELEMENT(item);
    else
      pmf_object_unref(item);
  }
  pmf_iterator_free(it);
  return found;
}

// Fixture of the tests that decode something. Each test makes its DecodeRun as a local, so the run
// is torn down before the fixture lets go of the file it reads from.
class URIDecodeBinTest : public ::testing::Test {
 protected:
  // Runs before every test of the fixture, so load_fakes has to bear being called again in the
  // same process.
  void SetUp() override { load_fakes(); }

  // A fake container of |streams| streams in a temporary file.
  const TempFile &container(int streams) {
    // The fixture owns the file, and the reference returned is good only until the next call,
    // which replaces it. 64 is the same for every container made here; only the stream count, and
    // in the bitrate tests the bitrates, vary.
    file_ = std::make_unique<TempFile>(pmf::test::make_fake_container(streams, kPackets, 64));
    return *file_;
  }

  // The URI is set while the bin is still in NULL, and the bin is then left to the DecodeRun: no
  // reference is kept or dropped here. Signal handlers can still be connected before the first
  // state change.
  std::unique_ptr<DecodeRun> make_run(const std::string &uri) {
    PmfElement *bin = pmf_element_factory_make("uridecodebin", "decoder");
    g_object_set(bin, "uri", uri.c_str(), NULL);
    return std::make_unique<DecodeRun>(bin);
  }

  std::unique_ptr<TempFile> file_;
};

TEST_F(URIDecodeBinTest, PropertiesStartAsDocumented) {
  ObjectRef<PmfElement> bin(pmf::kAdopt, pmf_element_factory_make("uridecodebin", nullptr));
  // A new element comes with a floating reference. Sinking it makes that reference the one adopted
  // above, so the release by ObjectRef balances.
  pmf_object_ref_sink(bin.get());
  PmfCaps *caps = nullptr;
  gint size;
  gint64 duration;
  gboolean expose_all, download, buffering;
  guint speed;
  // The variadic call writes through these pointers unchecked, so each variable must have the
  // width of its property: gint for "buffer-size", but gint64 for "buffer-duration".
  g_object_get(bin.get(), "caps", &caps, "buffer-size", &size, "buffer-duration", &duration,
               "expose-all-streams", &expose_all, "download", &download, "use-buffering",
               &buffering, "connection-speed", &speed, NULL);
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps_text(caps),
            "video/x-raw-yuv; video/x-raw-rgb; video/x-raw-gray; audio/x-raw-int; "
            "audio/x-raw-float; text/plain; text/x-pango-markup; video/x-dvd-subpicture; "
            "subpicture/x-pgs");
  pmf_caps_unref(caps);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(duration, -1);
  EXPECT_TRUE(expose_all);
  EXPECT_FALSE(download);
  EXPECT_FALSE(buffering);
  EXPECT_EQ(speed, 0u);
  g_object_set(bin.get(), "connection-speed", 500u, NULL);
  g_object_get(bin.get(), "connection-speed", &speed, NULL);
  EXPECT_EQ(speed, 500u);
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(bin.get(), PMF_ELEMENT_IS_SOURCE));
}

TEST_F(URIDecodeBinTest, FileOfThreeStreamsGivesThreePadsAndOneNoMorePads) {
  auto run = make_run(container(3).uri());
  // Off by default; it is turned on so that the check on the decoding bin further down shows it
  // being handed on.
  g_object_set(run->bin(), "use-buffering", TRUE, NULL);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  std::vector<std::string> events = run->events();
  // Comparing the whole list checks the order of the pads and that no fourth one came, which a
  // count alone would not.
  EXPECT_EQ(run->events_with("pad-added"),
            (std::vector<std::string>{"pad-added src0", "pad-added src1", "pad-added src2"}));
  EXPECT_EQ(run->count("no-more-pads"), 1);
  EXPECT_EQ(run->count("drained"), 1);
  for (const char *pad : {"src0", "src1", "src2"}) {
    EXPECT_EQ(run->buffers(pad).size(), size_t(kPackets)) << pad;
  }
  // A file source: the decoding bin linked straight to it, with the buffer limits.
  ObjectRef<PmfElement> decoder(pmf::kAdopt, find_child(run->bin(), "decodebin2"));
  ASSERT_TRUE(decoder);
  gboolean buffering;
  guint bytes, buffers;
  guint64 time;
  g_object_get(decoder.get(), "use-buffering", &buffering, "max-size-bytes", &bytes,
               "max-size-buffers", &buffers, "max-size-time", &time, NULL);
  EXPECT_TRUE(buffering);
  // 2097152 is 2 * 1024 * 1024 bytes. The bin was given no buffer size or duration, so these
  // limits are its own choice when buffering is on.
  EXPECT_EQ(bytes, 2097152u);
  EXPECT_EQ(buffers, 0u);
  EXPECT_EQ(time, 2 * PMF_SECOND);
  EXPECT_EQ(count_children(run->bin(), "typefind"), 1);  // the decoding bin's own
  // A file is not treated as a network stream, so no queue is put in front of the decoding bin.
  EXPECT_EQ(count_children(run->bin(), "queue2"), 0);
}

// Handler of "autoplug-continue": FALSE for the elementary streams of the fake demuxer ends the
// decoding there and exposes the pad as it is. The container's caps have another name and get
// TRUE, so the demuxer is still plugged.
gboolean stop_at_streams(PmfElement *, PmfPad *, PmfCaps *caps, gpointer) {
  return !pmf_structure_has_name(pmf_caps_get_structure(caps, 0), "application/x-pmf-fake-stream");
}

TEST_F(URIDecodeBinTest, ApplicationHandlersReplaceTheDefaults) {
  auto run = make_run(container(2).uri());
  g_signal_connect(run->bin(), "autoplug-continue", G_CALLBACK(stop_at_streams), nullptr);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->pad_caps("src0"), "application/x-pmf-fake-stream, id=(int)0");
  EXPECT_EQ(run->pad_caps("src1"), "application/x-pmf-fake-stream, id=(int)1");
  EXPECT_EQ(count_children(run->bin(), "fakedec"), 0);
}

// READY takes the decoding bin out of its parent but keeps it for the next run; NULL gives it up.
// The three runs compare the element's address to tell the two apart.
TEST_F(URIDecodeBinTest, ParkedDecoderIsReusedAfterReady) {
  auto run = make_run(container(2).uri());
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  // This reference is held to the end of the test. Without it the element could be freed in NULL
  // and a new one be made at the same address, and the comparison with the third decoder would
  // mean nothing.
  ObjectRef<PmfElement> first(pmf::kAdopt, find_child(run->bin(), "decodebin2"));
  ASSERT_EQ(pmf_element_set_state(run->pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(count_children(run->bin(), "decodebin2"), 0);
  EXPECT_EQ(run->count("pad-removed"), 2);
  // The removed pads leave the first run's sinks without input. Such a sink would get neither
  // preroll nor end of stream, and the pipeline waits for all of its sinks.
  run->drop_unlinked_sinks();
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  ObjectRef<PmfElement> second(pmf::kAdopt, find_child(run->bin(), "decodebin2"));
  EXPECT_EQ(second.get(), first.get());
  // The names go on counting.
  EXPECT_EQ(run->count("pad-added src3"), 1);
  // The run keeps its events over both plays, so this is one signal for each. In the same way the
  // first play had src0 and src1, and the second src2 and src3.
  EXPECT_EQ(run->count("no-more-pads"), 2);

  ASSERT_EQ(pmf_element_set_state(run->pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  run->drop_unlinked_sinks();
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  ObjectRef<PmfElement> third(pmf::kAdopt, find_child(run->bin(), "decodebin2"));
  // Still a different element although the first is alive, so the parked bin was not taken up
  // again after NULL.
  EXPECT_NE(third.get(), first.get());
}

TEST_F(URIDecodeBinTest, FactoryRegisteredBetweenRunsTakesPart) {
  const std::string mp3 = PMF_PLAYBACK_MEDIA_DIR "/cbr.mp3";
  auto run = make_run("file://" + mp3);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  // The tree's decoder first (mad's 32-bit samples); the fake one, ranked above it, once
  // registered.
  EXPECT_EQ(run->pad_caps("src0").rfind("audio/x-raw-int", 0), 0u) << run->pad_caps("src0");
  EXPECT_NE(run->pad_caps("src0").find("width=(int)32"), std::string::npos)
      << run->pad_caps("src0");

  ASSERT_EQ(pmf_element_set_state(run->pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  run->drop_unlinked_sinks();
  // The cookie changes whenever the registry's feature list does, which is how a list of
  // candidates made earlier can be known to be out of date. It has to be read before the
  // registration below.
  const guint32 cookie = pmf_registry_get_feature_list_cookie(pmf_registry_get_default());
  // g_type_from_name finds only a type that GObject already knows and gives 0 otherwise, so the
  // class must exist by now; what is new is its factory. One above PRIMARY puts it ahead of
  // decoders ranked PRIMARY.
  ASSERT_TRUE(pmf_element_register(nullptr, "fakempegaudiodec", PMF_RANK_PRIMARY + 1,
                                   g_type_from_name("FakeMpegAudioDec")));
  EXPECT_NE(pmf_registry_get_feature_list_cookie(pmf_registry_get_default()), cookie);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  // The pad is src1 because the numbering goes on from the first run's src0.
  EXPECT_EQ(run->pad_caps("src1").rfind("audio/x-raw-int", 0), 0u) << run->pad_caps("src1");
  EXPECT_EQ(run->count("warning: No decoder available"), 0);
  // Silence as long as each frame: 1152 samples of two channels.
  auto buffers = run->buffers("src1");
  ASSERT_FALSE(buffers.empty());
  // 1152 * 2 * 2 is 4608 bytes, two for each sample. The 32-bit decoder of the first run would
  // need 9216 for the same frame, so the size also tells which decoder was used.
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[1].get()), 1152u * 2 * 2);
}

TEST_F(URIDecodeBinTest, QueriesFoldTheAnswersOfAllPads) {
  auto run = make_run(container(2).uri());
  ASSERT_NE(pmf_element_set_state(run->pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // The answers are folded over the exposed pads, so the queries have to wait until the preroll is
  // over and both pads are there.
  ASSERT_TRUE(run->wait_for(PMF_MESSAGE_ASYNC_DONE)) << ::testing::PrintToString(run->events());
  PmfElement *bin = run->bin();
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 value = 0;
  ASSERT_TRUE(pmf_element_query_position(bin, &format, &value));
  EXPECT_EQ(value, gint64(6 * PMF_SECOND));
  ASSERT_TRUE(pmf_element_query_duration(bin, &format, &value));
  EXPECT_EQ(value, gint64(11 * PMF_SECOND));

  PmfQuery *seeking = pmf_query_new_seeking(PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_element_query(bin, seeking));
  // Preset to the opposite of what is expected, so that the FALSE checked below must come from the
  // answer. The other queries here do the same.
  gboolean seekable = TRUE;
  pmf_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
  EXPECT_FALSE(seekable);
  pmf_query_unref(seeking);

  PmfQuery *latency = pmf_query_new_latency();
  ASSERT_TRUE(pmf_element_query(bin, latency));
  gboolean live = FALSE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(latency, &live, &min, &max);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, 2 * PMF_MSECOND);
  EXPECT_EQ(max, 50 * PMF_MSECOND);
  pmf_query_unref(latency);
}

// Counterpart of the two-stream query above: the first stream alone can seek, so there it is the
// second one that makes the whole bin unseekable.
TEST_F(URIDecodeBinTest, OneSeekableStreamIsSeekable) {
  auto run = make_run(container(1).uri());
  ASSERT_NE(pmf_element_set_state(run->pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(run->wait_for(PMF_MESSAGE_ASYNC_DONE));
  PmfQuery *seeking = pmf_query_new_seeking(PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_element_query(run->bin(), seeking));
  gboolean seekable = FALSE;
  // Both start from values other than the expected ones. An end of -1 means that the end of the
  // seekable range is not known.
  gint64 start = -1, end = 0;
  pmf_query_parse_seeking(seeking, nullptr, &seekable, &start, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, -1);
  pmf_query_unref(seeking);
}

// Each of the source's two pads carries a container of two streams and gets a decoding bin of its
// own, hence 2 * 2 = 4 pads.
TEST_F(URIDecodeBinTest, DynamicSourceWithTwoNonRawPadsGetsTwoDecoders) {
  auto run = make_run(container(2).uri("pmfdyn"));
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->count("pad-added"), 4);
  // Both decoding bins come to an end of their pads, but the application must hear of it once,
  // after the last of them.
  EXPECT_EQ(run->count("no-more-pads"), 1);
  // After every pad.
  EXPECT_EQ(run->events_with("pad-added").size(), 4u);
  std::vector<std::string> events = run->events();
  // Positions in the list of events. The loop overwrites last_pad each time, so it ends at the
  // last pad added, which must come before the signal.
  size_t last_pad = 0, no_more = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].rfind("pad-added", 0) == 0)
      last_pad = i;
    if (events[i] == "no-more-pads")
      no_more = i;
  }
  EXPECT_GT(no_more, last_pad);
  EXPECT_EQ(count_children(run->bin(), "decodebin2"), 2);
}

// Raw audio needs no decoding, so each source pad is exposed through a queue and no decoding bin
// is made.
TEST_F(URIDecodeBinTest, RawCdPadsGoBehindQueuesOfTheirOwn) {
  auto run = make_run("cdda://2");
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->count("pad-added"), 2);
  EXPECT_EQ(run->count("no-more-pads"), 1);
  EXPECT_EQ(count_children(run->bin(), "queue2"), 2);
  EXPECT_EQ(count_children(run->bin(), "decodebin2"), 0);
  EXPECT_EQ(run->pad_caps("src0").rfind("audio/x-raw-int", 0), 0u) << run->pad_caps("src0");
  // No fake container is read here, so this count comes from the CD source and does not follow
  // kPackets.
  EXPECT_EQ(run->buffers("src0").size(), 5u);
  EXPECT_EQ(run->buffers("src1").size(), 5u);
}

// --- network streams --------------------------------------------------------------------------

class StreamTest : public URIDecodeBinTest {
 protected:
  std::unique_ptr<DecodeRun> make_stream_run(const std::string &uri) {
    auto run = make_run(uri);
    // The handler gets the fixture as its data, which is valid for as long as the run is, since
    // the run is a local of the test body.
    g_signal_connect(run->bin(), "source-setup", G_CALLBACK(on_source_setup), this);
    return run;
  }
  static void on_source_setup(PmfElement *, PmfElement *source, gpointer data) {
    // The signal only lends the source, so a reference of its own is taken. It keeps the element
    // readable after the bin has dropped it; a source made later replaces it.
    static_cast<StreamTest *>(data)->source_ = ObjectRef<PmfElement>(pmf::kNewRef, source);
  }
  ObjectRef<PmfElement> source_;
};

TEST_F(StreamTest, PausedOnlyAfterTheTypeIsFoundWithOneAsyncDone) {
  auto run = make_stream_run(container(2).uri("http"));
  g_object_set(run->bin(), "connection-speed", 300u, NULL);
  // The type of a network stream is known only once data has come, so the state change cannot
  // finish here and must say ASYNC.
  EXPECT_EQ(pmf_element_set_state(run->pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  ASSERT_TRUE(run->wait_for(PMF_MESSAGE_ASYNC_DONE)) << ::testing::PrintToString(run->events());
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  // Counted over the wait for PAUSED and the play that follows: neither the type detection nor the
  // decoding bin added after it may let a second one through.
  EXPECT_EQ(run->count("async-done"), 1) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->count("pad-added"), 2);
  EXPECT_EQ(run->count("no-more-pads"), 1);
  EXPECT_EQ(run->buffers("src1").size(), size_t(kPackets));

  ASSERT_TRUE(source_);
  gboolean iradio;
  guint speed;
  g_object_get(source_.get(), "iradio-mode", &iradio, "connection-speed", &speed, NULL);
  EXPECT_TRUE(iradio);
  EXPECT_EQ(speed, 300u);
  ObjectRef<PmfElement> queue(pmf::kAdopt, find_child(run->bin(), "queue2"));
  ASSERT_TRUE(queue);
  gboolean buffering;
  guint buffers;
  gchar *temp_template;
  g_object_get(queue.get(), "use-buffering", &buffering, "max-size-buffers", &buffers,
               "temp-template", &temp_template, NULL);
  EXPECT_TRUE(buffering);
  EXPECT_EQ(buffers, 0u);
  // "download" was not set, so the queue keeps its data in memory and has no file template.
  EXPECT_EQ(temp_template, nullptr);
  g_free(temp_template);
  ObjectRef<PmfElement> decoder(pmf::kAdopt, find_child(run->bin(), "decodebin2"));
  PmfCaps *sink_caps = nullptr;
  g_object_get(decoder.get(), "sink-caps", &sink_caps, NULL);
  ASSERT_NE(sink_caps, nullptr);
  // The type found by the outer bin is passed to the decoding bin as its sink caps, so it starts
  // from the container type.
  EXPECT_EQ(caps_text(sink_caps), "application/x-pmf-fake-container");
  pmf_caps_unref(sink_caps);
}

TEST_F(StreamTest, CapitalSchemeIsAStreamWithoutRadioMode) {
  // Written out by hand because the case of the scheme is the point of the test. The stream
  // handling still applies, as the queue shows, while "iradio-mode" stays off.
  const std::string uri = "HTTP://localhost" + container(1).path();
  auto run = make_stream_run(uri);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  gboolean iradio = TRUE;
  g_object_get(source_.get(), "iradio-mode", &iradio, NULL);
  EXPECT_FALSE(iradio);
  EXPECT_EQ(count_children(run->bin(), "queue2"), 1);
}

// The file template the queue should be given, built from the program name and the temporary
// directory of this process. A program "app" with "/tmp" gives "/tmp/app-XXXXXX", where the X's
// are the part replaced when the file is made.
std::string expected_template() {
  const gchar *program = g_get_prgname();
  gchar *name = g_strdup_printf("%s-XXXXXX", program ? program : "Plumora");
  gchar *path = g_build_filename(g_get_tmp_dir(), name, NULL);
  std::string out = path;
  g_free(path);
  g_free(name);
  return out;
}

// "download" is what the application asks for and "downloads" what should come of it. Asking is
// not enough: a stream of unknown size stays in memory.
struct DownloadCase {
  const char *name;
  const char *query;  // of the URI
  gboolean download;
  bool downloads;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one of StreamTest.
class DownloadTest : public StreamTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, QuickTimeOfKnownSizeIsDownloaded) {
  const DownloadCase &c = GetParam();
  auto run = make_stream_run(std::string("http://localhost") + PMF_PLAYBACK_MEDIA_DIR +
                             "/download.mov" + c.query);
  g_object_set(run->bin(), "download", c.download, NULL);
  ASSERT_NE(pmf_element_set_state(run->pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(run->wait_for(PMF_MESSAGE_ASYNC_DONE)) << ::testing::PrintToString(run->events());
  ObjectRef<PmfElement> queue(pmf::kAdopt, find_child(run->bin(), "queue2"));
  ASSERT_TRUE(queue);
  gchar *temp_template = nullptr;
  // Stays NULL if the queue has no file. It is read now, while the queue exists, but freed only
  // after READY, because the check there needs the path.
  gchar *temp_location = nullptr;
  g_object_get(queue.get(), "temp-template", &temp_template, "temp-location", &temp_location, NULL);
  if (c.downloads) {
    // A missing template is compared as an empty string, since making a std::string from NULL is
    // not allowed; the case then fails instead of crashing.
    EXPECT_EQ(temp_template ? temp_template : "", expected_template());
  } else {
    EXPECT_EQ(temp_template, nullptr);
  }
  g_free(temp_template);

  // Back to READY and PAUSED: the queue made after type detection went with the source,
  // and its download file with it.
  ASSERT_EQ(pmf_element_set_state(run->pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(count_children(run->bin(), "queue2"), 0);
  if (temp_location) {
    EXPECT_FALSE(g_file_test(temp_location, G_FILE_TEST_EXISTS)) << temp_location;
  }
  g_free(temp_location);
  run->drop_unlinked_sinks();
  ASSERT_NE(pmf_element_set_state(run->pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(run->wait_for(PMF_MESSAGE_ASYNC_DONE)) << ::testing::PrintToString(run->events());
  // One queue again, newly made for the second run: the first was seen to be gone in READY.
  EXPECT_EQ(count_children(run->bin(), "queue2"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadTest,
    ::testing::Values(DownloadCase{"known_size", "", TRUE, true},
                      DownloadCase{"unknown_size", "?size=unknown", TRUE, false},
                      DownloadCase{"not_asked", "", FALSE, false}),
    [](const ::testing::TestParamInfo<DownloadCase> &p) { return std::string(p.param.name); });

struct BitrateCase {
  const char *name;
  std::vector<std::uint32_t> bitrates;  // of the streams, 0: none told
  guint bytes;                          // the queue's max-size-bytes at the end; 0: untouched
};

class BitrateTest : public StreamTest, public ::testing::WithParamInterface<BitrateCase> {};

TEST_P(BitrateTest, BitratesSizeTheQueueOnceAllAreKnown) {
  const BitrateCase &c = GetParam();
  // One stream for each entry of the list, so a row sets both the number of streams and their
  // bitrates.
  file_ = std::make_unique<TempFile>(
      pmf::test::make_fake_container(int(c.bitrates.size()), kPackets, 64, c.bitrates));
  auto run = make_stream_run(file_->uri("http"));
  // The cast matters: the property is 64 bits wide and is read from the variable arguments at that
  // width.
  g_object_set(run->bin(), "buffer-duration", gint64(2 * PMF_SECOND), NULL);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  ObjectRef<PmfElement> queue(pmf::kAdopt, find_child(run->bin(), "queue2"));
  ASSERT_TRUE(queue);
  guint bytes = 0;
  g_object_get(queue.get(), "max-size-bytes", &bytes, NULL);
  if (c.bytes) {
    // The sum of the bitrates over the buffer duration, in bytes: (128000 + 1000000) * 2 s / 8 =
    // 282000. With one bitrate untold there is no sum, and the queue keeps its size.
    EXPECT_EQ(bytes, c.bytes);
  } else {
    // The default is read from a new queue rather than written here, so the row does not depend on
    // its value.
    ObjectRef<PmfElement> fresh(pmf::kAdopt, pmf_element_factory_make("queue2", nullptr));
    guint untouched = 0;
    g_object_get(fresh.get(), "max-size-bytes", &untouched, NULL);
    EXPECT_EQ(bytes, untouched);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BitrateTest,
                         ::testing::Values(BitrateCase{"both_known", {128000, 1000000}, 282000},
                                           BitrateCase{"one_unknown", {128000, 0}, 0}),
                         [](const ::testing::TestParamInfo<BitrateCase> &p) {
                           return std::string(p.param.name);
                         });

// --- redirects --------------------------------------------------------------------------------

PmfStructure *location(const char *uri, gint bitrate) {
  PmfStructure *s = pmf_structure_new("redirect", "new-location", G_TYPE_STRING, uri, NULL);
  // A bitrate of 0 leaves the field out altogether, which makes a location whose bitrate is
  // unknown rather than one of zero.
  if (bitrate)
    pmf_structure_set(s, "minimum-bitrate", G_TYPE_INT, bitrate, NULL);
  return s;
}

// Posts a redirect of |locations| from the source; the order of the locations that come out.
std::vector<std::string> redirect(guint speed,
                                  const std::vector<std::pair<const char *, gint>> &locations,
                                  std::string *first_location) {
  PmfElement *bin = pmf_element_factory_make("uridecodebin", nullptr);
  DecodeRun run(bin);
  g_object_set(bin, "connection-speed", speed, NULL);
  // This child is never started. It is there because a message posted by a child passes through
  // the bin's message handling, where the reordering is done, on its way to the bus.
  PmfElement *child = pmf_element_factory_make("fakesrc", "poster");
  pmf_bin_add(PMF_BIN(bin), child);
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  for (auto &[uri, bitrate] : locations) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, PMF_TYPE_STRUCTURE);
    // The value takes over the structure, so it is not freed here. The append below copies the
    // value, which is why the item is unset each time round.
    g_value_take_boxed(&item, location(uri, bitrate));
    pmf_value_list_append_value(&list, &item);
    g_value_unset(&item);
  }
  // The outer structure names the first location as given. If the order changes, this field has to
  // change with it, which the callers check through first_location.
  PmfStructure *s = location(locations[0].first, locations[0].second);
  pmf_structure_set_value(s, "locations", &list);
  g_value_unset(&list);
  // The message takes ownership of the structure.
  pmf_element_post_message(child, pmf_message_new_element(PMF_OBJECT(child), s));
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(run.bus(), pmf::test::bound(PMF_SECOND), PMF_MESSAGE_ELEMENT);
  std::vector<std::string> order;
  // Nothing came within the bound: the empty list makes the caller's comparison fail, and
  // first_location is left as it was.
  if (!message)
    return order;
  const PmfStructure *out = pmf_message_get_structure(message);
  // The reordered message must still name the element that posted the redirect, not the bin.
  EXPECT_EQ(PMF_MESSAGE_SRC(message), PMF_OBJECT(child));
  *first_location = pmf_structure_get_string(out, "new-location");
  const GValue *got = pmf_structure_get_value(out, "locations");
  for (guint i = 0; got && i < pmf_value_list_get_size(got); ++i)
    order.push_back(pmf_structure_get_string(
        pmf_value_get_structure(pmf_value_list_get_value(got, i)), "new-location"));
  // The strings belong to the message; they have been copied into std::string by now.
  pmf_message_unref(message);
  return order;
}

TEST(RedirectTest, LocationsAreOrderedByWhetherTheirBitrateSuits) {
  std::string first;
  using V = std::vector<std::string>;
  // The speed is in thousands of bits per second, so 500 stands for 500000. "ok" at 300000 fits
  // and comes first, "none" cannot be judged and follows, and "high" at 800000 goes last but is
  // kept.
  EXPECT_EQ(redirect(500, {{"high", 800000}, {"none", 0}, {"ok", 300000}}, &first),
            (V{"ok", "none", "high"}));
  EXPECT_EQ(first, "ok");
  // A speed of 0 means unknown, so there is nothing to judge by and the given order stands.
  EXPECT_EQ(redirect(0, {{"high", 800000}, {"none", 0}, {"ok", 300000}}, &first),
            (V{"high", "none", "ok"}));
  EXPECT_EQ(first, "high");
  EXPECT_EQ(redirect(500, {{"high", 800000}}, &first), (V{"high"}));
}

// --- failures ---------------------------------------------------------------------------------

using pmf::test::WithoutFactory;

// Links the source's pad to a sink of the application first, so that the bin cannot.
void take_source_pad(PmfElement *bin, PmfElement *source, gpointer) {
  // Runs while the source is being set up, before the bin links it. The sink goes into the same
  // bin because elements can only be linked under a common parent; the bin's own link then finds
  // the pad taken.
  PmfElement *sink = pmf_element_factory_make("fakesink", "taker");
  pmf_bin_add(PMF_BIN(bin), sink);
  pmf_element_link(source, sink);
}

struct FailureCase {
  const char *name;
  const char *uri;      // "FILE": the fake container's file URI; "HTTP" its network URI
  const char *missing;  // a factory taken out of the registry, or NULL
  bool take_pad;        // the application links the source's pad itself
  // Each is compared with the start of the message received, so a row may leave out the tail of a
  // text.
  std::vector<std::string> messages;  // errors, warnings and element messages, in order
  bool fails;                         // the state change fails
};

class FailureTest : public URIDecodeBinTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, PostsItsMessagesInOrder) {
  const FailureCase &c = GetParam();
  // NULL becomes an empty string here, but c.uri itself decides below whether the property is set
  // at all. "FILE" and "HTTP" are placeholders, as the path of the temporary file is known only
  // when the test runs.
  std::string uri = c.uri ? c.uri : "";
  if (uri == "FILE")
    uri = container(1).uri();
  else if (uri == "HTTP")
    uri = container(1).uri("http");
  std::unique_ptr<WithoutFactory> without;
  if (c.missing) {
    // Taken out before the bin is made. It is declared before the run, so it is destroyed after
    // it, and the factory stays away for the whole life of the pipeline.
    without = std::make_unique<WithoutFactory>(c.missing);
    EXPECT_TRUE(without->taken()) << c.missing;
  }
  PmfElement *bin = pmf_element_factory_make("uridecodebin", "decoder");
  if (c.uri)
    g_object_set(bin, "uri", uri.c_str(), NULL);
  DecodeRun run(bin);
  if (c.take_pad)
    g_signal_connect(bin, "source-setup", G_CALLBACK(take_source_pad), nullptr);
  const PmfStateChangeReturn ret = pmf_element_set_state(run.pipeline(), PMF_STATE_PAUSED);
  if (c.fails) {
    EXPECT_EQ(ret, PMF_STATE_CHANGE_FAILURE);
    // A failed start must leave no source behind in the property.
    PmfElement *source = nullptr;
    g_object_get(bin, "source", &source, NULL);
    EXPECT_EQ(source, nullptr);
  }
  // The result is ignored because a failed start need not bring an async-done. The wait is for
  // messages posted from streaming threads after the state change has returned.
  run.wait_for(PMF_MESSAGE_ASYNC_DONE, 1);
  run.drain_bus();
  std::vector<std::string> got;
  for (const std::string &e : run.events()) {
    // Keeps errors, warnings and element messages, and cuts the debug text after " | " down to its
    // last line. "error: A | place\nB" becomes "error: A | B", so the rows do not depend on where
    // in the source a message was posted.
    if (e.rfind("error", 0) == 0 || e.rfind("warning", 0) == 0 || e.rfind("element", 0) == 0)
      got.push_back(e.substr(0, e.find(" | ")) + (e.find(" | ") != std::string::npos
                                                      ? " | " + e.substr(e.rfind('\n') + 1)
                                                      : ""));
  }
  // Checked first, so that extra messages count as failures and the indexing below stays within
  // both lists.
  ASSERT_EQ(got.size(), c.messages.size()) << ::testing::PrintToString(run.events());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rfind(c.messages[i], 0), 0u) << got[i] << " / " << c.messages[i];
  }
}

// A std::string rather than a literal, so that the rows can join it with + to the literals around
// it.
const std::string kMissing = "Missing element '";

// The rows follow the start of the bin, from the URI through the source to the decoding bin. A
// missing element gives a missing-plugin message before its error, and mostly a second error from
// the step that needed it. In the last row the queue is needed only after the type is found, when
// the state change has already returned, so the messages are the only sign of the failure.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTest,
    ::testing::Values(
        FailureCase{
            "no_uri", nullptr, nullptr, false, {"error: No URI specified to play from."}, true},
        FailureCase{"invalid_uri",
                    "not a uri",
                    nullptr,
                    false,
                    {"error: Invalid URI \"not a uri\"."},
                    true},
        FailureCase{
            "no_handler",
            "pmfnothing://x",
            nullptr,
            false,
            {"element: missing-plugin", "error: No URI handler implemented for \"pmfnothing\"."},
            true},
        FailureCase{"no_queue2_for_raw_pads",
                    "cdda://1",
                    "queue2",
                    false,
                    {"element: missing-plugin",
                     "error: " + kMissing + "queue2' - check your Plumora installation.",
                     "error: Source element is invalid."},
                    true},
        FailureCase{"no_typefind",
                    "HTTP",
                    "typefind",
                    false,
                    {"element: missing-plugin",
                     "error: " + kMissing + "typefind' - check your Plumora installation.",
                     "error: Your Plumora installation is missing a plug-in. | No typefind "
                     "element, check your installation"},
                    true},
        FailureCase{
            "source_does_not_link_to_typefind",
            "HTTP",
            nullptr,
            true,
            {"error: Plumora error: negotiation problem. | Can't link source to typefind element"},
            true},
        FailureCase{
            "source_does_not_link_to_decoder",
            "FILE",
            nullptr,
            true,
            {"error: Plumora error: negotiation problem. | Can't link source to decoder element"},
            true},
        FailureCase{"no_decodebin2",
                    "FILE",
                    "decodebin2",
                    false,
                    {"element: missing-plugin",
                     "error: " + kMissing + "decodebin2' - check your Plumora installation.",
                     "error: Your Plumora installation is missing a plug-in. | No decodebin2 "
                     "element, check your installation"},
                    true},
        FailureCase{"no_queue2_after_type_detection",
                    "HTTP",
                    "queue2",
                    false,
                    {"element: missing-plugin",
                     "error: " + kMissing + "queue2' - check your Plumora installation."},
                    false}),
    [](const ::testing::TestParamInfo<FailureCase> &p) { return std::string(p.param.name); });

}  // namespace
