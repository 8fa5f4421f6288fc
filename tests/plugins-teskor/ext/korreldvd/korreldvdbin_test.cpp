// krldvdbin on DVD-Video directories authored at build time, with the fake DVD decoders of the
// playback test module: ghost pads once data reaches them, no-more-pads once, video time
// stamps from 10 s on across cells, the pixel aspect ratio of the disc's aspect, the audio
// track a navigation command picks, a "pad-added" handler that waits for the next pad, time seeks,
// the state changes, "device" and "dvd://"; without decoders, a missing decoder; an unreadable
// disc, a resource error. With the registry's own decoders, a disc as ffmpeg's DVD target makes
// it: every picture, the video the demuxer cuts byte for byte as ffmpeg's, the AC-3 track
// decoded, or left out with a missing decoder while the rest plays. The bin comes from the
// loaded module by its factory name, as a player finds it.
#include "tests/support/pmf_test_factories.h"

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::korreldvd::test {
namespace {

using pmf::test::PadRef;

const std::string kDiscs = PMF_KORRELDVD_DISCS;

// What one ghost pad received; filled from streaming threads.
struct Output {
  std::vector<PmfClockTime> timestamps;
  std::string caps;
  size_t buffers = 0;
  size_t bytes = 0;
  std::vector<guint8> first;  // the first buffer's bytes
  bool eos = false;
};

void register_fake_decoders() {
  static bool done = [] {
    GError *error = nullptr;
    PmfPlugin *plugin = pmf_plugin_load_file(PMF_TEST_PLAYBACK_FAKES_MODULE, &error);
    EXPECT_NE(plugin, nullptr) << (error ? error->message : "");
    if (error)
      g_error_free(error);
    if (plugin)
      pmf_object_unref(plugin);
    return pmf_element_register(nullptr, "fakedvdvideodec", PMF_RANK_PRIMARY,
                                g_type_from_name("FakeDvdVideoDec")) &&
           pmf_element_register(nullptr, "fakedvdaudiodec", PMF_RANK_PRIMARY,
                                g_type_from_name("FakeDvdAudioDec"));
  }();
  ASSERT_TRUE(done);
}

class DvdBinRun {
 public:
  explicit DvdBinRun(const std::string &device) {
    pipeline_ = pmf_pipeline_new(nullptr);
    bin_ = pmf_element_factory_make("krldvdbin", "dvd");
    g_object_set(bin_, "device", device.c_str(), NULL);
    pmf_bin_add(PMF_BIN(pipeline_), bin_);
    g_signal_connect(bin_, "pad-added", G_CALLBACK(on_pad_added), this);
    g_signal_connect(bin_, "no-more-pads", G_CALLBACK(+[](PmfElement *, DvdBinRun *self) {
                       std::lock_guard guard(self->lock_);
                       self->no_more_pads_++;
                     }),
                     this);
  }
  ~DvdBinRun() {
    pmf_element_set_state(pipeline_, PMF_STATE_NULL);
    pmf_object_unref(pipeline_);
  }

  static void on_pad_added(PmfElement *, PmfPad *pad, DvdBinRun *self) {
    const std::string name = PMF_OBJECT_NAME(pad);
    PadRef sink = pmf::test::make_pad_from_template(name.c_str(), PMF_PAD_SINK, "ANY");
    {
      std::lock_guard guard(self->lock_);
      self->order_.push_back(name);
      self->outputs_[name];
    }
    pmf_pad_set_element_private(sink.get(), self);
    pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *b) -> PmfFlowReturn {
      auto *run = static_cast<DvdBinRun *>(pmf_pad_get_element_private(p));
      std::lock_guard guard(run->lock_);
      Output &o = run->outputs_[PMF_OBJECT_NAME(p)];
      o.buffers++;
      o.bytes += PMF_BUFFER_SIZE(b);
      if (o.buffers == 1)
        o.first.assign(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
      if (PMF_BUFFER_TIMESTAMP_IS_VALID(b))
        o.timestamps.push_back(PMF_BUFFER_TIMESTAMP(b));
      if (o.caps.empty() && PMF_BUFFER_CAPS(b)) {
        gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(b));
        o.caps = text;
        g_free(text);
      }
      pmf_buffer_unref(b);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_event_function(sink.get(), [](PmfPad *p, PmfEvent *e) -> gboolean {
      auto *run = static_cast<DvdBinRun *>(pmf_pad_get_element_private(p));
      if (PMF_EVENT_TYPE(e) == PMF_EVENT_EOS) {
        std::lock_guard guard(run->lock_);
        run->outputs_[PMF_OBJECT_NAME(p)].eos = true;
      }
      pmf_event_unref(e);
      return TRUE;
    });
    pmf_pad_set_active(sink.get(), TRUE);
    EXPECT_EQ(pmf_pad_link(pad, sink.get()), PMF_PAD_LINK_OK);
    std::lock_guard guard(self->lock_);
    self->sinks_.push_back(std::move(sink));
  }

  // Plays until every pad that appeared has had its end of stream, or an error.
  bool play_to_end(size_t pads) {
    if (pmf_element_set_state(pipeline_, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      return false;
    return pmf::test::eventually([&] {
      std::lock_guard guard(lock_);
      if (order_.size() < pads)
        return false;
      for (auto &[name, o] : outputs_)
        if (!o.eos)
          return false;
      return true;
    });
  }

  // The error and warning texts on the bus.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    PmfBus *bus = pmf_element_get_bus(pipeline_);
    while (PmfMessage *m = pmf_bus_pop(bus)) {
      GError *error = nullptr;
      if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR) {
        pmf_message_parse_error(m, &error, nullptr);
        out.push_back(std::string("error: ") + error->message);
      } else if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_WARNING) {
        pmf_message_parse_warning(m, &error, nullptr);
        out.push_back(std::string("warning: ") + error->message);
      } else if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ELEMENT &&
                 pmf_structure_has_name(pmf_message_get_structure(m), "missing-plugin")) {
        out.push_back("missing-plugin");
      }
      if (error)
        g_error_free(error);
      pmf_message_unref(m);
    }
    pmf_object_unref(bus);
    return out;
  }

  Output output(const std::string &name) {
    std::lock_guard guard(lock_);
    return outputs_[name];
  }
  std::vector<std::string> pads() {
    std::lock_guard guard(lock_);
    return order_;
  }
  int no_more_pads() {
    std::lock_guard guard(lock_);
    return no_more_pads_;
  }

  PmfElement *pipeline_;
  PmfElement *bin_;

 private:
  std::mutex lock_;
  std::map<std::string, Output> outputs_;
  std::vector<std::string> order_;
  std::vector<PadRef> sinks_;
  int no_more_pads_ = 0;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The demuxer pad whose data the audio selector passes now.
std::string active_audio_stream(PmfElement *bin) {
  PmfElement *select = pmf_bin_get_by_name(PMF_BIN(bin), "audioselect");
  PmfElement *mq = pmf_bin_get_by_name(PMF_BIN(bin), "mq");
  std::string out;
  PmfPad *active = nullptr;
  g_object_get(select, "active-pad", &active, NULL);
  if (active) {
    PmfPad *mq_src = pmf_pad_get_peer(active);
    std::string number = std::string(PMF_OBJECT_NAME(mq_src)).substr(3);
    PmfPad *mq_sink = pmf_element_get_static_pad(mq, ("sink" + number).c_str());
    if (mq_sink == nullptr)
      mq_sink = pmf_element_get_request_pad(mq, ("sink" + number).c_str());
    PmfPad *demux_pad = pmf_pad_get_peer(mq_sink);
    out = PMF_OBJECT_NAME(demux_pad);
    pmf_object_unref(demux_pad);
    pmf_object_unref(mq_sink);
    pmf_object_unref(mq_src);
    pmf_object_unref(active);
  }
  pmf_object_unref(select);
  pmf_object_unref(mq);
  return out;
}

class DvdBinTest : public ::testing::Test {};

// While the registry's decoders are hidden (the decoder bins list the registry's decoders once).
TEST_F(DvdBinTest, WithoutDecodersTheVideoStreamIsAMissingDecoder) {
  pmf::test::hide_registry_decoders();
  DvdBinRun run(kDiscs + "/pal");
  pmf_element_set_state(run.pipeline_, PMF_STATE_PLAYING);
  std::vector<std::string> messages;
  EXPECT_TRUE(pmf::test::eventually([&] {
    for (const std::string &m : run.messages())
      messages.push_back(m);
    return std::find(messages.begin(), messages.end(), "error: No MPEG video decoder found") !=
           messages.end();
  })) << ::testing::PrintToString(messages);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "missing-plugin"), messages.end());
}

