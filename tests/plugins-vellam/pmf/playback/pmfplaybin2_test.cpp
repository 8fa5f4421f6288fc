// The player bins "playbin2" and "playbin" over the fake sources, demuxer and decoders:
// playing to the end into test sinks, URIs chained in "about-to-finish" without a gap in
// running time, "appsrc://" fed by the application in its three modes, subtitles into
// "text-sink", position and duration, and flushing seeks at rates 0.5 and 2. Every case runs
// with the sinks the test gives and with the default sinks (the automatic sinks).

#include "tests/plugins-vellam/pmf/playback/auto_sinks.h"
#include "tests/plugins-vellam/pmf/playback/playback_harness.h"

#include <pmf/app/pmfappsrc.h>

#include "plugins-vellam/pmf/playback/pmfstreaminfo.h"
#include "tests/support/playback_fakes.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pmf::MiniObjectRef;
using pmf::ObjectRef;
using pmf::playback::testing::AutoSinkChoices;
using pmf::playback::testing::load_fakes;
using pmf::playback::testing::Sinks;
using pmf::playback::testing::sinks_name;
using pmf::playback::testing::TempFile;

// What reached a sink: each buffer's timestamp and running time, and the segments' rates.
struct SinkRecord {
  // The probe runs on a streaming thread while the test thread reads the results, so the vectors
  // are read with this held.
  std::mutex mutex;
  // The segment in force at this moment of the stream. Running times are worked out on arrival,
  // because a later segment would give other values for the same timestamps.
  PmfSegment segment;
  std::vector<PmfClockTime> timestamps;
  std::vector<PmfClockTime> running_times;
  std::vector<double> rates;
  int eos = 0;

  SinkRecord() { pmf_segment_init(&segment, PMF_FORMAT_TIME); }

  // Sees buffers and events in the order they reach the pad, so a segment event takes effect
  // before the buffers that follow it. It is called from C code, hence noexcept.
  static gboolean probe(PmfPad *, PmfMiniObject *data, gpointer user) noexcept {
    auto *self = static_cast<SinkRecord *>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    if (PMF_IS_BUFFER(data)) {
      const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(PMF_BUFFER_CAST(data));
      self->timestamps.push_back(ts);
      self->running_times.push_back(static_cast<PmfClockTime>(
          pmf_segment_to_running_time(&self->segment, PMF_FORMAT_TIME, static_cast<gint64>(ts))));
    } else {
      PmfEvent *event = PMF_EVENT_CAST(data);
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
        gboolean update;
        gdouble rate, applied_rate;
        PmfFormat format;
        gint64 start, stop, time;
        pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start,
                                         &stop, &time);
        // A new segment that is no update adds the length of the old one to the accumulated time.
        // After a 400 ms URI, timestamp 0 of the next one therefore has running time 400 ms, which
        // is what the gapless tests measure.
        pmf_segment_set_newsegment_full(&self->segment, update, rate, applied_rate, format, start,
                                        stop, time);
        self->rates.push_back(rate);
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
        // A flush starts running time at zero again and throws away what came before, such as the
        // buffer prerolled ahead of a seek. The rates and the end-of-stream count are kept.
        pmf_segment_init(&self->segment, PMF_FORMAT_TIME);
        self->timestamps.clear();
        self->running_times.clear();
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
        ++self->eos;
      }
    }
    // TRUE lets the item go on to the sink; FALSE would drop it.
    return TRUE;
  }
};

