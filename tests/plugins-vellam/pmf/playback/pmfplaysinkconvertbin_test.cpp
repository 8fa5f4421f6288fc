// The play-sink converter bins between a test source pad and a recording sink pad: the
// switch between the conversion chain and the identity as caps change between raw and
// non-raw, what the element switched to receives, the caps the bin offers, the audio bin's
// chain rebuilds and the video bin's chain.

#include "plugins-vellam/pmf/playback/pmfplaysinkaudioconvert.h"
#include "plugins-vellam/pmf/playback/pmfplaysinkvideoconvert.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_property_reader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::playback::test {
namespace {

using pmf::test::caps;
using pmf::test::numbered_buffer;
using pmf::test::PadRef;
using pmf::test::Recorder;

// Each field has one value, so the string can go on a buffer. Joined to kAc3 with "; " it makes
// caps of two structures.
constexpr const char *kRawAudio =
    "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
    "depth=(int)16, rate=(int)44100, channels=(int)2";
constexpr const char *kAc3 = "audio/x-ac3, rate=(int)48000, channels=(int)6";

// Debug log lines of the converter bins' categories, kept while alive.
class BinLog {
 public:
  // The thresholds are raised first, as the debug lines the tests look for would otherwise not be
  // produced. Tests declare the log before the bin, so the log is destroyed last and lines from
  // the bin's shutdown still find a live object.
  BinLog() {
    for (const char *name : kCategories)
      pmf_debug_set_threshold_for_name(name, PMF_LEVEL_DEBUG);
    pmf_debug_add_log_function(capture, this);
  }
  ~BinLog() {
    // The capture function holds a plain pointer to this object, so it must be gone before the
    // members are. It is found again by that pointer, which leaves other log functions in place.
    pmf_debug_remove_log_function_by_data(this);
    for (const char *name : kCategories)
      pmf_debug_unset_threshold_for_name(name);
  }
  // Compares level and whole text; a line that merely contains |text| does not match.
  bool has(PmfDebugLevel level, const std::string &text) {
    std::lock_guard guard(lock_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const auto &line) {
      return line.first == level && line.second == text;
    });
  }
  // Counts equal texts at whatever level they were logged.
  int count(const std::string &text) {
    std::lock_guard guard(lock_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [&](const auto &line) { return line.second == text; }));
  }

 private:
  static constexpr const char *kCategories[] = {"playsinkconvertbin", "playsinkaudioconvert",
                                                "playsinkvideoconvert"};
  // Called for log lines of the whole process, in the thread that logs them, hence the name filter
  // and the lock.
  static void capture(PmfDebugCategory *category, PmfDebugLevel level, const gchar *, const gchar *,
                      gint, GObject *, PmfDebugMessage *message, gpointer data) noexcept {
    const std::string name = pmf_debug_category_get_name(category);
    // rfind with position 0 can only match at the start, so this is a prefix test that lets all of
    // kCategories through.
    if (name.rfind("playsink", 0) != 0)
      return;
    auto *self = static_cast<BinLog *>(data);
    std::lock_guard guard(self->lock_);
    // The text is copied into the string here, while the message is still valid.
    self->lines_.emplace_back(level, pmf_debug_message_get(message));
  }
  std::mutex lock_;
  std::vector<std::pair<PmfDebugLevel, std::string>> lines_;
};

// Event names reaching a pad, recorded by a probe.
class EventProbe {
 public:
  // Takes a reference of its own, so that the pad is still there when the destructor removes the
  // probe.
  explicit EventProbe(PmfPad *pad) : pad_(kNewRef, pad) {
    id_ = pmf_pad_add_event_probe(pad, G_CALLBACK(on_event), this);
  }
  // The probe carries a pointer to this object and has to be removed before lock_ and names_ are
  // destroyed.
  ~EventProbe() { pmf_pad_remove_event_probe(pad_.get(), id_); }
  std::vector<std::string> names() {
    std::lock_guard guard(lock_);
    return names_;
  }