struct DiscCase {
  const char *disc;
  std::vector<std::string> pads;
  const char *par;
};

TEST_F(DvdBinTest, AuthoredDiscsPlayWithTheirPadsAndAspect) {
  const DiscCase cases[] = {
      {"pal", {"audio", "subpicture", "video"}, "64/45"},
      {"pal.iso", {"audio", "subpicture", "video"}, "64/45"},
      {"ntsc", {"audio", "video"}, "8/9"},
      {"noaudio", {"subpicture", "video"}, "64/45"},
      {"nospu", {"audio", "video"}, "64/45"},
  };
  register_fake_decoders();
  for (const DiscCase &c : cases) {
    SCOPED_TRACE(c.disc);
    DvdBinRun run(kDiscs + "/" + c.disc);
    ASSERT_TRUE(run.play_to_end(c.pads.size()))
        << ::testing::PrintToString(run.messages()) << ::testing::PrintToString(run.pads());
    EXPECT_EQ(sorted(run.pads()), c.pads);
    EXPECT_TRUE(pmf::test::eventually([&] { return run.no_more_pads() == 1; }));
    const Output video = run.output("video");
    ASSERT_GE(video.timestamps.size(), 10u);
    EXPECT_GE(video.timestamps.front(), 10 * PMF_SECOND);
    EXPECT_LT(video.timestamps.front(), 11 * PMF_SECOND);
    // Three seconds over two cells, on one time line.
    const PmfClockTime last = *std::max_element(video.timestamps.begin(), video.timestamps.end());
    EXPECT_GT(last, 12 * PMF_SECOND + 500 * PMF_MSECOND);
    EXPECT_LT(last, 14 * PMF_SECOND);
    EXPECT_NE(video.caps.find(std::string("pixel-aspect-ratio=(fraction)") + c.par),
              std::string::npos)
        << video.caps;
    if (std::find(c.pads.begin(), c.pads.end(), "audio") != c.pads.end()) {
      EXPECT_GT(run.output("audio").buffers, 0u);
    }
  }
}