// A player bin of |factory| whose audio and video go into capture sinks: given to it, or chosen
// by its default sinks.
class Player {
 public:
  explicit Player(Sinks sinks, const char *factory = "playbin2") {
    load_fakes();
    bin_ = ObjectRef<PmfElement>(pmf::kAdopt, pmf_element_factory_make(factory, nullptr));
    EXPECT_TRUE(bin_) << factory;
    // A constructor can't return a failure, so bin_ stays null and each test checks bin() before
    // going on.
    if (!bin_)
      return;
    // A new element comes with a floating reference. Sinking it makes it the one that bin_ adopted
    // and will release.
    pmf_object_ref_sink(bin_.get());
    bus_ = ObjectRef<PmfBus>(pmf::kAdopt, pmf_element_get_bus(bin_.get()));
    if (sinks == Sinks::kDefault) {
      // With default sinks nothing is set on the bin. AutoSinkChoices hangs the same probe and the
      // same records on the sinks chosen below "playsink", so the tests read their results in one
      // way for both kinds.
      ObjectRef<PmfElement> playsink(pmf::kAdopt,
                                     pmf_bin_get_by_name(PMF_BIN(bin_.get()), "playsink"));
      EXPECT_TRUE(playsink);
      if (playsink) {
        chosen_ = std::make_unique<AutoSinkChoices>(
            playsink.get(), AutoSinkChoices::Probe{G_CALLBACK(SinkRecord::probe), &audio_record_},
            AutoSinkChoices::Probe{G_CALLBACK(SinkRecord::probe), &video_record_});
      }
      return;
    }
    audio_ = make_sink(&audio_record_);
    video_ = make_sink(&video_record_);
    g_object_set(bin_.get(), "audio-sink", audio_.get(), nullptr);
    // "playbin" users name the property with an underscore.
    g_object_set(bin_.get(), "video_sink", video_.get(), nullptr);
  }
  // Going to NULL stops the streaming threads first. The probes hold plain pointers to the records
  // in this object, so no data may flow while the members are destroyed.
  ~Player() {
    if (bin_)
      pmf_element_set_state(bin_.get(), PMF_STATE_NULL);
  }
  // No copies, because the probes keep the addresses of this object's records.
  Player(const Player &) = delete;
  Player &operator=(const Player &) = delete;

  PmfElement *bin() const { return bin_.get(); }
  // The audio sinks that played: the one given, or each one the default sink chose.
  std::vector<ObjectRef<PmfElement>> audio_sinks() const {
    // chosen_ exists only with the default sinks, so it also tells the two modes apart. There may
    // be several chosen sinks, one for each time the bin went back and played again.
    if (chosen_)
      return chosen_->audio();
    return {audio_};
  }
  // What the audio sinks rendered, in order.
  std::vector<MiniObjectRef<PmfBuffer>> audio_buffers() const {
    std::vector<MiniObjectRef<PmfBuffer>> all;
    for (const ObjectRef<PmfElement> &sink : audio_sinks()) {
      for (auto &buffer : pmf::test::test_capture_sink_buffers(sink.get()))
        all.push_back(std::move(buffer));
    }
    return all;
  }
  SinkRecord &audio_record() { return audio_record_; }

  // A capture sink for the text, its buffers recorded in |record|.
  PmfElement *use_text_sink(SinkRecord *record) {
    // The pointer handed back is borrowed; text_ keeps the sink alive. Call this before playing,
    // so that the bin builds its text branch around the sink.
    text_ = make_sink(record);
    g_object_set(bin_.get(), "text-sink", text_.get(), nullptr);
    return text_.get();
  }