 private:
  static gboolean on_event(PmfPad *, PmfEvent *event, gpointer data) noexcept {
    auto *self = static_cast<EventProbe *>(data);
    std::lock_guard guard(self->lock_);
    self->names_.emplace_back(PMF_EVENT_TYPE_NAME(event));
    // TRUE lets the event go on to the pad, so watching does not change what the element gets.
    return TRUE;
  }
  ObjectRef<PmfPad> pad_;
  gulong id_ = 0;
  std::mutex lock_;
  std::vector<std::string> names_;
};

std::string object_name(PmfObject *object) {
  // The library hands out a copy of the name; GCharPtr frees it once the string is made.
  pmf::GCharPtr name(pmf_object_get_name(object));
  return name.get();
}

// The name of |pad|'s element, or "".
std::string parent_name(PmfPad *pad) {
  ObjectRef<PmfObject> parent(kAdopt, pmf_object_get_parent(PMF_OBJECT(pad)));
  return parent ? object_name(parent.get()) : "";
}

// A sink's getcaps: what it takes, whatever it was last given.
PmfCaps *template_getcaps(PmfPad *pad) noexcept {
  // A getcaps caller owns what it receives, so the pad template keeps its own caps and gives a
  // copy.
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
}

// A converter bin in PAUSED between an active source pad and a recording sink pad taking
// |sink_caps|.
class ConvertBinRun {
 public:
  // The default caps take raw and non-raw audio, so that both paths through the bin can reach the
  // sink pad. The floating reference of the new bin is sunk and then adopted, which leaves bin_ as
  // its owner.
  explicit ConvertBinRun(GType type, const char *sink_caps = "audio/x-raw-int; audio/x-ac3")
      : bin_(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(g_object_new(type, nullptr)))),
        src_(pmf::test::make_pad_from_template("src", PMF_PAD_SRC, "audio/x-raw-int; audio/x-ac3")),
        sink_(recorder_.make_sink("sink", sink_caps)) {
    pmf_pad_set_getcaps_function(sink_.get(), template_getcaps);
    ObjectRef<PmfPad> binsink(kAdopt, pmf_element_get_static_pad(bin_.get(), "sink"));
    ObjectRef<PmfPad> binsrc(kAdopt, pmf_element_get_static_pad(bin_.get(), "src"));
    EXPECT_EQ(pmf_pad_link(src_.get(), binsink.get()), PMF_PAD_LINK_OK);
    EXPECT_EQ(pmf_pad_link(binsrc.get(), sink_.get()), PMF_PAD_LINK_OK);
    // The source pad is not part of the bin, so the bin's state changes do not activate it, and a
    // push from an inactive pad is refused.
    pmf_pad_set_active(src_.get(), TRUE);
  }
  // The bin is stopped while both pads are still linked to it; the members, and with them the
  // pads, go afterwards.
  ~ConvertBinRun() {
    pmf_element_set_state(bin_.get(), PMF_STATE_NULL);
    pmf_pad_set_active(src_.get(), FALSE);
  }

  void start() {
    // SUCCESS rather than ASYNC: the recording sink is a bare pad outside the bin, so there is no
    // sink element whose preroll would have to be awaited.
    ASSERT_EQ(pmf_element_set_state(bin_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  }
  // The first argument, FALSE, makes this a new segment and not an update, so a second call closes
  // the segment before it and adds that one's running time. The position is set to |start|.
  void push_segment(gint64 start, gint64 stop) {
    EXPECT_TRUE(pmf_pad_push_event(
        src_.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, start, stop, start)));
  }
  // The caps travel on the buffer, so a push with caps other than the last ones is what makes the
  // bin renegotiate. |number| goes into the offset, by which the tests tell buffers apart in the
  // recorder. The default size holds whole frames of kRawAudio: 4096 / (2 channels * 2 bytes) =
  // 1024. The push takes over the buffer, whatever it returns.
  PmfFlowReturn push(guint64 number, const char *caps_text, gsize size = 4096) {
    pmf::CapsRef c = caps(caps_text);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    memset(PMF_BUFFER_DATA(buffer), 0, size);
    PMF_BUFFER_OFFSET(buffer) = number;
    pmf_buffer_set_caps(buffer, c.get());
    return pmf_pad_push(src_.get(), buffer);
  }
  // The name of the element that the bin's "sink" ("src") pad targets, or "".
  std::string sink_target() { return target_of("sink"); }
  std::string src_target() { return target_of("src"); }
  // Null when the bin has no child of that name, so the tests use it as a check for presence too.
  ObjectRef<PmfElement> child(const char *name) {
    return ObjectRef<PmfElement>(kAdopt, pmf_bin_get_by_name(PMF_BIN(bin_.get()), name));
  }

  PmfElement *bin() const { return bin_.get(); }
  PmfPad *src() const { return src_.get(); }
  Recorder &recorder() { return recorder_; }

 private:
  // "" stands for a ghost pad without a target, which is how a switch that has been asked for but
  // not yet carried out shows up.
  std::string target_of(const char *ghost) {
    ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(bin_.get(), ghost));
    ObjectRef<PmfPad> target(kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(pad.get())));
    return target ? parent_name(target.get()) : "";
  }

  // The order matters: sink_ is made by recorder_, so recorder_ has to be constructed before it
  // and destroyed after it.
  ObjectRef<PmfElement> bin_;
  Recorder recorder_;
  PadRef src_;
  PadRef sink_;
};

