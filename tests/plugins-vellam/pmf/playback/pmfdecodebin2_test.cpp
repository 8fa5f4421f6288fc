// "decodebin2" and "decodebin" on the fake container: plugging from the registry, the
// auto-plugging signals, exposing the streams together, draining and restarting.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins-vellam/pmf/playback/pmfplay-enum.h"
#include "tests/plugins-vellam/pmf/playback/playback_harness.h"
#include "tests/support/playback_fakes.h"

namespace {

using namespace pmf::playback::testing;

// Packets per stream in the file make_run() writes. The fake decoder turns one packet into one
// buffer, so the tests expect this same number at each decoded pad.
constexpr int kPackets = 6;

class DecodeBinTest : public ::testing::Test {
 protected:
  void SetUp() override { load_fakes(); }

  // A pipeline "filesrc ! |factory|" over a fake container of |streams| streams.
  std::unique_ptr<DecodeRun> make_run(int streams, const char *factory = "decodebin2") {
    // filesrc is given only the path, so the fixture owns the file. The run is a local of the test
    // body and goes first; the file outlives it.
    file_ = std::make_unique<TempFile>(pmf::test::make_fake_container(streams, kPackets, 64));
    PmfElement *src = pmf_element_factory_make("filesrc", "src");
    g_object_set(src, "location", file_->path().c_str(), NULL);
    PmfElement *bin = pmf_element_factory_make(factory, "decoder");
    // Only EXPECT works here: the ASSERT macros return without a value, which a function with a
    // result can't do.
    EXPECT_NE(bin, nullptr);
    return std::make_unique<DecodeRun>(bin, src);
  }

  std::unique_ptr<TempFile> file_;
};

// Where |event| stands in |events|, or -1.
int position(const std::vector<std::string> &events, const std::string &event) {
  // Compares the whole string and gives the first occurrence, so an event with a " last" suffix
  // has to be asked for with that suffix.
  auto it = std::find(events.begin(), events.end(), event);
  return it == events.end() ? -1 : int(it - events.begin());
}

TEST_F(DecodeBinTest, ExposesEveryStreamTogetherThenNoMorePadsOnce) {
  auto run = make_run(3);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  std::vector<std::string> events = run->events();
  const int last = position(events, "new-decoded-pad src2 last");
  // Stops when the last pad was never announced, because this position is the reference for the
  // order checks that follow.
  ASSERT_GE(last, 0) << ::testing::PrintToString(events);
  EXPECT_LT(position(events, "new-decoded-pad src0"), last);
  EXPECT_LT(position(events, "new-decoded-pad src1"), last);
  EXPECT_LT(position(events, "pad-added src2"), last);
  EXPECT_GT(position(events, "no-more-pads"), last);
  EXPECT_EQ(run->count("no-more-pads"), 1);
  EXPECT_EQ(run->count("drained"), 1);
  // The broken decoder was tried first for every stream; its errors stayed inside.
  EXPECT_EQ(run->count("error"), 0) << ::testing::PrintToString(events);
  // One working decoder stays for each of the three streams. A candidate that failed must be taken
  // out of the bin again, hence no fakebrokendec among the children.
  EXPECT_EQ(count_children(run->bin(), "fakedec"), 3);
  EXPECT_EQ(count_children(run->bin(), "fakebrokendec"), 0);
  EXPECT_EQ(count_children(run->bin(), "fakedemux"), 1);
  EXPECT_EQ(count_children(run->bin(), "multiqueue"), 1);
  for (const char *pad : {"src0", "src1", "src2"}) {
    EXPECT_EQ(run->pad_caps(pad), pmf::test::kFakeDecodedCaps) << pad;
    auto buffers = run->buffers(pad);
    ASSERT_EQ(buffers.size(), size_t(kPackets)) << pad;
    // The first byte of a fake packet is its stream's number. For "src2", pad[3] is '2', and '2' -
    // '0' gives 2, which shows that the pads come out in stream order and carry their own data.
    EXPECT_EQ(PMF_BUFFER_DATA(buffers[0].get())[0], guint8(pad[3] - '0')) << pad;
  }
}

TEST_F(DecodeBinTest, OlderNameGivesTheSameBin) {
  auto run = make_run(2, "decodebin");
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->count("new-decoded-pad src1 last"), 1);
  EXPECT_EQ(run->count("no-more-pads"), 1);
  EXPECT_EQ(run->buffers("src0").size(), size_t(kPackets));
}

