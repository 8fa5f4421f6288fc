// subtitleoverlay between test pads, over the fake renderers, parsers and overlays of the test
// module (tests/support/playback_fakes.h) and the real "textoverlay": which factories its
// registry filter takes and in which order it tries them, the shapes it builds, its fallbacks
// to passthrough and the messages they post, child errors, the subtitle flush event, "silent",
// the events that end inside it, what it refuses, and the messages of a rebuild posted with the
// bin unlocked.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>
#include <pmf/pmf.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins-vellam/pmf/playback/playback_harness.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_property_reader.h"

namespace pmf::playback::test {
namespace {

using pmf::test::caps;
using pmf::test::PadRef;
using pmf::test::Recorder;

constexpr const char *kRawVideo =
    "video/x-raw-yuv, format=(fourcc)I420, width=(int)16, height=(int)16, "
    "framerate=(fraction)10/1";
constexpr const char *kSurfaceVideo = "video/x-surface, framerate=(fraction)10/1";

using pmf::playback::testing::load_fakes;

std::string factory_of(PmfElement *element) {
  PmfElementFactory *factory = element ? pmf_element_get_factory(element) : nullptr;
  return factory ? PMF_PLUGIN_FEATURE_NAME(factory) : "";
}

// A subtitleoverlay fed by two test pads (video and subtitles, with the caps given) and
// read by a recording pad, with a bus of its own.
class OverlayRun {
 public:
  OverlayRun(const char *subtitle_caps, const char *video_caps = kRawVideo)
      : video_caps_(caps(video_caps)) {
    load_fakes();
    bin_ = ObjectRef<PmfElement>(
        kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("subtitleoverlay", "o"))));
    bus_ = ObjectRef<PmfBus>(kAdopt, pmf_bus_new());
    pmf_element_set_bus(bin_.get(), bus_.get());
    video_ = pmf::test::make_pad("vsrc", PMF_PAD_SRC);
    subtitle_ = pmf::test::make_pad("ssrc", PMF_PAD_SRC);
    output_ = recorder_.make_sink("out");
    pmf_pad_set_caps(video_.get(), video_caps_.get());
    if (subtitle_caps) {
      subtitle_caps_ = caps(subtitle_caps);
      pmf_pad_set_caps(subtitle_.get(), subtitle_caps_.get());
    }
    EXPECT_EQ(pmf_pad_link(video_.get(), pad("video_sink").get()), PMF_PAD_LINK_OK);
    EXPECT_EQ(pmf_pad_link(subtitle_.get(), pad("subtitle_sink").get()), PMF_PAD_LINK_OK);
    EXPECT_EQ(pmf_pad_link(pad("src").get(), output_.get()), PMF_PAD_LINK_OK);
    pmf_pad_set_active(video_.get(), TRUE);
    pmf_pad_set_active(subtitle_.get(), TRUE);
  }
  ~OverlayRun() {
    pmf_element_set_state(bin_.get(), PMF_STATE_NULL);
    pmf_pad_set_active(video_.get(), FALSE);
    pmf_pad_set_active(subtitle_.get(), FALSE);
    pmf_pad_unlink(video_.get(), pad("video_sink").get());
    pmf_pad_unlink(subtitle_.get(), pad("subtitle_sink").get());
    pmf_pad_unlink(pad("src").get(), output_.get());
    pmf_element_set_bus(bin_.get(), nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_.get()))
      pmf_message_unref(message);
  }
  OverlayRun(const OverlayRun &) = delete;
  OverlayRun &operator=(const OverlayRun &) = delete;

  PmfElement *bin() const { return bin_.get(); }
  PmfBus *bus() const { return bus_.get(); }
  Recorder &recorder() { return recorder_; }
  PmfPad *video() const { return video_.get(); }
  PmfPad *subtitle() const { return subtitle_.get(); }

  PadRef pad(const char *name) const {
    return PadRef(kAdopt, pmf_element_get_static_pad(bin_.get(), name));
  }
  // The child named |name| (new reference) or NULL.
  ObjectRef<PmfElement> child(const char *name) const {
    return ObjectRef<PmfElement>(kAdopt, pmf_bin_get_by_name(PMF_BIN(bin_.get()), name));
  }

  // PLAYING, then the time segments of both inputs.
  void start() {
    EXPECT_NE(pmf_element_set_state(bin_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    pmf_pad_push_event(video_.get(),
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
    if (subtitle_caps_)
      pmf_pad_push_event(subtitle_.get(),
                         pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }

  // Video frame |n| (offset n, at n / 10 s).
  PmfFlowReturn push_video(guint64 n) {
    const bool surface =
        pmf_structure_has_name(pmf_caps_get_structure(video_caps_.get(), 0), "video/x-surface");
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(surface ? 4 : 16 * 16 * 3 / 2);
    memset(PMF_BUFFER_DATA(buffer), 0x80, PMF_BUFFER_SIZE(buffer));
    PMF_BUFFER_OFFSET(buffer) = n;
    PMF_BUFFER_TIMESTAMP(buffer) = n * PMF_SECOND / 10;
    PMF_BUFFER_DURATION(buffer) = PMF_SECOND / 10;
    pmf_buffer_set_caps(buffer, video_caps_.get());
    return pmf_pad_push(video_.get(), buffer);
  }

  PmfFlowReturn push_subtitle(const std::string &text, guint64 n = 0) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(text.size()));
    memcpy(PMF_BUFFER_DATA(buffer), text.data(), text.size());
    PMF_BUFFER_TIMESTAMP(buffer) = n * PMF_SECOND / 10;
    PMF_BUFFER_DURATION(buffer) = PMF_SECOND / 10;
    pmf_buffer_set_caps(buffer, subtitle_caps_.get());
    return pmf_pad_push(subtitle_.get(), buffer);
  }

  // The debug texts of the warnings, and of the errors, posted so far; whether a
  // missing-plugin message came.
  struct Posted {
    std::vector<std::string> warnings, errors, warning_sources;
    bool missing_plugin = false;
  };
  Posted posted() {
    Posted out;
    while (PmfMessage *message = pmf_bus_pop(bus_.get())) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING) {
        pmf_message_parse_warning(message, &error, &debug);
        out.warnings.push_back(debug ? debug : "");
        out.warning_sources.push_back(PMF_MESSAGE_SRC_NAME(message));
      } else if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
        pmf_message_parse_error(message, &error, &debug);
        out.errors.push_back(debug ? debug : "");
      } else if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
                 pmf_is_missing_plugin_message(message)) {
        out.missing_plugin = true;
      }
      if (error)
        g_error_free(error);
      g_free(debug);
      pmf_message_unref(message);
    }
    return out;
  }

  // Whether the bin reached PLAYING (its owed async-done came).
  bool playing() {
    PmfState state = PMF_STATE_VOID_PENDING;
    return pmf_element_get_state(bin_.get(), &state, nullptr, pmf::test::bound(5 * PMF_SECOND)) ==
               PMF_STATE_CHANGE_SUCCESS &&
           state == PMF_STATE_PLAYING;
  }

  int subtitles_received(const char *child_name) {
    ObjectRef<PmfElement> element = child(child_name);
    gint count = -1;
    if (element)
      g_object_get(element.get(), "subtitles", &count, nullptr);
    return count;
  }

 private:
  CapsRef video_caps_;
  CapsRef subtitle_caps_;
  ObjectRef<PmfElement> bin_;
  ObjectRef<PmfBus> bus_;
  PadRef video_, subtitle_, output_;
  Recorder recorder_;
};