TEST(PlaySinkAudioConvert, DetailsPropertiesAndTheIdentityAtFirst) {
  ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT);
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(run.bin());
  EXPECT_STREQ(klass->details.longname, "Player Sink Audio Converter");
  // Both start as TRUE, so the checks for FALSE can only pass if the read really wrote them.
  gboolean use_converters = TRUE, use_volume = TRUE;
  g_object_get(run.bin(), "use-converters", &use_converters, "use-volume", &use_volume, nullptr);
  EXPECT_FALSE(use_converters);
  EXPECT_FALSE(use_volume);
  EXPECT_TRUE(run.child("identity"));
  EXPECT_FALSE(run.child("conv"));
  // The type is usable through g_object_new alone; no element factory goes by this name.
  EXPECT_FALSE(
      ObjectRef<PmfElementFactory>(kAdopt, pmf_element_factory_find("playsinkaudioconvert")));
  run.start();
  EXPECT_EQ(run.sink_target(), "identity");
  EXPECT_EQ(run.src_target(), "identity");
}

// With both properties off there is no chain to switch to. The raw caps are still noticed, but the
// switch ends in a warning and the identity keeps passing data on.
TEST(PlaySinkAudioConvert, RawAudioWithoutConvertersStaysOnTheIdentity) {
  BinLog log;
  ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT);
  run.start();
  // The segment goes first because buffers need one, and because the input is blocked when the bin
  // enters PAUSED: the first item to arrive gets the pending choice of path made.
  run.push_segment(0, 10 * PMF_SECOND);
  EXPECT_EQ(run.push(0, kRawAudio), PMF_FLOW_OK);
  EXPECT_TRUE(log.has(PMF_LEVEL_DEBUG, "Changing caps from non-raw to raw"));
  EXPECT_TRUE(log.has(PMF_LEVEL_WARNING, "Doing passthrough as no converter elements were added"));
  EXPECT_EQ(run.sink_target(), "identity");
  const auto items = run.recorder().items();
  EXPECT_NE(std::find(items.begin(), items.end(), "buffer 0"), items.end());
}