// Answers FALSE only for the demuxed stream caps. The container's caps still get TRUE, so the
// demuxer is plugged and autoplugging ends right behind it.
gboolean stop_at_streams(PmfElement *, PmfPad *, PmfCaps *caps, gpointer) {
  return !pmf_structure_has_name(pmf_caps_get_structure(caps, 0), "application/x-pmf-fake-stream");
}

TEST_F(DecodeBinTest, AutoplugContinueFalseExposesThePadAsItIs) {
  auto run = make_run(2);
  g_signal_connect(run->bin(), "autoplug-continue", G_CALLBACK(stop_at_streams), nullptr);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->pad_caps("src0"), "application/x-pmf-fake-stream, id=(int)0");
  EXPECT_EQ(run->pad_caps("src1"), "application/x-pmf-fake-stream, id=(int)1");
  EXPECT_EQ(count_children(run->bin(), "fakedec"), 0);
  // Stopping on the application's answer is not the same as finding no element for the caps, so
  // nothing is reported as unknown.
  EXPECT_EQ(run->count("unknown-type"), 0);
}

struct SelectCase {
  const char *name;
  const char *factory;  // the one answered with |result|, the others TRY
  PmfAutoplugSelectResult result;
  gboolean expose_all;
  int pads;              // exposed
  int unknown;           // "unknown-type" emissions
  const char *pad_caps;  // of "src0"
  bool error;            // nothing exposed: the bin says so
};

PmfAutoplugSelectResult select_by_case(PmfElement *, PmfPad *, PmfCaps *,
                                       PmfElementFactory *factory, gpointer data) {
  auto *c = static_cast<const SelectCase *>(data);
  // A prefix, so one case can cover several factories: "fake" matches fakedemux, fakedec and
  // fakebrokendec, "fakedec" leaves the other two alone, and "fakeb" matches just fakebrokendec.
  const bool match = g_str_has_prefix(PMF_PLUGIN_FEATURE_NAME(factory), c->factory);
  return match ? c->result : PMF_AUTOPLUG_SELECT_TRY;
}

class SelectTest : public DecodeBinTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTest, AnswersDecideEachCandidate) {
  const SelectCase &c = GetParam();
  auto run = make_run(2);
  g_object_set(run->bin(), "expose-all-streams", c.expose_all, NULL);
  // The handler gets the address of the test's own parameter, which lasts through the run. The
  // const_cast is only for the untyped pointer; select_by_case() casts back to const.
  g_signal_connect(run->bin(), "autoplug-select", G_CALLBACK(select_by_case),
                   const_cast<SelectCase *>(&c));
  const bool eos = run->play_to_end();
  EXPECT_EQ(eos, !c.error) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->count("pad-added"), c.pads) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->count("unknown-type"), c.unknown);
  // Each unknown type also posts a missing-plugin element message, so both counts share one
  // expected number.
  EXPECT_EQ(run->count("element: missing-plugin"), c.unknown);
  if (c.pads) {
    EXPECT_EQ(run->pad_caps("src0"), c.pad_caps);
  }
  EXPECT_EQ(run->count("error: "), c.error ? 1 : 0) << ::testing::PrintToString(run->events());
}

// EXPOSE on the demuxer puts the container itself on one pad. Skipping "fake" leaves the container
// with no candidate: one unknown type, exposed if expose_all is TRUE, otherwise no pad and an
// error. Skipping "fakedec" leaves only the broken decoder, so both streams end up unknown but
// exposed. Skipping "fakeb" leaves the good decoder, so the caps are decoded ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectTest,
    ::testing::Values(SelectCase{"expose_container", "fakedemux", PMF_AUTOPLUG_SELECT_EXPOSE, TRUE,
                                 1, 0, "application/x-pmf-fake-container", false},
                      SelectCase{"skip_decoders", "fake", PMF_AUTOPLUG_SELECT_SKIP, TRUE, 1, 1,
                                 "application/x-pmf-fake-container", false},
                      SelectCase{"skip_stream_decoders", "fakedec", PMF_AUTOPLUG_SELECT_SKIP, TRUE,
                                 2, 2, "application/x-pmf-fake-stream, id=(int)0", false},
                      SelectCase{"skip_all_decoders_of_streams", "fakeb", PMF_AUTOPLUG_SELECT_SKIP,
                                 TRUE, 2, 0, pmf::test::kFakeDecodedCaps, false},
                      SelectCase{"nothing_exposable", "fake", PMF_AUTOPLUG_SELECT_SKIP, FALSE, 0, 1,
                                 "", true}),
    [](const ::testing::TestParamInfo<SelectCase> &p) { return std::string(p.param.name); });