// A "pad-added" handler that waits for the bin's next pad before it returns, as a player that
// links its outputs together does: the other streams' pads still come, and no-more-pads once.
TEST_F(DvdBinTest, APadAddedHandlerMayWaitForTheNextPad) {
  using namespace std::chrono_literals;
  register_fake_decoders();
  struct Waiter {
    std::mutex lock;
    std::condition_variable cond;
    int added = 0;
    int waited_in_vain = 0;
  } waiter;
  DvdBinRun run(kDiscs + "/pal");
  g_signal_connect(run.bin_, "pad-added", G_CALLBACK(+[](PmfElement *, PmfPad *, Waiter *w) {
                     std::unique_lock guard(w->lock);
                     const int mine = ++w->added;
                     w->cond.notify_all();
                     if (mine == 1 && !w->cond.wait_for(guard, pmf::test::bound(5s),
                                                        [w] { return w->added > 1; }))
                       w->waited_in_vain++;
                   }),
                   &waiter);
  ASSERT_TRUE(run.play_to_end(3)) << ::testing::PrintToString(run.messages());
  EXPECT_EQ(sorted(run.pads()), (std::vector<std::string>{"audio", "subpicture", "video"}));
  EXPECT_TRUE(pmf::test::eventually([&] { return run.no_more_pads() == 1; }));
  std::lock_guard guard(waiter.lock);
  EXPECT_EQ(waiter.waited_in_vain, 0);
}

TEST_F(DvdBinTest, ANavigationCommandPicksTheSecondAudioTrack) {
  register_fake_decoders();
  for (const char *disc : {"two-ac3", "two-ac3-audio1"}) {
    SCOPED_TRACE(disc);
    DvdBinRun run(kDiscs + "/" + disc);
    ASSERT_TRUE(run.play_to_end(2)) << ::testing::PrintToString(run.messages());
    EXPECT_EQ(active_audio_stream(run.bin_),
              std::string(disc) == "two-ac3" ? "audio_80" : "audio_81");
  }
}