TEST(PlaySinkAudioConvert, RawThenAc3SwitchesFromTheChainToAPreparedIdentity) {
  BinLog log;
  ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT);
  g_object_set(run.bin(), "use-converters", TRUE, nullptr);
  run.start();
  run.push_segment(0, 10 * PMF_SECOND);
  ASSERT_EQ(run.push(0, kRawAudio), PMF_FLOW_OK);
  // The two ends of the bin differ here: data enters at "conv" and leaves from "resample".
  EXPECT_EQ(run.sink_target(), "conv");
  EXPECT_EQ(run.src_target(), "resample");
  EXPECT_EQ(run.recorder().items().back(), "buffer 0");

  // A second segment: the first one's running time is accumulated, so the identity gets a
  // segment covering it before the current one.
  run.push_segment(0, 5 * PMF_SECOND);
  // The identity remains a child of the bin while the chain is in use, so its pad can be watched
  // before the switch back to it.
  ObjectRef<PmfElement> identity = run.child("identity");
  ObjectRef<PmfPad> identity_sink(kAdopt, pmf_element_get_static_pad(identity.get(), "sink"));
  // Has to be in place before the next push, since the events are sent to the identity in the
  // course of that push.
  EventProbe probe(identity_sink.get());
  ASSERT_EQ(run.push(1, kAc3), PMF_FLOW_OK);
  EXPECT_TRUE(log.has(PMF_LEVEL_DEBUG, "Changing caps from raw to non-raw"));
  EXPECT_TRUE(log.has(PMF_LEVEL_DEBUG, "Switch to passthrough pipeline"));
  EXPECT_EQ(run.sink_target(), "identity");
  EXPECT_EQ(run.src_target(), "identity");
  // The flush pair clears what the identity kept from earlier use. The first newsegment stands for
  // the closed segment of 0 to 10 s, the second is the current one of 0 to 5 s; with the current
  // one alone, running time would begin again at zero.
  EXPECT_EQ(probe.names(),
            (std::vector<std::string>{"flush-start", "flush-stop", "newsegment", "newsegment"}));
  EXPECT_EQ(run.recorder().items().back(), "buffer 1");
  EXPECT_EQ(PMF_STATE(identity.get()), PMF_STATE_PAUSED);

  // And back to raw: the chain again.
  ASSERT_EQ(run.push(2, kRawAudio), PMF_FLOW_OK);
  EXPECT_EQ(run.sink_target(), "conv");
  EXPECT_EQ(run.recorder().items().back(), "buffer 2");
}

TEST(PlaySinkAudioConvert, FirstStructureRawCountsForSetcapsButNotForTheSwitch) {
  ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT);
  g_object_set(run.bin(), "use-converters", TRUE, nullptr);
  run.start();
  ObjectRef<PmfPad> binsink(kAdopt, pmf_element_get_static_pad(run.bin(), "sink"));
  // Raw first, then not: setcaps blocks the input to switch...
  pmf::CapsRef mixed = caps((std::string(kRawAudio) + "; " + kAc3).c_str());
  // Calling the setcaps function directly sends no data, so nothing reaches the blocked pad and
  // the state between request and switch can be looked at.
  EXPECT_TRUE(PMF_PAD_SETCAPSFUNC(binsink.get())(binsink.get(), mixed.get()));
  EXPECT_EQ(run.sink_target(), "");
  // ...but the callback judges the upstream pad's caps (both structures): not all raw.
  run.push_segment(0, PMF_SECOND);
  // The segment was the first item to meet the block. It let the callback run, which chose the
  // identity although setcaps had seen raw caps.
  EXPECT_EQ(run.sink_target(), "identity");
}