bool contains(const std::vector<std::string> &texts, const std::string &text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Whether one of |texts| ends with |text| (debug texts start with where they were posted).
bool ends_with_any(const std::vector<std::string> &texts, const std::string &text) {
  for (const std::string &t : texts)
    if (t.size() >= text.size() && t.compare(t.size() - text.size(), text.size(), text) == 0)
      return true;
  return false;
}

// --- the registry filter -----------------------------------------------------------------------

struct FilterCase {
  const char *caps;
  bool taken;
  const char *why;
};

// What the subtitle input takes is the union of the usable factories' subtitle caps.
TEST(SubtitleOverlayFactories, SubtitleInputTakesWhatUsableFactoriesTake) {
  load_fakes();
  ObjectRef<PmfElement> bin(
      kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("subtitleoverlay", nullptr))));
  ASSERT_TRUE(bin);
  PadRef sink(kAdopt, pmf_element_get_static_pad(bin.get(), "subtitle_sink"));
  const FilterCase cases[] = {
      {"text/x-pango-markup", true, "textoverlay counts at rank 0"},
      {"application/x-pmf-fake-subtitle", true, "renderer"},
      {"application/x-pmf-fake-rawsub", true, "parser"},
      {"application/x-pmf-fake-parsedsub", true, "overlay with a \"subpicture_sink\""},
      {"application/x-pmf-fake-first", true, "the first subtitle template"},
      {"application/x-pmf-fake-second", false, "not the second subtitle template"},
      {"application/x-pmf-fake-rank63", false, "rank 63"},
      {"application/x-pmf-fake-videosink", false, "video input named \"videosink\""},
      {"application/x-pmf-fake-sometimes", false, "\"video_sink\" only sometimes"},
      {"application/x-pmf-fake-unknown", false, "nothing takes it"},
  };
  CapsRef taken(kAdopt, pmf_pad_get_caps_reffed(sink.get()));
  for (const FilterCase &c : cases) {
    CapsRef offered = caps(c.caps);
    EXPECT_EQ(bool(pmf_caps_can_intersect(taken.get(), offered.get())), c.taken) << c.why;
    EXPECT_EQ(bool(pmf_pad_accept_caps(sink.get(), offered.get())), c.taken) << c.why;
  }
}