// Connected to "element-added", so the demuxer is changed as soon as the bin adds it, before it
// has parsed any data. The factory is checked for null before its name is read.
void quiet_demuxer(PmfBin *, PmfElement *element, gpointer) {
  PmfElementFactory *factory = pmf_element_get_factory(element);
  if (factory && g_strcmp0(PMF_PLUGIN_FEATURE_NAME(factory), "fakedemux") == 0)
    g_object_set(element, "no-more-pads", FALSE, NULL);
}

TEST_F(DecodeBinTest, DemuxerThatNeverSaysNoMorePadsIsDoneAtItsEnd) {
  auto run = make_run(3);
  g_signal_connect(run->bin(), "element-added", G_CALLBACK(quiet_demuxer), nullptr);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  // With no signal from the demuxer, its end of stream has to complete the group. The result must
  // look the same from outside: a marked last pad and a single no-more-pads.
  EXPECT_EQ(run->count("new-decoded-pad src2 last"), 1);
  EXPECT_EQ(run->count("no-more-pads"), 1);
  for (const char *pad : {"src0", "src1", "src2"}) {
    EXPECT_EQ(run->buffers(pad).size(), size_t(kPackets)) << pad;
  }
}

// A demuxer that never says no-more-pads, with more packets than the multiqueue behind it
// holds: the streams are exposed when it fills up (the demuxer is held there, so its end never
// comes), and everything then flows.
TEST_F(DecodeBinTest, AFullMultiqueueExposesTheStreamsOfAQuietDemuxer) {
  // Far above the two buffers per queue set below, so the queues fill long before the demuxer
  // reaches its end.
  constexpr int kManyPackets = 40;
  // Built by hand, since make_run() writes kPackets packets, too few for this case. The file still
  // goes into file_, which keeps it alive.
  file_ = std::make_unique<TempFile>(pmf::test::make_fake_container(2, kManyPackets, 64));
  PmfElement *src = pmf_element_factory_make("filesrc", "src");
  g_object_set(src, "location", file_->path().c_str(), NULL);
  PmfElement *bin = pmf_element_factory_make("decodebin2", "decoder");
  ASSERT_NE(bin, nullptr);
  auto run = std::make_unique<DecodeRun>(bin, src);
  // Zero turns the byte and time limits off, so the buffer count alone decides when a queue is
  // full. The cast matters: g_object_set() is variadic and reads a 64-bit argument for this
  // property.
  g_object_set(run->bin(), "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
               guint64(0), NULL);
  g_signal_connect(run->bin(), "element-added", G_CALLBACK(quiet_demuxer), nullptr);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  const auto events = run->events();
  EXPECT_EQ(run->count("new-decoded-pad src1 last"), 1);
  EXPECT_EQ(run->count("no-more-pads"), 1);
  EXPECT_LT(position(events, "no-more-pads"), position(events, "drained"));
  for (const char *pad : {"src0", "src1"}) {
    EXPECT_EQ(run->buffers(pad).size(), size_t(kManyPackets)) << pad;
  }
}