// Covers three peers in turn: one taking raw audio, one taking only non-raw, and none at all.
TEST(PlaySinkAudioConvert, GetcapsMergesTheConverterCapsIntoRawPeerCaps) {
  const char *sink_caps = "audio/x-raw-int, rate=(int)22050, channels=(int)1";
  {
    ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT, sink_caps);
    ObjectRef<PmfPad> binsink(kAdopt, pmf_element_get_static_pad(run.bin(), "sink"));
    // Without a chain: the peer's caps alone.
    pmf::CapsRef plain(kAdopt, pmf_pad_get_caps(binsink.get()));
    EXPECT_TRUE(pmf_caps_is_equal(plain.get(), caps(sink_caps).get()));

    // The chain is built as soon as the property is set, even in NULL, so the caps can be compared
    // before and after on the same bin.
    g_object_set(run.bin(), "use-converters", TRUE, nullptr);
    pmf::CapsRef merged(kAdopt, pmf_pad_get_caps(binsink.get()));
    ObjectRef<PmfElement> conv = run.child("conv");
    ObjectRef<PmfPad> conv_sink(kAdopt, pmf_element_get_static_pad(conv.get(), "sink"));
    pmf::CapsRef converter(kAdopt, pmf_pad_get_caps(conv_sink.get()));
    // The sink's caps first, then every structure of the converter's that adds something.
    EXPECT_TRUE(pmf_structure_is_equal(pmf_caps_get_structure(merged.get(), 0),
                                       pmf_caps_get_structure(caps(sink_caps).get(), 0)));
    EXPECT_TRUE(pmf_caps_is_subset(converter.get(), merged.get()));
    // The peer takes only 22050 Hz mono, so 44100 Hz stereo is accepted solely because of the
    // converter's caps. AC3 is in neither set and is refused.
    EXPECT_TRUE(pmf_pad_accept_caps(binsink.get(), caps(kRawAudio).get()));
    EXPECT_FALSE(pmf_pad_accept_caps(binsink.get(), caps(kAc3).get()));
  }
  {
    // A peer taking non-raw caps: its caps alone.
    ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT, kAc3);
    g_object_set(run.bin(), "use-converters", TRUE, nullptr);
    ObjectRef<PmfPad> binsink(kAdopt, pmf_element_get_static_pad(run.bin(), "sink"));
    pmf::CapsRef answer(kAdopt, pmf_pad_get_caps(binsink.get()));
    // The converters are on here as well, yet nothing is merged: they could not produce what this
    // peer takes.
    EXPECT_TRUE(pmf_caps_is_equal(answer.get(), caps(kAc3).get()));
    // "src" asks upstream: the test source's template.
    ObjectRef<PmfPad> binsrc(kAdopt, pmf_element_get_static_pad(run.bin(), "src"));
    pmf::CapsRef up(kAdopt, pmf_pad_get_caps(binsrc.get()));
    EXPECT_TRUE(pmf_caps_is_subset(caps(kAc3).get(), up.get()));
  }
  {
    // No peer at all: the converter caps.
    ObjectRef<PmfElement> bin(
        kAdopt,
        PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT, nullptr))));
    ObjectRef<PmfPad> binsink(kAdopt, pmf_element_get_static_pad(bin.get(), "sink"));
    pmf::CapsRef any(kAdopt, pmf_pad_get_caps(binsink.get()));
    // Without a peer and without a chain nothing limits the input, hence ANY. Once the volume
    // element is the chain, its own caps are the answer.
    EXPECT_TRUE(pmf_caps_is_any(any.get()));
    g_object_set(bin.get(), "use-volume", TRUE, nullptr);
    pmf::CapsRef volume_caps(kAdopt, pmf_pad_get_caps(binsink.get()));
    EXPECT_FALSE(pmf_caps_is_any(volume_caps.get()));
    EXPECT_TRUE(pmf_caps_can_intersect(volume_caps.get(), caps(kRawAudio).get()));
  }
}

TEST(PlaySinkAudioConvert, UseVolumeRebuildsTheChainReusingTheVolumeElement) {
  BinLog log;
  ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT);
  g_object_set(run.bin(), "use-converters", TRUE, nullptr);
  run.start();
  run.push_segment(0, 10 * PMF_SECOND);
  ASSERT_EQ(run.push(0, kRawAudio), PMF_FLOW_OK);

  g_object_set(run.bin(), "use-volume", TRUE, nullptr);
  // One rebuild for each property switched on so far: use-converters, then use-volume.
  EXPECT_EQ(log.count("Rebuilding converter bin"), 2);
  ObjectRef<PmfElement> volume = run.child("volume");
  ASSERT_TRUE(volume);
  ObjectRef<PmfPad> volume_sink(kAdopt, pmf_element_get_static_pad(volume.get(), "sink"));
  ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(volume_sink.get()));
  ASSERT_TRUE(peer);
  // Volume comes last, behind the resampler, which is why the bin's "src" targets it below.
  EXPECT_EQ(parent_name(peer.get()), "resample");

  // The data that follows runs through the new chain.
  ASSERT_EQ(run.push(1, kRawAudio), PMF_FLOW_OK);
  EXPECT_EQ(run.sink_target(), "conv");
  EXPECT_EQ(run.src_target(), "volume");
  EXPECT_EQ(run.recorder().items().back(), "buffer 1");
  EXPECT_EQ(PMF_STATE(volume.get()), PMF_STATE_PAUSED);

  // Off and on again: the same volume element.
  g_object_set(run.bin(), "use-converters", FALSE, nullptr);
  // |volume| holds a reference throughout, so its address cannot be given to a new element and
  // equal pointers do mean the same one.
  EXPECT_EQ(run.child("volume").get(), volume.get());
  EXPECT_FALSE(run.child("conv"));
  ASSERT_EQ(run.push(2, kRawAudio), PMF_FLOW_OK);
  EXPECT_EQ(run.sink_target(), "volume");
  g_object_set(run.bin(), "use-volume", FALSE, nullptr);
  EXPECT_FALSE(run.child("volume"));
  g_object_set(run.bin(), "use-volume", TRUE, nullptr);
  EXPECT_EQ(run.child("volume").get(), volume.get());
  // Setting a property to its value does not rebuild.
  g_object_set(run.bin(), "use-volume", TRUE, nullptr);
  // Two rebuilds by the first check, then converters off (3), volume off (4) and volume on (5).
  // The repeated TRUE adds none.
  EXPECT_EQ(log.count("Rebuilding converter bin"), 5);
}