// A change of the registry rebuilds the list: a parser removed is no longer offered, and
// offered again once it is back.
TEST(SubtitleOverlayFactories, RegistryChangeRebuildsTheList) {
  load_fakes();
  ObjectRef<PmfElement> bin(
      kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("subtitleoverlay", nullptr))));
  PadRef sink(kAdopt, pmf_element_get_static_pad(bin.get(), "subtitle_sink"));
  CapsRef orphan = caps("application/x-pmf-fake-orphansub");
  EXPECT_TRUE(pmf_pad_accept_caps(sink.get(), orphan.get()));

  PmfRegistry *registry = pmf_registry_get_default();
  PmfPluginFeature *feature = pmf_registry_lookup_feature(registry, "fakesubparser-orphan");
  ASSERT_NE(feature, nullptr);
  pmf_registry_remove_feature(registry, feature);
  EXPECT_FALSE(pmf_pad_accept_caps(sink.get(), orphan.get()));
  EXPECT_TRUE(pmf_registry_add_feature(registry, feature));
  EXPECT_TRUE(pmf_pad_accept_caps(sink.get(), orphan.get()));
}

// Without any usable renderer or parser, NULL to READY fails and the subtitle input takes
// nothing.
TEST(SubtitleOverlayFactories, NullToReadyFailsWithoutUsableFactory) {
  load_fakes();
  ObjectRef<PmfElement> bin(
      kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("subtitleoverlay", nullptr))));
  PmfRegistry *registry = pmf_registry_get_default();
  std::vector<PmfPluginFeature *> removed;
  GList *features = pmf_registry_get_feature_list(registry, PMF_TYPE_ELEMENT_FACTORY);
  for (GList *l = features; l; l = l->next) {
    auto *factory = PMF_ELEMENT_FACTORY(l->data);
    const std::string klass = pmf_element_factory_get_klass(factory);
    if (klass.find("Overlay/Sub") != std::string::npos ||
        klass.find("Parser/Subtitle") != std::string::npos ||
        std::string(PMF_PLUGIN_FEATURE_NAME(factory)) == "textoverlay") {
      removed.push_back(PMF_PLUGIN_FEATURE(pmf_object_ref(factory)));
      pmf_registry_remove_feature(registry, PMF_PLUGIN_FEATURE(factory));
    }
  }
  pmf_plugin_feature_list_free(features);
  EXPECT_FALSE(removed.empty());
  EXPECT_EQ(pmf_element_set_state(bin.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  // Every subtitle format is refused.
  PadRef sink(kAdopt, pmf_element_get_static_pad(bin.get(), "subtitle_sink"));
  CapsRef taken(kAdopt, pmf_pad_get_caps_reffed(sink.get()));
  EXPECT_TRUE(pmf_caps_is_empty(taken.get()));
  for (PmfPluginFeature *feature : removed) {
    EXPECT_TRUE(pmf_registry_add_feature(registry, feature));
    pmf_object_unref(feature);
  }
  EXPECT_EQ(pmf_element_set_state(bin.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  pmf_element_set_state(bin.get(), PMF_STATE_NULL);
}

// --- shapes ------------------------------------------------------------------------------------

struct ShapeCase {
  const char *name;
  const char *subtitle_caps;
  const char *video_caps;
  const char *renderer;  // factory of "renderer", or "" for a parser and an overlay
  const char *parser;
  const char *overlay;
  bool colorspace;  // converters before and after
};

void PrintTo(const ShapeCase &c, std::ostream *os) {
  *os << c.name;
}

class SubtitleOverlayShape : public ::testing::TestWithParam<ShapeCase> {};

// The candidates are tried by rank, then name; a renderer is refused video it does not take;
// a parser gets the overlay of its output. Subtitles reach the drawing element, video the
// output, and the bin reaches PLAYING.
TEST_P(SubtitleOverlayShape, BuildsTheShapeForTheCaps) {
  const ShapeCase &c = GetParam();
  OverlayRun run(c.subtitle_caps, c.video_caps);
  g_object_set(run.bin(), "subtitle-encoding", "ISO-8859-2", nullptr);
  run.start();
  ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
  EXPECT_EQ(factory_of(run.child("renderer").get()), c.renderer);
  EXPECT_EQ(factory_of(run.child("parser").get()), c.parser);
  EXPECT_EQ(factory_of(run.child("overlay").get()), c.overlay);
  EXPECT_EQ(bool(run.child("pre-colorspace")), c.colorspace);
  EXPECT_EQ(bool(run.child("post-colorspace")), c.colorspace);
  EXPECT_FALSE(run.child("passthrough-identity"));
  EXPECT_EQ(run.push_subtitle("hello"), PMF_FLOW_OK);
  if (std::string(c.renderer) != "textoverlay") {
    EXPECT_EQ(run.subtitles_received(*c.renderer ? "renderer" : "overlay"), 1);
  }
  if (*c.parser) {
    ObjectRef<PmfElement> parser = run.child("parser");
    gint fps_n = 0, fps_d = 0;
    GValue fps = G_VALUE_INIT;
    g_value_init(&fps, PMF_TYPE_FRACTION);
    g_object_get_property(G_OBJECT(parser.get()), "video-fps", &fps);
    fps_n = pmf_value_get_fraction_numerator(&fps);
    fps_d = pmf_value_get_fraction_denominator(&fps);
    g_value_unset(&fps);
    EXPECT_EQ(fps_n, 10);
    EXPECT_EQ(fps_d, 1);
    gchar *encoding = nullptr;
    g_object_get(parser.get(), "subtitle-encoding", &encoding, nullptr);
    EXPECT_STREQ(encoding, "ISO-8859-2");
    g_free(encoding);
  }
  ASSERT_EQ(run.push_video(1), PMF_FLOW_OK);
  EXPECT_TRUE(run.playing());
  const auto items = run.recorder().items();
  EXPECT_TRUE(contains(items, "buffer 0"));
  EXPECT_TRUE(contains(items, "buffer 1"));
  EXPECT_TRUE(run.posted().warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Caps, SubtitleOverlayShape,
    ::testing::Values(ShapeCase{"raw_video_first_renderer_by_name",
                                "application/x-pmf-fake-subtitle", kRawVideo, "fakesubrenderer", "",
                                "", true},
                      ShapeCase{"surface_video_refused_by_raw_renderers",
                                "application/x-pmf-fake-subtitle", kSurfaceVideo,
                                "fakesurfacerenderer", "", "", false},
                      ShapeCase{"text_with_textoverlay", "text/x-pango-markup", kRawVideo,
                                "textoverlay", "", "", true},
                      ShapeCase{"parser_and_overlay", "application/x-pmf-fake-rawsub", kRawVideo,
                                "", "fakesubparser", "fakesuboverlay", true}),
    [](const ::testing::TestParamInfo<ShapeCase> &param_info) {
      return std::string(param_info.param.name);
    });

struct PassthroughCase {
  const char *name;
  const char *removed;  // a factory taken out of the registry once the input is linked
  const char *warning;
  bool missing_plugin;
  PmfFlowReturn later_subtitles;  // what a subtitle buffer gets afterwards
};

void PrintTo(const PassthroughCase &c, std::ostream *os) {
  *os << c.name;
}

class SubtitleOverlayPassthrough : public ::testing::TestWithParam<PassthroughCase> {};

// Subtitles nothing can draw: a warning, the video passed through, the owed async-done posted;
// new subtitle caps try again (the subtitle thread waits for the video to rebuild), and then
// subtitle buffers are dropped (or, once the registry has nothing for their caps, refused).
TEST_P(SubtitleOverlayPassthrough, VideoFlowsWithoutSubtitles) {
  const PassthroughCase &c = GetParam();
  OverlayRun run("application/x-pmf-fake-orphansub");
  PmfRegistry *registry = pmf_registry_get_default();
  PmfPluginFeature *removed =
      c.removed ? pmf_registry_lookup_feature(registry, c.removed) : nullptr;
  if (removed)
    pmf_registry_remove_feature(registry, removed);
  run.start();
  ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
  EXPECT_TRUE(run.child("passthrough-identity"));
  EXPECT_FALSE(run.child("parser"));
  EXPECT_FALSE(run.child("overlay"));
  EXPECT_TRUE(run.playing());
  // Video frames go on until the subtitle thread is through the rebuild they bring.
  std::atomic<bool> pushed = false;
  std::thread subtitles([&run, &pushed] {
    run.push_subtitle("caps");
    pushed = true;
  });
  guint64 frame = 1;
  while (!pushed && frame < 200) {
    ASSERT_EQ(run.push_video(frame++), PMF_FLOW_OK);
    g_usleep(1000);
  }
  subtitles.join();
  EXPECT_EQ(run.push_subtitle("dropped"), c.later_subtitles);
  ASSERT_EQ(run.push_video(frame), PMF_FLOW_OK);
  const auto items = run.recorder().items();
  EXPECT_EQ(items.size(), frame + 2) << "every frame and the video's segment";
  const OverlayRun::Posted posted = run.posted();
  EXPECT_TRUE(ends_with_any(posted.warnings, c.warning));
  EXPECT_TRUE(posted.errors.empty());
  EXPECT_EQ(posted.missing_plugin, c.missing_plugin);
  if (removed) {
    EXPECT_TRUE(pmf_registry_add_feature(registry, removed));
    pmf_object_unref(removed);
  }
}

INSTANTIATE_TEST_SUITE_P(Caps, SubtitleOverlayPassthrough,
                         ::testing::Values(PassthroughCase{"no_candidate", "fakesubparser-orphan",
                                                           "no suitable subtitle plugin found",
                                                           true, PMF_FLOW_NOT_NEGOTIATED},
                                           PassthroughCase{"parser_without_overlay", nullptr,
                                                           "Failed to find any usable factories",
                                                           false, PMF_FLOW_OK}),
                         [](const ::testing::TestParamInfo<PassthroughCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// --- errors, flushes, silence, events ----------------------------------------------------------

// A renderer's error reaches the bus as a warning and the video goes on through the
// passthrough; the subtitle flush event clears the error and a renderer comes back, joining
// the running segments.
TEST(SubtitleOverlay, ChildErrorBecomesWarningUntilSubtitleFlush) {
  OverlayRun run("application/x-pmf-fake-subtitle");
  run.start();
  ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
  ASSERT_TRUE(run.child("renderer"));
  EXPECT_EQ(run.push_subtitle("error"), PMF_FLOW_OK);
  ASSERT_EQ(run.push_video(1), PMF_FLOW_OK);
  EXPECT_TRUE(run.child("passthrough-identity"));
  EXPECT_FALSE(run.child("renderer"));
  OverlayRun::Posted posted = run.posted();
  EXPECT_TRUE(posted.errors.empty());
  EXPECT_TRUE(contains(posted.warning_sources, "renderer"));
  // Subtitles are dropped meanwhile.
  EXPECT_EQ(run.push_subtitle("dropped"), PMF_FLOW_OK);

  EXPECT_TRUE(pmf_pad_push_event(
      run.subtitle(),
      pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM_OOB,
                           pmf_structure_new_empty("subtitleoverlay-flush-subtitle"))));
  ASSERT_EQ(run.push_video(2), PMF_FLOW_OK);
  EXPECT_EQ(factory_of(run.child("renderer").get()), "fakesubrenderer");
  EXPECT_FALSE(run.child("passthrough-identity"));
  EXPECT_EQ(run.push_subtitle("shown"), PMF_FLOW_OK);
  EXPECT_EQ(run.subtitles_received("renderer"), 1);
  // The new renderer joined the running segments: the accumulate and the update event on
  // each input, none of which left the bin.
  gint segments = 0;
  g_object_get(run.child("renderer").get(), "segments", &segments, nullptr);
  EXPECT_EQ(segments, 4);
  const auto items = run.recorder().items();
  for (const char *buffer : {"buffer 0", "buffer 1", "buffer 2"}) {
    EXPECT_TRUE(contains(items, buffer)) << buffer;
  }
  EXPECT_EQ(std::count(items.begin(), items.end(), "newsegment"), 1) << "the video's own";
}

// Subtitle flushes, segments and end of stream end inside the bin; video events go out.
// The warning and the async-done of a rebuild are posted once the block callback has let go
// of the bin's lock: a handler that has another thread read "font-desc" meanwhile is answered.
TEST(SubtitleOverlay, TheMessagesOfARebuildArePostedWithTheBinUnlocked) {
  for (const char *subtitle_caps :
       {"application/x-pmf-fake-subtitle", "application/x-pmf-fake-orphansub"}) {
    SCOPED_TRACE(subtitle_caps);
    OverlayRun run(subtitle_caps);
    pmf::test::PropertyReader reader(
        run.bus(), PmfMessageType(PMF_MESSAGE_ASYNC_DONE | PMF_MESSAGE_WARNING), "font-desc");
    run.start();
    ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
    EXPECT_TRUE(run.playing());
    EXPECT_GE(reader.answered(), 1);
    EXPECT_EQ(reader.unanswered(), 0);
  }
}

// The rebuild makes, adds and starts its children with the bin unlocked: the children's state
// changes reach a bus sync handler in the rebuilding thread, and a read of the bin's properties
// meanwhile is answered. So is one made while a child is told a property of the bin.
TEST(SubtitleOverlay, ChildrenAreBuiltAndSetWithTheBinUnlocked) {
  OverlayRun run("application/x-pmf-fake-subtitle");
  pmf::test::PropertyReader reads(run.bus(), PMF_MESSAGE_STATE_CHANGED, "font-desc", nullptr,
                                  pmf::test::PropertyReader::Target::kSourceParent);
  run.start();
  ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
  EXPECT_TRUE(run.playing());
  EXPECT_GE(reads.answered(), 1);
  EXPECT_EQ(reads.unanswered(), 0);

  ObjectRef<PmfElement> renderer = run.child("renderer");
  ASSERT_TRUE(renderer);
  struct FontReads {
    PmfElement *bin;
    std::atomic<int> answered{0};
  } font_reads{run.bin()};
  gulong handler = g_signal_connect(
      renderer.get(), "notify::font-desc",
      G_CALLBACK(+[](GObject *, GParamSpec *, gpointer data) noexcept {
        auto *r = static_cast<FontReads *>(data);
        if (pmf::test::read_property_elsewhere(G_OBJECT(r->bin), "subtitle-encoding"))
          r->answered++;
      }),
      &font_reads);
  g_object_set(run.bin(), "font-desc", "Sans 10", nullptr);
  EXPECT_EQ(font_reads.answered, 1);
  gchar *font = nullptr;
  g_object_get(renderer.get(), "font-desc", &font, nullptr);
  EXPECT_STREQ(font, "Sans 10");
  g_free(font);
  g_signal_handler_disconnect(renderer.get(), handler);
}

TEST(SubtitleOverlay, SubtitleEventsEndInsideTheBin) {
  OverlayRun run("application/x-pmf-fake-subtitle");
  run.start();
  ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
  auto events = [&run] {
    std::vector<std::string> out;
    for (const std::string &item : run.recorder().items())
      if (item.rfind("buffer", 0) != 0)
        out.push_back(item);
    return out;
  };
  const std::vector<std::string> before = events();
  EXPECT_EQ(std::count(before.begin(), before.end(), "newsegment"), 1) << "the video's own";
  EXPECT_TRUE(pmf_pad_push_event(run.subtitle(), pmf_event_new_flush_start()));
  EXPECT_TRUE(pmf_pad_push_event(run.subtitle(), pmf_event_new_flush_stop()));
  EXPECT_TRUE(pmf_pad_push_event(run.subtitle(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  EXPECT_TRUE(pmf_pad_push_event(run.subtitle(), pmf_event_new_eos()));
  EXPECT_EQ(events(), before);
  EXPECT_TRUE(pmf_pad_push_event(run.video(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  EXPECT_TRUE(pmf_pad_push_event(run.video(), pmf_event_new_eos()));
  std::vector<std::string> after = before;
  after.insert(after.end(), {"newsegment", "eos"});
  EXPECT_EQ(events(), after);
}

// "silent" goes to the renderer's "enable" negated; a renderer without a silencing property
// gives way to the passthrough while silent and comes back after.
TEST(SubtitleOverlay, SilentThroughTheRendererOrThePassthrough) {
  {
    OverlayRun run("application/x-pmf-fake-subtitle");
    run.start();
    ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
    ObjectRef<PmfElement> renderer = run.child("renderer");
    ASSERT_TRUE(renderer);
    gboolean enable = FALSE;
    g_object_set(run.bin(), "silent", TRUE, nullptr);
    g_object_get(renderer.get(), "enable", &enable, nullptr);
    EXPECT_FALSE(enable);
    g_object_set(run.bin(), "silent", FALSE, nullptr);
    g_object_get(renderer.get(), "enable", &enable, nullptr);
    EXPECT_TRUE(enable);
  }
  OverlayRun run("application/x-pmf-fake-unsilenced");
  run.start();
  ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
  EXPECT_EQ(factory_of(run.child("renderer").get()), "fakesubrenderer-mute");
  g_object_set(run.bin(), "silent", TRUE, nullptr);
  ASSERT_EQ(run.push_video(1), PMF_FLOW_OK);
  EXPECT_TRUE(run.child("passthrough-identity"));
  EXPECT_FALSE(run.child("renderer"));
  g_object_set(run.bin(), "silent", FALSE, nullptr);
  ASSERT_EQ(run.push_video(2), PMF_FLOW_OK);
  EXPECT_EQ(factory_of(run.child("renderer").get()), "fakesubrenderer-mute");
  EXPECT_FALSE(run.child("passthrough-identity"));
}

// A video segment in bytes and video caps without a frame rate are refused.
TEST(SubtitleOverlay, RefusesNonTimeSegmentsAndVideoWithoutRate) {
  OverlayRun run("application/x-pmf-fake-subtitle");
  run.start();
  ASSERT_EQ(run.push_video(0), PMF_FLOW_OK);
  EXPECT_FALSE(pmf_pad_push_event(
      run.video(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0)));
  PadRef sink = run.pad("video_sink");
  CapsRef no_rate = caps("video/x-raw-yuv, format=(fourcc)I420, width=(int)16, height=(int)16");
  EXPECT_FALSE(pmf_pad_set_caps(sink.get(), no_rate.get()));
}

}  // namespace
}  // namespace pmf::playback::test