TEST_F(DecodeBinTest, SubtitleEncodingReachesChildrenThatHaveIt) {
  auto run = make_run(1);
  g_object_set(run->bin(), "subtitle-encoding", "UTF-8", NULL);
  ASSERT_TRUE(run->play_to_end());
  PmfElement *dec = nullptr;
  PmfIterator *it = pmf_bin_iterate_elements(PMF_BIN(run->bin()));
  gpointer item;
  // The iterator hands out a reference with each item. The decoder's is kept in dec until the end
  // of the test; the others are dropped at once.
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK) {
    PmfElementFactory *f = pmf_element_get_factory(PMF_ELEMENT(item));
    if (f && g_strcmp0(PMF_PLUGIN_FEATURE_NAME(f), "fakedec") == 0)
      dec = PMF_ELEMENT(item);
    else
      pmf_object_unref(item);
  }
  pmf_iterator_free(it);
  ASSERT_NE(dec, nullptr);
  gchar *encoding = nullptr;
  g_object_get(dec, "subtitle-encoding", &encoding, NULL);
  EXPECT_STREQ(encoding, "UTF-8");
  g_free(encoding);
  // The first value was set before the decoder existed; this one must be passed on to a child
  // already plugged.
  g_object_set(run->bin(), "subtitle-encoding", "ISO-8859-2", NULL);
  g_object_get(dec, "subtitle-encoding", &encoding, NULL);
  EXPECT_STREQ(encoding, "ISO-8859-2");
  g_free(encoding);
  pmf_object_unref(dec);
}

TEST_F(DecodeBinTest, PlugsAgainAfterGoingBackToReady) {
  auto run = make_run(2);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  ASSERT_EQ(pmf_element_set_state(run->pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // Going to READY takes the autoplugged chain apart: both pads, the decoders and the multiqueue
  // go, so the next run starts plugging afresh.
  EXPECT_EQ(run->count("pad-removed"), 2);
  EXPECT_EQ(count_children(run->bin(), "fakedec"), 0);
  EXPECT_EQ(count_children(run->bin(), "multiqueue"), 0);
  // A pipeline reports end of stream only when all its sinks have had it. Sinks left over from the
  // removed pads would get no data and hold up the second run.
  run->drop_unlinked_sinks();
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  // Pad numbers go on across runs: the first used src0 and src1, the second src2 and src3. The
  // event counts are totals of both runs too.
  EXPECT_EQ(run->count("new-decoded-pad src3 last"), 1);
  EXPECT_EQ(run->count("no-more-pads"), 2);
  EXPECT_EQ(run->count("drained"), 2);
}

TEST_F(DecodeBinTest, SinkCapsReplaceTypeFinding) {
  // Only one stream is needed: the point is that the demuxer is still found when the caps come
  // from the property.
  auto run = make_run(1);
  PmfCaps *caps = pmf_caps_from_string("application/x-pmf-fake-container");
  g_object_set(run->bin(), "sink-caps", caps, NULL);
  pmf_caps_unref(caps);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  EXPECT_EQ(run->buffers("src0").size(), size_t(kPackets));
}

TEST_F(DecodeBinTest, MultiqueueTakesTheSizesAndBuffering) {
  auto run = make_run(2);
  // Values unlike each other, so that a limit passed to the wrong multiqueue property would show
  // up in the comparisons below.
  g_object_set(run->bin(), "max-size-bytes", 1000u, "max-size-buffers", 3u, "max-size-time",
               guint64(PMF_SECOND), "use-buffering", TRUE, NULL);
  ASSERT_TRUE(run->play_to_end()) << ::testing::PrintToString(run->events());
  PmfIterator *it = pmf_bin_iterate_elements(PMF_BIN(run->bin()));
  gpointer item;
  int found = 0;
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK) {
    PmfElementFactory *f = pmf_element_get_factory(PMF_ELEMENT(item));
    if (f && g_strcmp0(PMF_PLUGIN_FEATURE_NAME(f), "multiqueue") == 0) {
      guint bytes, buffers;
      guint64 time;
      gboolean buffering;
      g_object_get(item, "max-size-bytes", &bytes, "max-size-buffers", &buffers, "max-size-time",
                   &time, "use-buffering", &buffering, NULL);
      EXPECT_EQ(bytes, 1000u);
      EXPECT_EQ(buffers, 3u);
      EXPECT_EQ(time, guint64(PMF_SECOND));
      EXPECT_TRUE(buffering);
      ++found;
    }
    pmf_object_unref(item);
  }
  pmf_iterator_free(it);
  EXPECT_EQ(found, 1);
  // With use-buffering on, the multiqueue's buffering messages must get out through the decoder
  // bin to the bus.
  EXPECT_GE(run->count("buffering"), 1);
}

}  // namespace