// The switch to the chain starts the new elements, and a rebuild stops the old ones, with the
// bin unlocked: their state changes reach a bus sync handler in the switching thread, and a
// read of the bin's properties meanwhile is answered.
TEST(PlaySinkAudioConvert, ChildrenChangeStateWithTheBinUnlocked) {
  ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT);
  ObjectRef<PmfBus> bus(kAdopt, pmf_bus_new());
  // The test supplies a bus because the bin stands alone here, with no pipeline to give it one.
  pmf_element_set_bus(run.bin(), bus.get());
  run.start();
  run.push_segment(0, 10 * PMF_SECOND);
  // Made after start(), so the messages from the bin's own start are not counted. The sources of
  // interest are the children, hence the read goes to the parent of the message's source.
  pmf::test::PropertyReader reads(bus.get(), PMF_MESSAGE_STATE_CHANGED, "use-volume", nullptr,
                                  pmf::test::PropertyReader::Target::kSourceParent);
  // The new chain is in NULL until the switch to it.
  g_object_set(run.bin(), "use-converters", TRUE, nullptr);
  ASSERT_EQ(run.push(0, kRawAudio), PMF_FLOW_OK);
  EXPECT_EQ(run.sink_target(), "conv");
  // Kept so that the later check sees only the reads added by stopping the chain.
  const int switched = reads.answered();
  EXPECT_GE(switched, 2) << "conv and resample started";
  g_object_set(run.bin(), "use-converters", FALSE, nullptr);
  EXPECT_GT(reads.answered(), switched) << "conv and resample stopped";
  EXPECT_EQ(reads.unanswered(), 0);
  // |run| is declared first and so stops the bin last, when the reader and |bus| are already gone.
  // Without a bus, the messages of that stop go nowhere.
  pmf_element_set_bus(run.bin(), nullptr);
}

// A factory that is missing gives the missing-element message and a warning naming it, and
// no element: never an error.
TEST(PlaySinkConvertBin, AMissingFactoryIsAWarningAndAMissingPluginMessage) {
  // Both types go through the same function of their common base; only the hint in the debug text
  // differs.
  for (GType type : {PMF_TYPE_PLAY_SINK_AUDIO_CONVERT, PMF_TYPE_PLAY_SINK_VIDEO_CONVERT}) {
    ObjectRef<PmfElement> pipeline(kAdopt,
                                   PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new(nullptr))));
    // The pipeline takes the floating reference when the bin is added, so |bin| is valid as long
    // as |pipeline| is.
    auto *bin = PMF_ELEMENT(g_object_new(type, nullptr));
    pmf_bin_add(PMF_BIN(pipeline.get()), bin);
    auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(bin);
    // The video bin has its chain from construction and the audio bin starts without one, so the
    // length is compared with the one before the call and not with a fixed number.
    const guint chain = g_list_length(cbin->conversion_elements);
    EXPECT_EQ(pmf_play_sink_convert_bin_add_conversion_element_factory(cbin, "pmfnosuchelement",
                                                                       "missing"),
              nullptr);
    EXPECT_EQ(g_list_length(cbin->conversion_elements), chain);
    ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
    // No waiting is needed, as the call above has already posted its messages. A filtered pop
    // throws away what it skips, so the order of the pops counts: asking for the warning first
    // would lose the missing-plugin message posted ahead of it.
    pmf::MiniObjectRef<PmfMessage> missing(
        kAdopt, pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_ELEMENT));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(pmf_is_missing_plugin_message(missing.get()));
    pmf::MiniObjectRef<PmfMessage> warning(
        kAdopt, pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_WARNING));
    ASSERT_TRUE(warning);
    GError *error = nullptr;
    gchar *debug = nullptr;
    // Parsing gives copies of the error and the debug text, which the test has to free.
    pmf_message_parse_warning(warning.get(), &error, &debug);
    EXPECT_TRUE(g_error_matches(error, PMF_CORE_ERROR, PMF_CORE_ERROR_MISSING_PLUGIN));
    EXPECT_STREQ(error->message,
                 "Missing element 'pmfnosuchelement' - check your Plumora installation.");
    EXPECT_NE(
        strstr(debug, type == PMF_TYPE_PLAY_SINK_AUDIO_CONVERT ? "audio rendering might fail"
                                                               : "video rendering might fail"),
        nullptr)
        << debug;
    g_error_free(error);
    g_free(debug);
    EXPECT_FALSE(pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_ERROR));
  }
}