  // Pops messages until end of stream (true) or an error (false, |error_| says it).
  bool wait_eos(gint64 timeout_s = 20) {
    // The bus is polled in steps of 100 ms, so the deadline is checked even when no message comes.
    // Messages other than end of stream and error are dropped.
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(timeout_s * G_USEC_PER_SEC);
    while (g_get_monotonic_time() < end) {
      MiniObjectRef<PmfMessage> message(pmf::kAdopt,
                                        pmf_bus_timed_pop(bus_.get(), 100 * PMF_MSECOND));
      if (!message)
        continue;
      if (PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_EOS)
        return true;
      if (PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_ERROR) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        pmf_message_parse_error(message.get(), &error, &debug);
        // Message and debug text are joined, so a test can search both at once. The debug part may
        // be null and then counts as empty.
        error_ = std::string(error->message) + " | " + (debug ? debug : "");
        g_error_free(error);
        g_free(debug);
        return false;
      }
    }
    error_ = "timeout";
    return false;
  }
  bool play_to_end() {
    if (pmf_element_set_state(bin(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      return false;
    return wait_eos();
  }
  // Brings the bin to PAUSED and waits for the preroll.
  bool preroll() {
    // Also used after a flushing seek: the bin is already PAUSED then, and pmf_element_get_state()
    // waits until the sinks have prerolled again with data from the new position.
    if (pmf_element_set_state(bin(), PMF_STATE_PAUSED) == PMF_STATE_CHANGE_FAILURE)
      return false;
    PmfState state;
    return pmf_element_get_state(bin(), &state, nullptr, pmf::test::bound(10 * PMF_SECOND)) ==
               PMF_STATE_CHANGE_SUCCESS &&
           state == PMF_STATE_PAUSED;
  }
  const std::string &error() const { return error_; }

 private:
  ObjectRef<PmfElement> make_sink(SinkRecord *record) {
    ObjectRef<PmfElement> sink(pmf::kAdopt, pmf::test::make_test_element(
                                                pmf::test::test_capture_sink_get_type(), nullptr));
    ObjectRef<PmfPad> pad(pmf::kAdopt, pmf_element_get_static_pad(sink.get(), "sink"));
    // On the sink's own pad, so the record gets just what is delivered to this element. The pad
    // belongs to the sink and stays after the local reference is gone.
    pmf_pad_add_data_probe(pad.get(), G_CALLBACK(SinkRecord::probe), record);
    return sink;
  }

  ObjectRef<PmfElement> bin_;
  ObjectRef<PmfBus> bus_;
  SinkRecord audio_record_;
  SinkRecord video_record_;
  ObjectRef<PmfElement> audio_;
  ObjectRef<PmfElement> video_;
  ObjectRef<PmfElement> text_;
  std::unique_ptr<AutoSinkChoices> chosen_;  // with the default sinks
  std::string error_;
};

std::string sinks_case_name(const ::testing::TestParamInfo<Sinks> &info) {
  return sinks_name(info.param);
}

// The raw source delivers buffers of 100 ms, so the tests get ms / 100 of them: 300 gives 3.
std::string raw_uri(int ms) {
  return "pmfraw://localhost/?ms=" + std::to_string(ms);
}

// The factory and the sinks.
class PlayerBins : public ::testing::TestWithParam<std::tuple<const char *, Sinks>> {
 protected:
  const char *factory() const { return std::get<0>(GetParam()); }
  Sinks sinks() const { return std::get<1>(GetParam()); }
};

TEST_P(PlayerBins, PlayDecodedStreamToEndOfStream) {
  TempFile file(pmf::test::make_fake_container(1, 6, 100));
  Player player(sinks(), factory());
  ASSERT_TRUE(player.bin());
  g_object_set(player.bin(), "uri", file.uri().c_str(), nullptr);
  ASSERT_TRUE(player.play_to_end()) << player.error();
  const auto audio_sinks = player.audio_sinks();
  ASSERT_EQ(audio_sinks.size(), 1u);
  if (sinks() == Sinks::kDefault) {
    // The sink the bin made for the audio chose the sink that played.
    ObjectRef<PmfObject> parent(pmf::kAdopt,
                                pmf_object_get_parent(PMF_OBJECT(audio_sinks[0].get())));
    ASSERT_TRUE(parent);
    EXPECT_STREQ(PMF_PLUGIN_FEATURE_NAME(pmf_element_get_factory(PMF_ELEMENT(parent.get()))),
                 "autoaudiosink");
  }
  const auto buffers = player.audio_buffers();
  ASSERT_EQ(buffers.size(), 6u);
  for (const auto &b : buffers) {
    EXPECT_EQ(PMF_BUFFER_SIZE(b.get()), 100u);
  }
  EXPECT_EQ(player.audio_record().eos, 1);
  // The source the URI decode bin made for the URI.
  ObjectRef<PmfElement> source;
  // g_object_get() hands over a new reference, which source releases at the end of the test.
  g_object_get(player.bin(), "source", &source, nullptr);
  ASSERT_TRUE(source);
  EXPECT_STREQ(PMF_PLUGIN_FEATURE_NAME(pmf_element_get_factory(source.get())), "filesrc");
}

TEST_P(PlayerBins, PositionDurationAndSeeksAtRates) {
  // Both are powers of two and therefore exact as doubles, so rates and running times can be
  // compared for equality.
  const double rates[] = {2.0, 0.5};
  for (double rate : rates) {
    Player player(sinks(), factory());
    ASSERT_TRUE(player.bin());
    g_object_set(player.bin(), "uri", raw_uri(3000).c_str(), nullptr);
    // Duration query and seek need a pipeline that has prerolled; before that there are no linked
    // elements to answer.
    ASSERT_TRUE(player.preroll()) << rate;
    PmfFormat format = PMF_FORMAT_TIME;
    gint64 duration = -1, position = -1;
    ASSERT_TRUE(pmf_element_query_duration(player.bin(), &format, &duration));
    EXPECT_EQ(duration, gint64(3 * PMF_SECOND));
    // Seeks to 1 s and leaves the stop as it was. The flush discards the prerolled data, and the
    // accurate flag makes the position comparison below an exact one.
    ASSERT_TRUE(pmf_element_send_event(
        player.bin(),
        pmf_event_new_seek(rate, PMF_FORMAT_TIME,
                           static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
                           PMF_SEEK_TYPE_SET, gint64(1 * PMF_SECOND), PMF_SEEK_TYPE_NONE, -1)))
        << rate;
    ASSERT_TRUE(player.preroll()) << rate;
    ASSERT_TRUE(pmf_element_query_position(player.bin(), &format, &position));
    EXPECT_EQ(position, gint64(1 * PMF_SECOND)) << rate;
    ASSERT_TRUE(player.play_to_end()) << player.error();
    SinkRecord &record = player.audio_record();
    std::lock_guard<std::mutex> guard(record.mutex);
    ASSERT_FALSE(record.rates.empty());
    EXPECT_EQ(record.rates.back(), rate);
    // From the seek position to the end, each buffer at its place in the faster or slower
    // running time.
    ASSERT_EQ(record.timestamps.size(), 20u) << rate;
    for (size_t i = 0; i < record.timestamps.size(); ++i) {
      EXPECT_EQ(record.timestamps[i], PMF_SECOND + i * 100 * PMF_MSECOND);
      // Buffer 10 has timestamp 2 s, 1000 ms after the seek position: its running time is 500 ms
      // at rate 2 and 2000 ms at rate 0.5.
      EXPECT_EQ(record.running_times[i], PmfClockTime(i * 100 * PMF_MSECOND / rate));
    }
  }
}

// Both factory names with both kinds of sinks, four runs of each PlayerBins test.
INSTANTIATE_TEST_SUITE_P(Factories, PlayerBins,
                         ::testing::Combine(::testing::Values("playbin2", "playbin"),
                                            ::testing::Values(Sinks::kGiven, Sinks::kDefault)),
                         [](const ::testing::TestParamInfo<PlayerBins::ParamType> &case_info) {
                           return std::string(std::get<0>(case_info.param)) + "_" +
                                  sinks_name(std::get<1>(case_info.param));
                         });

// --- playbin2 only -----------------------------------------------------------------------------

class PlayBin2 : public ::testing::TestWithParam<Sinks> {};
INSTANTIATE_TEST_SUITE_P(Sinks, PlayBin2, ::testing::Values(Sinks::kGiven, Sinks::kDefault),
                         sinks_case_name);

struct Chain {
  std::vector<std::string> next;
  // Atomic, as the handler may run on a streaming thread while the test thread reads the count.
  std::atomic<int> calls{0};

  static void on_about_to_finish(PmfElement *bin, gpointer user) noexcept {
    auto *self = static_cast<Chain *>(user);
    const int n = self->calls++;
    // Once the list is used up no URI is set, and that lets the player come to its end.
    if (n < int(self->next.size()))
      g_object_set(bin, "uri", self->next[n].c_str(), nullptr);
  }
};

TEST_P(PlayBin2, AboutToFinishChainsUrisWithoutAGap) {
  Player player(GetParam());
  ASSERT_TRUE(player.bin());
  Chain chain;
  chain.next = {raw_uri(300), raw_uri(500)};
  g_signal_connect(player.bin(), "about-to-finish", G_CALLBACK(Chain::on_about_to_finish), &chain);
  g_object_set(player.bin(), "uri", raw_uri(400).c_str(), nullptr);
  ASSERT_TRUE(player.play_to_end()) << player.error();
  // Two calls that chain a URI and a third, near the end of the last one, that sets nothing.
  EXPECT_EQ(chain.calls.load(), 3);
  SinkRecord &record = player.audio_record();
  std::lock_guard<std::mutex> guard(record.mutex);
  // The ends of the first two URIs must not reach the sink, which would stop rendering there; only
  // the last one does.
  EXPECT_EQ(record.eos, 1);
  // 4 + 3 + 5 buffers of 100 ms, each URI's timestamps from 0, the running time going on.
  ASSERT_EQ(record.running_times.size(), 12u);
  const std::vector<int> starts = {0, 4, 7};
  for (size_t i = 0; i < record.running_times.size(); ++i) {
    EXPECT_EQ(record.running_times[i], i * 100 * PMF_MSECOND) << i;
    // Index of the URI's first buffer. For i = 5 it is 4: timestamp 100 ms in the second URI,
    // while the running time is 500 ms.
    const size_t first = i >= 7 ? 7 : i >= 4 ? 4 : 0;
    EXPECT_EQ(record.timestamps[i], (i - first) * 100 * PMF_MSECOND) << i;
  }
}

// The application's side of "appsrc://": a fake container in memory.
struct AppFeeder {
  std::vector<std::uint8_t> data;
  const char *stream_type;
  std::mutex mutex;
  // Next byte to hand out. need-data moves it on and seek-data sets it, both under the mutex.
  guint64 offset = 0;
  std::atomic<int> sources{0};

  // For "deep-notify", object is the child whose property changed, so the new source is read from
  // it and not from the player.
  static void on_source(PmfElement *, PmfObject *object, GParamSpec *pspec,
                        gpointer user) noexcept {
    auto *self = static_cast<AppFeeder *>(user);
    ObjectRef<PmfElement> src;
    g_object_get(object, pspec->name, &src, nullptr);
    // The property may have been cleared or hold another kind of source; only an application
    // source is set up and counted.
    if (!src || !PMF_IS_APP_SRC(src.get()))
      return;
    ++self->sources;
    g_object_set(src.get(), "size", gint64(self->data.size()), nullptr);
    // Sets the enumeration from its text, so the test's mode strings can be used as they are.
    pmf_util_set_object_arg(G_OBJECT(src.get()), "stream-type", self->stream_type);
    g_signal_connect(src.get(), "need-data", G_CALLBACK(on_need_data), self);
    g_signal_connect(src.get(), "seek-data", G_CALLBACK(on_seek_data), self);
  }
  static void on_need_data(PmfElement *src, guint length, gpointer user) noexcept {
    auto *self = static_cast<AppFeeder *>(user);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (self->offset >= self->data.size()) {
      // The mutex is let go before the signal is emitted. It is not recursive, so a handler called
      // during the emission that locks it again would block forever.
      lock.unlock();
      PmfFlowReturn ret;
      g_signal_emit_by_name(src, "end-of-stream", &ret);
      return;
    }
    const bool random = g_strcmp0(self->stream_type, "random-access") == 0;
    // In random-access mode the source asks for an exact range and must get that length. In the
    // other modes the length is only a hint, and fixed pieces of 4096 bytes are pushed.
    guint64 size = random ? length : 4096;
    // The last piece is cut to what is left: at offset 8192 of 10000 bytes, 1808 instead of 4096.
    size = MIN(size, self->data.size() - self->offset);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(size));
    memcpy(PMF_BUFFER_DATA(buffer), self->data.data() + self->offset, size);
    PMF_BUFFER_OFFSET(buffer) = self->offset;
    PMF_BUFFER_OFFSET_END(buffer) = self->offset + size;
    self->offset += size;
    lock.unlock();
    PmfFlowReturn ret;
    g_signal_emit_by_name(src, "push-buffer", buffer, &ret);
    // Emitting "push-buffer" does not take over the caller's reference, unlike the C function of
    // that purpose, so it is dropped here.
    pmf_buffer_unref(buffer);
  }
  static gboolean on_seek_data(PmfElement *, guint64 offset, gpointer user) noexcept {
    auto *self = static_cast<AppFeeder *>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    // Nothing is pushed from here; the next need-data starts reading at this offset.
    self->offset = offset;
    return TRUE;
  }
};

TEST_P(PlayBin2, AppsrcUriFedByTheApplicationInEveryMode) {
  for (const char *mode : {"stream", "seekable", "random-access"}) {
    Player player(GetParam());
    ASSERT_TRUE(player.bin());
    AppFeeder feeder;
    // 50 packets of 200 bytes make at least 10000 bytes, so the streaming modes need three or more
    // pieces.
    feeder.data = pmf::test::make_fake_container(1, 50, 200);
    feeder.stream_type = mode;
    g_signal_connect(player.bin(), "deep-notify::source", G_CALLBACK(AppFeeder::on_source),
                     &feeder);
    g_object_set(player.bin(), "uri", "appsrc://", nullptr);
    ASSERT_TRUE(player.play_to_end()) << mode << ": " << player.error();
    // Announced once, and the bin's "source" is that application source.
    EXPECT_EQ(feeder.sources.load(), 1) << mode;
    ObjectRef<PmfElement> source;
    g_object_get(player.bin(), "source", &source, nullptr);
    EXPECT_TRUE(source && PMF_IS_APP_SRC(source.get())) << mode;
    const auto buffers = player.audio_buffers();
    ASSERT_EQ(buffers.size(), 50u) << mode;
    for (const auto &b : buffers) {
      ASSERT_EQ(PMF_BUFFER_SIZE(b.get()), 200u);
      EXPECT_EQ(PMF_BUFFER_DATA(b.get())[0], 0);
    }
  }
}

TEST_P(PlayBin2, TextSinkReceivesTheCues) {
  const std::string srt =
      "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n"
      "2\n00:00:02,000 --> 00:00:03,250\nWorld & co\n\n";
  TempFile file(std::vector<std::uint8_t>(srt.begin(), srt.end()), ".srt");
  Player player(GetParam());
  ASSERT_TRUE(player.bin());
  SinkRecord text_record;
  PmfElement *text = player.use_text_sink(&text_record);
  g_object_set(player.bin(), "uri", file.uri().c_str(), nullptr);
  ASSERT_TRUE(player.play_to_end()) << player.error();
  const auto buffers = pmf::test::test_capture_sink_buffers(text);
  ASSERT_EQ(buffers.size(), 2u);
  auto text_of = [](PmfBuffer *b) {
    return std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(b)), PMF_BUFFER_SIZE(b));
  };
  EXPECT_EQ(text_of(buffers[0].get()).substr(0, 5), "Hello");
  // Cue text arrives as markup, so the ampersand is escaped. "World &amp; co" is 14 characters,
  // and only the start is compared.
  EXPECT_EQ(text_of(buffers[1].get()).substr(0, 14), "World &amp; co");
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[0].get()), 500 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(buffers[0].get()), 500 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[1].get()), 2 * PMF_SECOND);
  // The duration is end minus start: 3.250 s - 2.000 s = 1250 ms.
  EXPECT_EQ(PMF_BUFFER_DURATION(buffers[1].get()), 1250 * PMF_MSECOND);
}