// The bytes of the DVD demuxer's video pads, collected from the streaming thread.
struct DemuxedVideo {
  std::mutex lock;
  std::vector<guint8> bytes;

  // Watches the demuxer of the bin of |run| (in READY) for its video pad.
  void watch(DvdBinRun &run) {
    PmfElement *demux = pmf_bin_get_by_name(PMF_BIN(run.bin_), "dvddemux");
    ASSERT_NE(demux, nullptr);
    g_signal_connect(demux, "pad-added",
                     G_CALLBACK(+[](PmfElement *, PmfPad *pad, DemuxedVideo *v) {
                       if (g_str_has_prefix(PMF_OBJECT_NAME(pad), "video"))
                         pmf_pad_add_buffer_probe(pad, G_CALLBACK(on_buffer), v);
                     }),
                     this);
    pmf_object_unref(demux);
  }
  static gboolean on_buffer(PmfPad *, PmfBuffer *buffer, DemuxedVideo *v) noexcept {
    std::lock_guard guard(v->lock);
    v->bytes.insert(v->bytes.end(), PMF_BUFFER_DATA(buffer),
                    PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
    return TRUE;
  }
};

// ffmpeg's decoders from the registry: the disc plays with no warning, every picture of its
// title, the demuxed video is what ffmpeg cuts out of the title's VOB file, the first picture
// is ffmpeg's decoding of it (no macroblock concealed), and the AC-3 track reaches its decoder
// and comes out as raw audio as long as the title's.
TEST_F(DvdBinTest, FfmpegDecodesADiscOfMpeg2AndAc3) {
  const std::string vob = kDiscs + "/pal-dvd/VIDEO_TS/VTS_01_1.VOB";
  pmf::test::TempDir dir;
  const std::string video = dir.path("video.data");
  pmf::test::run_ffmpeg_tool({"-i", vob, "-map", "0:v", "-c", "copy", "-f", "data", video});
  const std::string picture = dir.path("picture.yuv");
  pmf::test::run_ffmpeg_tool(
      {"-i", vob, "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", picture});
  const int pictures = std::stoi(pmf::test::ffprobe_entry(vob, "v", "stream=nb_read_frames"));
  DvdBinRun run(kDiscs + "/pal-dvd");
  ASSERT_EQ(pmf_element_set_state(run.pipeline_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  DemuxedVideo demuxed;
  demuxed.watch(run);
  ASSERT_TRUE(run.play_to_end(2)) << ::testing::PrintToString(run.messages());
  EXPECT_EQ(run.messages(), std::vector<std::string>{});
  EXPECT_EQ(sorted(run.pads()), (std::vector<std::string>{"audio", "video"}));
  const Output decoded = run.output("video");
  EXPECT_EQ(int(decoded.buffers), pictures);
  EXPECT_TRUE(decoded.first == pmf::test::read_file(picture)) << decoded.caps;
  {
    std::lock_guard guard(demuxed.lock);
    EXPECT_TRUE(demuxed.bytes == pmf::test::read_file(video))
        << demuxed.bytes.size() << " bytes demuxed";
  }
  const Output audio = run.output("audio");
  ASSERT_EQ(audio.caps.rfind("audio/x-raw-", 0), 0u) << audio.caps;
  PmfCaps *caps = pmf_caps_from_string(audio.caps.c_str());
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate = 0, channels = 0, width = 0;
  ASSERT_TRUE(pmf_structure_get_int(s, "rate", &rate) &&
              pmf_structure_get_int(s, "channels", &channels) &&
              pmf_structure_get_int(s, "width", &width));
  pmf_caps_unref(caps);
  const double seconds = double(audio.bytes) / (rate * channels * (width / 8));
  EXPECT_NEAR(seconds, std::stod(pmf::test::ffprobe_entry(vob, "a", "stream=duration")), 0.1);
}

// Takes the registry's decoders of |media| out of what decoding bins pick.
void hide_decoders_of(const char *media) {
  PmfCaps *caps = pmf_caps_from_string(media);
  GList *decoders =
      pmf_element_factory_list_get_elements(PMF_ELEMENT_FACTORY_TYPE_DECODER, PMF_RANK_NONE);
  for (GList *l = decoders; l; l = l->next) {
    for (const GList *t =
             pmf_element_factory_get_static_pad_templates(PMF_ELEMENT_FACTORY(l->data));
         t; t = t->next) {
      auto *templ = static_cast<PmfStaticPadTemplate *>(t->data);
      PmfCaps *sink = pmf_static_pad_template_get_caps(templ);
      if (templ->direction == PMF_PAD_SINK && pmf_caps_can_intersect(sink, caps))
        pmf_plugin_feature_set_rank(PMF_PLUGIN_FEATURE(l->data), PMF_RANK_NONE);
      pmf_caps_unref(sink);
    }
  }
  pmf_plugin_feature_list_free(decoders);
  pmf_caps_unref(caps);
}

// Without a decoder for its AC-3 track the disc plays its picture: the track is left out with
// a missing-decoder message and a warning, and no-more-pads comes once.
TEST_F(DvdBinTest, ATrackWithoutADecoderIsLeftOut) {
  hide_decoders_of("audio/x-private1-ac3");
  DvdBinRun run(kDiscs + "/pal-dvd");
  ASSERT_TRUE(run.play_to_end(1)) << ::testing::PrintToString(run.messages());
  EXPECT_EQ(run.pads(), std::vector<std::string>{"video"});
  EXPECT_TRUE(pmf::test::eventually([&] { return run.no_more_pads() == 1; }));
  EXPECT_EQ(
      run.messages(),
      (std::vector<std::string>{
          "missing-plugin", "warning: No decoder found for the DVD stream audio/x-private1-ac3"}));
  EXPECT_GT(run.output("video").buffers, 10u);
}

TEST_F(DvdBinTest, PausedToReadyEmptiesTheBinAndNullToReadyRebuildsIt) {
  DvdBinRun run(kDiscs + "/pal");
  ASSERT_EQ(pmf_element_set_state(run.pipeline_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(PMF_BIN(run.bin_)->numchildren, 10);
  ASSERT_NE(pmf_element_set_state(run.pipeline_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  pmf_element_get_state(run.pipeline_, nullptr, nullptr, pmf::test::bound(5 * PMF_SECOND));
  ASSERT_EQ(pmf_element_set_state(run.pipeline_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(PMF_BIN(run.bin_)->numchildren, 0);
  ASSERT_EQ(pmf_element_set_state(run.pipeline_, PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(pmf_element_set_state(run.pipeline_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(PMF_BIN(run.bin_)->numchildren, 10);
}

TEST_F(DvdBinTest, DeviceAndDvdUris) {
  PmfElement *bin =
      PMF_ELEMENT(pmf_object_ref_sink(pmf_element_factory_make("krldvdbin", nullptr)));
  ASSERT_NE(bin, nullptr);
  gchar *device = nullptr;
  g_object_get(bin, "device", &device, NULL);
  EXPECT_STREQ(device, "/dev/dvd");
  g_free(device);
  g_object_set(bin, "device", nullptr, NULL);
  g_object_get(bin, "device", &device, NULL);
  EXPECT_STREQ(device, "/dev/dvd");
  g_free(device);
  PmfURIHandler *handler = PMF_URI_HANDLER(bin);
  EXPECT_TRUE(pmf_uri_handler_set_uri(handler, "dvd://"));
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), "dvd:///dev/dvd");
  EXPECT_TRUE(pmf_uri_handler_set_uri(handler, "dvd:///media/disc"));
  g_object_get(bin, "device", &device, NULL);
  EXPECT_STREQ(device, "/media/disc");
  g_free(device);
  EXPECT_FALSE(pmf_uri_handler_set_uri(handler, "file:///media/disc"));
  pmf_object_unref(bin);
}

TEST_F(DvdBinTest, UnreadableDiscsAreResourceErrors) {
  for (const std::string &device : {kDiscs + "/no-such-disc", kDiscs + "/truncated"}) {
    SCOPED_TRACE(device);
    DvdBinRun run(device);
    pmf_element_set_state(run.pipeline_, PMF_STATE_PLAYING);
    std::vector<std::string> messages;
    EXPECT_TRUE(pmf::test::eventually([&] {
      for (const std::string &m : run.messages())
        messages.push_back(m);
      for (const std::string &m : messages)
        if (m.rfind("error: ", 0) == 0)
          return true;
      return false;
    }));
  }
}

}  // namespace
}  // namespace pmf::korreldvd::test