TEST(PlaySinkAudioConvert, PausedToReadyGoesBackToTheIdentityAndBlocksAgainAtPaused) {
  ConvertBinRun run(PMF_TYPE_PLAY_SINK_AUDIO_CONVERT);
  g_object_set(run.bin(), "use-converters", TRUE, nullptr);
  run.start();
  run.push_segment(0, PMF_SECOND);
  ASSERT_EQ(run.push(0, kRawAudio), PMF_FLOW_OK);
  EXPECT_EQ(run.sink_target(), "conv");
  ASSERT_EQ(pmf_element_set_state(run.bin(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // The reset belongs to the step down to READY: no caps or data have been sent since the chain
  // was in use.
  EXPECT_EQ(run.sink_target(), "identity");
  auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(run.bin());
  EXPECT_FALSE(pmf_pad_is_blocked(cbin->sink_proxypad));
  run.start();
  // The block is set up anew on each entry to PAUSED, so that the path is chosen before any data
  // of the new run passes.
  EXPECT_TRUE(pmf_pad_is_blocked(cbin->sink_proxypad));
  // Stopping discards the earlier segment, so the new run needs its own before the buffer.
  run.push_segment(0, PMF_SECOND);
  ASSERT_EQ(run.push(1, kRawAudio), PMF_FLOW_OK);
  EXPECT_EQ(run.sink_target(), "conv");
  EXPECT_EQ(run.recorder().items().back(), "buffer 1");
}

TEST(PlaySinkVideoConvert, ChainOfColorspaceAndScaleWithBorders) {
  ObjectRef<PmfElement> bin(
      kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_PLAY_SINK_VIDEO_CONVERT, nullptr))));
  EXPECT_STREQ(PMF_ELEMENT_GET_CLASS(bin.get())->details.klass, "Video/Bin/Converter");
  auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(bin.get());
  std::vector<std::string> chain;
  // The list is in the order of the data flow: colorspace first, then scaling.
  for (GList *l = cbin->conversion_elements; l; l = l->next)
    chain.push_back(object_name(PMF_OBJECT(l->data)));
  EXPECT_EQ(chain, (std::vector<std::string>{"conv", "scale"}));
  ObjectRef<PmfElement> scale(kAdopt, pmf_bin_get_by_name(PMF_BIN(bin.get()), "scale"));
  // Starts as FALSE, so that TRUE must have come from the element.
  gboolean borders = FALSE;
  g_object_get(scale.get(), "add-borders", &borders, nullptr);
  EXPECT_TRUE(borders);
  ASSERT_NE(cbin->converter_caps, nullptr);
  EXPECT_TRUE(pmf_caps_can_intersect(cbin->converter_caps,
                                     caps("video/x-raw-gray, bpp=(int)8, depth=(int)8").get()));
}