TEST_P(PlayBin2, WithoutUriTheStateChangeFails) {
  Player player(GetParam());
  ASSERT_TRUE(player.bin());
  EXPECT_EQ(pmf_element_set_state(player.bin(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // The state change fails at once, but the reason is a message on the bus; wait_eos() picks it up
  // into error().
  EXPECT_FALSE(player.wait_eos(1));
  EXPECT_NE(player.error().find("No URI specified to play from."), std::string::npos)
      << player.error();
}

TEST_P(PlayBin2, OneOfTwoAudioStreamsIsPlayedAndTheNextUriFollowsBoth) {
  // Two audio streams: the first to bring data is played, the other dropped; both ends are
  // held until the next URI, whose stream follows on in running time.
  TempFile file(pmf::test::make_fake_container(2, 5, 100));
  Player player(GetParam());
  ASSERT_TRUE(player.bin());
  Chain chain;
  chain.next = {raw_uri(300)};
  g_signal_connect(player.bin(), "about-to-finish", G_CALLBACK(Chain::on_about_to_finish), &chain);
  g_object_set(player.bin(), "uri", file.uri().c_str(), nullptr);
  ASSERT_TRUE(player.play_to_end()) << player.error();
  EXPECT_EQ(chain.calls.load(), 2);
  const auto buffers = player.audio_buffers();
  // Five packets of the stream that is played and three raw buffers of the next URI; the five of
  // the other stream are missing.
  ASSERT_EQ(buffers.size(), 8u);
  // Which stream brings data first is not fixed, so the first buffer tells the number and the next
  // four must agree with it.
  const guint8 stream = PMF_BUFFER_DATA(buffers[0].get())[0];
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(buffers[i].get()), 100u);
    EXPECT_EQ(PMF_BUFFER_DATA(buffers[i].get())[0], stream) << i;
  }
  SinkRecord &record = player.audio_record();
  std::lock_guard<std::mutex> guard(record.mutex);
  EXPECT_EQ(record.eos, 1);
  ASSERT_EQ(record.running_times.size(), 8u);
  // 10 ms packets, then 100 ms buffers from where the last packet ended.
  for (size_t i = 1; i < record.running_times.size(); ++i) {
    // Buffer 5 is the first of the raw URI. It still comes 10 ms after buffer 4, the length of the
    // last packet; from buffer 6 on the steps are 100 ms.
    EXPECT_EQ(record.running_times[i] - record.running_times[i - 1],
              (i <= 5 ? 10 : 100) * PMF_MSECOND)
        << i;
  }
}

TEST_P(PlayBin2, ErrorOfTheSourceReachesTheBus) {
  Player player(GetParam());
  ASSERT_TRUE(player.bin());
  g_object_set(player.bin(), "uri", "file:///nonexistent/pmf-playbin-test.bin", nullptr);
  // The result is not looked at, because the test is about the error message that wait_eos() finds
  // on the bus.
  pmf_element_set_state(player.bin(), PMF_STATE_PLAYING);
  EXPECT_FALSE(player.wait_eos(5));
  EXPECT_NE(player.error().find("pmf-playbin-test.bin"), std::string::npos) << player.error();
}

TEST_P(PlayBin2, PlaysAgainAfterGoingBackToReady) {
  Player player(GetParam());
  ASSERT_TRUE(player.bin());
  for (int ms : {300, 200}) {
    g_object_set(player.bin(), "uri", raw_uri(ms).c_str(), nullptr);
    ASSERT_TRUE(player.play_to_end()) << ms << ": " << player.error();
    ASSERT_EQ(pmf_element_set_state(player.bin(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  }
  // Both runs reached the audio sink (the given one, or one chosen anew each time), and each
  // ended once.
  EXPECT_EQ(player.audio_buffers().size(), 5u);
  SinkRecord &record = player.audio_record();
  std::lock_guard<std::mutex> guard(record.mutex);
  EXPECT_EQ(record.eos, 2);
}

// An audio sink given as a bin whose ghost pad "sink" leads to the capture sink; the video sink
// given or the default one.
class PlayBin : public ::testing::TestWithParam<Sinks> {};
INSTANTIATE_TEST_SUITE_P(Sinks, PlayBin, ::testing::Values(Sinks::kGiven, Sinks::kDefault),
                         sinks_case_name);

TEST_P(PlayBin, AudioSinkMayBeABinWithAGhostSinkPad) {
  Player player(GetParam(), "playbin");
  ASSERT_TRUE(player.bin());
  PmfElement *bin = pmf_bin_new("audiobin");
  ObjectRef<PmfElement> owned(
      pmf::kAdopt, pmf::test::make_test_element(pmf::test::test_capture_sink_get_type(), nullptr));
  PmfElement *capture = owned.get();
  // The capture sink is now a child of the bin, while owned keeps it alive for reading its buffers
  // after playing.
  pmf_bin_add(PMF_BIN(bin), capture);
  ObjectRef<PmfPad> target(pmf::kAdopt, pmf_element_get_static_pad(capture, "sink"));
  // The player links to a pad named "sink" on whatever it is given; the ghost pad passes that link
  // on to the capture sink.
  pmf_element_add_pad(bin, pmf_ghost_pad_new("sink", target.get()));
  // Replaces the audio sink the Player constructor set, or takes the place of the default one.
  g_object_set(player.bin(), "audio-sink", bin, nullptr);
  g_object_set(player.bin(), "uri", raw_uri(500).c_str(), nullptr);
  ASSERT_TRUE(player.play_to_end()) << player.error();
  EXPECT_EQ(pmf::test::test_capture_sink_buffers(capture).size(), 5u);
  // The streams of the URI, as playbin tells them.
  GPtrArray *info = nullptr;
  // The caller owns the reference to the array and gives it back below.
  g_object_get(player.bin(), "stream-info", &info, nullptr);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->len, 1u);
  gint type = -1;
  g_object_get(g_ptr_array_index(info, 0), "type", &type, nullptr);
  EXPECT_EQ(type, PMF_STREAM_TYPE_AUDIO);
  g_ptr_array_unref(info);
}

}  // namespace