// Raw video through the bin in a pipeline: I420 at 64 x 48 comes out as xRGB at 32 x 32, the
// picture letterboxed (black rows above and below, the pattern's white bar inside).
TEST(PlaySinkVideoConvert, ConvertsAndScalesRawVideoInAPipeline) {
  ObjectRef<PmfElement> pipeline(kAdopt,
                                 PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new(nullptr))));
  PmfElement *src = pmf_element_factory_make("videotestsrc", nullptr);
  PmfElement *in_filter = pmf_element_factory_make("capsfilter", nullptr);
  PmfElement *bin = PMF_ELEMENT(g_object_new(PMF_TYPE_PLAY_SINK_VIDEO_CONVERT, nullptr));
  PmfElement *out_filter = pmf_element_factory_make("capsfilter", nullptr);
  PmfElement *sink = PMF_ELEMENT(g_object_new(pmf::test::test_capture_sink_get_type(), nullptr));
  ASSERT_TRUE(src && in_filter && out_filter);
  g_object_set(src, "num-buffers", 2, nullptr);
  pmf::CapsRef in_caps(kAdopt,
                       pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, 64, 48, 25, 1, 1, 1));
  // Differs from the input in format and in size, so both elements of the chain have work to do.
  pmf::CapsRef out_caps(kAdopt,
                        pmf_video_format_new_caps(PMF_VIDEO_FORMAT_xRGB, 32, 32, 25, 1, 1, 1));
  g_object_set(in_filter, "caps", in_caps.get(), nullptr);
  g_object_set(out_filter, "caps", out_caps.get(), nullptr);
  // The pipeline takes over all five elements; the plain pointers are good until it is released.
  pmf_bin_add_many(PMF_BIN(pipeline.get()), src, in_filter, bin, out_filter, sink, nullptr);
  ASSERT_TRUE(pmf_element_link_many(src, in_filter, bin, out_filter, sink, nullptr));
  ASSERT_NE(pmf_element_set_state(pipeline.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
  pmf::MiniObjectRef<PmfMessage> message(
      kAdopt,
      pmf_bus_timed_pop_filtered(bus.get(), pmf::test::bound(10 * PMF_SECOND),
                                 static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR)));
  ASSERT_TRUE(message);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_EOS);
  // The list holds references to the buffers, so the pipeline can be stopped before they are
  // examined.
  const auto buffers = pmf::test::test_capture_sink_buffers(sink);
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
  ASSERT_EQ(buffers.size(), 2u);
  PmfBuffer *frame = buffers[1].get();
  // Four bytes per pixel and no row padding: 4096 bytes, with 128 to a row. The pixel lookup
  // relies on this.
  ASSERT_EQ(PMF_BUFFER_SIZE(frame), 32u * 32u * 4u);
  const guint8 *data = PMF_BUFFER_DATA(frame);
  // Byte 0 of a pixel is the unused x, bytes 1 to 3 are red, green and blue. Pixel (1, 6) starts
  // at 4 * (32 * 6 + 1) = 772.
  auto pixel = [&](int x, int y) { return data + 4 * (32 * y + x); };
  // 64 x 48 in 32 x 32 keeps 4:3 in 32 x 24: four black rows above and below.
  for (int x = 0; x < 32; ++x) {
    // The bytes are unsigned, so a sum of 0 means that each of the three is 0.
    EXPECT_EQ(pixel(x, 0)[1] + pixel(x, 0)[2] + pixel(x, 0)[3], 0) << x;
    EXPECT_EQ(pixel(x, 31)[1] + pixel(x, 31)[2] + pixel(x, 31)[3], 0) << x;
  }
  // The first bar of the pattern, white (75%) at the top left of the picture.
  EXPECT_NEAR(pixel(1, 6)[1], 191, 3);
  // 75% of 255 is about 191; the margin of 3 allows for rounding on the way from YUV to RGB. The
  // picture fills rows 4 to 27, so row 6 lies inside it, clear of the edge that scaling may blend
  // with the border.
  EXPECT_NEAR(pixel(1, 6)[2], 191, 3);
  EXPECT_NEAR(pixel(1, 6)[3], 191, 3);
}

}  // namespace
}  // namespace pmf::playback::test
