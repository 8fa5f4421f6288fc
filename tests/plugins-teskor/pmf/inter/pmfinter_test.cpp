// The inter module: its record and factories, and a producer pipeline ("intervideosink",
// "interaudiosink", with "sync") handing video and audio to a consumer pipeline
// ("intervideosrc", "interaudiosrc") of the same process through the inter surface. The
// surface is one per process, so these tests run one after another in one thread.

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::inter::test {
namespace {

using pmf::MiniObjectRef;
using pmf::test::CapturePipeline;
using pmf::test::LaunchPipeline;

TEST(Inter, RegistersItsFourElements) {
  pmf::test::expect_module({"inter", "plugin for inter-pipeline communication", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora Teskor Plug-ins", "2012-01-14T20:54Z"});
  for (const char *name : {"interaudiosrc", "interaudiosink", "intervideosrc", "intervideosink"})
    pmf::test::expect_factory(name, PMF_RANK_NONE, "inter");
}

// What reached the producer's sinks, recorded by buffer probes on their sink pads.
struct Produced {
  std::mutex lock;
  std::vector<std::string> frames;
  std::string audio;
};

std::string bytes_of(PmfBuffer *buffer) {
  return std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                     PMF_BUFFER_SIZE(buffer));
}

gboolean record_frame(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *produced = static_cast<Produced *>(data);
  std::lock_guard guard(produced->lock);
  produced->frames.push_back(bytes_of(buffer));
  return TRUE;
}

gboolean record_audio(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *produced = static_cast<Produced *>(data);
  std::lock_guard guard(produced->lock);
  produced->audio += bytes_of(buffer);
  return TRUE;
}

void probe_sink_pad(PmfElement *element, GCallback probe, Produced *produced) {
  PmfPad *pad = pmf_element_get_static_pad(element, "sink");
  ASSERT_NE(pad, nullptr);
  pmf_pad_add_buffer_probe(pad, probe, produced);
  pmf_object_unref(pad);
}

// What a producer pipeline handed over.
struct Handed {
  std::vector<std::string> frames;
  std::string audio;
};

// Plays the producer |description| to its end, recording what reached its elements named
// "vsink" and "asink" (when it has them).
Handed produce(const std::string &description) {
  LaunchPipeline producer(description);
  Produced produced;
  if (PmfElement *video = producer.element("vsink"))
    probe_sink_pad(video, G_CALLBACK(record_frame), &produced);
  if (PmfElement *audio = producer.element("asink"))
    probe_sink_pad(audio, G_CALLBACK(record_audio), &produced);
  EXPECT_EQ(producer.play_to_end(), "");
  pmf_element_set_state(producer.pipeline(), PMF_STATE_NULL);
  std::lock_guard guard(produced.lock);
  return {produced.frames, produced.audio};
}

// Plays |consumer| until its sink has |count| buffers, then stops it; its buffers.
std::vector<MiniObjectRef<PmfBuffer>> consume(CapturePipeline &consumer, std::size_t count) {
  EXPECT_NE(pmf_element_set_state(consumer.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(pmf::test::eventually([&] { return consumer.buffers().size() >= count; }));
  pmf_element_set_state(consumer.pipeline(), PMF_STATE_NULL);
  return consumer.buffers();
}

bool all_bytes(const std::string &bytes, std::size_t from, std::size_t to, char value) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to),
                     [value](char c) { return c == value; });
}

// How many of the producer's audio bytes the consumer's buffers carried, in order, each
// buffer being either the next producer bytes or silence; -1 when a buffer is neither.
long audio_passed(const std::string &produced, PmfElement *sink) {
  std::size_t position = 0;
  for (const auto &buffer : pmf::test::test_capture_sink_buffers(sink)) {
    const std::string bytes = bytes_of(buffer.get());
    if (produced.compare(position, bytes.size(), bytes) == 0 &&
        position + bytes.size() <= produced.size())
      position += bytes.size();
    else if (!all_bytes(bytes, 0, bytes.size(), 0))
      return -1;
  }
  return static_cast<long>(position);
}

TEST(Inter, ConsumerPipelineGetsTheProducersFramesAndAudio) {
  // The consumer runs first, as the inter test program starts it: black and silence until
  // the producer hands something over.
  CapturePipeline consumer("intervideosrc ! testcapturesink name=vsink interaudiosrc");
  ASSERT_NE(consumer.pipeline(), nullptr);
  ASSERT_NE(pmf_element_set_state(consumer.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  PmfElement *video_sink = consumer.element("vsink");
  ASSERT_TRUE(pmf::test::eventually(
      [&] { return !pmf::test::test_capture_sink_buffers(video_sink).empty(); }));

  // 12 buffers of 1600 samples: 20 of the consumer's buffers of 960 samples at 48000 Hz.
  const Handed handed = produce(
      "videotestsrc pattern=ball num-buffers=30 ! video/x-raw-yuv,format=(fourcc)I420,"
      "width=64,height=48,framerate=(fraction)30/1 ! intervideosink name=vsink sync=true "
      "audiotestsrc samplesperbuffer=1600 num-buffers=12 ! audio/x-raw-int,width=16,depth=16,"
      "rate=48000,channels=1 ! interaudiosink name=asink sync=true");
  const std::vector<std::string> &frames = handed.frames;
  const std::string &audio = handed.audio;
  ASSERT_EQ(audio.size(), 12u * 1600 * 2);
  ASSERT_EQ(frames.size(), 30u);
  // The whole audio stream comes through, and only silence beside it; the last frame is sent.
  EXPECT_TRUE(pmf::test::eventually([&] {
    return audio_passed(audio, consumer.sink()) == static_cast<long>(audio.size());
  })) << audio_passed(audio, consumer.sink());
  EXPECT_TRUE(pmf::test::eventually([&] {
    const auto sent = pmf::test::test_capture_sink_buffers(video_sink);
    return bytes_of(sent.back().get()) == frames.back();
  }));
  pmf_element_set_state(consumer.pipeline(), PMF_STATE_NULL);

  // Every frame after the black ones is a producer frame, in the producer's order (repeats
  // allowed), at the producer's size; the last one handed over is seen.
  const auto consumed = pmf::test::test_capture_sink_buffers(video_sink);
  std::size_t index = 0;
  std::size_t black = 0;
  std::vector<bool> seen(frames.size());
  bool producing = false;
  for (const auto &buffer : consumed) {
    const std::string bytes = bytes_of(buffer.get());
    if (!producing && bytes.size() == 320u * 240 * 3 / 2 && all_bytes(bytes, 0, 320 * 240, 16) &&
        all_bytes(bytes, 320 * 240, bytes.size(), -128)) {
      ++black;
      continue;
    }
    producing = true;
    const auto found =
        std::find(frames.begin() + static_cast<std::ptrdiff_t>(index), frames.end(), bytes);
    ASSERT_NE(found, frames.end()) << "consumer frame " << black << " is no producer frame";
    index = static_cast<std::size_t>(found - frames.begin());
    seen[index] = true;
    PmfCaps *caps = PMF_BUFFER_CAPS(buffer.get());
    ASSERT_NE(caps, nullptr);
    int width = 0, height = 0;
    const PmfStructure *s = pmf_caps_get_structure(caps, 0);
    EXPECT_TRUE(pmf_structure_get_int(s, "width", &width) &&
                pmf_structure_get_int(s, "height", &height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
  }
  EXPECT_GT(black, 0u);
  EXPECT_TRUE(producing);
  EXPECT_TRUE(seen.back());
  // Both sides run at 30 frames a second: most frames pass.
  EXPECT_GE(std::count(seen.begin(), seen.end(), true), 15);

  // Times go on without a jump back when the caps change: video frames in order, audio
  // buffers each starting where the one before ended (from the running time at which the
  // first was made).
  PmfClockTime last = 0;
  for (const auto &buffer : consumed) {
    EXPECT_GE(PMF_BUFFER_TIMESTAMP(buffer.get()), last);
    last = PMF_BUFFER_TIMESTAMP(buffer.get());
  }
  const auto sounds = pmf::test::test_capture_sink_buffers(consumer.sink());
  ASSERT_FALSE(sounds.empty());
  PmfClockTime next = PMF_BUFFER_TIMESTAMP(sounds.front().get());
  for (const auto &buffer : sounds) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer.get()), next);
    next = PMF_BUFFER_TIMESTAMP(buffer.get()) + PMF_BUFFER_DURATION(buffer.get());
  }
}

// Audio that nobody reads does not pile up: a reader that comes late gets the last second
// handed over, then silence.
TEST(Inter, UnreadAudioKeepsItsLastSecond) {
  // Three seconds at 48000 Hz, handed over as fast as they are made.
  const std::string audio = produce(
                                "audiotestsrc samplesperbuffer=4800 num-buffers=30 ! "
                                "audio/x-raw-int,width=16,depth=16,rate=48000,channels=1 ! "
                                "interaudiosink name=asink sync=false")
                                .audio;
  ASSERT_EQ(audio.size(), 3u * 48000 * 2);

  // 50 buffers of 960 samples hold the last second; the 51st is silence.
  CapturePipeline consumer("interaudiosrc");
  const auto buffers = consume(consumer, 51);
  ASSERT_GE(buffers.size(), 51u);
  std::string passed;
  for (std::size_t i = 0; i < 50; ++i)
    passed += bytes_of(buffers[i].get());
  EXPECT_TRUE(passed == audio.substr(audio.size() - 48000 * 2));
  const std::string after = bytes_of(buffers[50].get());
  EXPECT_TRUE(all_bytes(after, 0, after.size(), 0));
}

// A still picture (frame rate 0/1) handed over is sent again and again at the source's rate,
// and it stays on the surface after its pipeline has gone.
TEST(Inter, StillPictureRepeatsAtTheSourcesRate) {
  const std::vector<std::string> frames =
      produce(
          "videotestsrc pattern=ball num-buffers=1 ! video/x-raw-yuv,"
          "format=(fourcc)I420,width=32,height=16,framerate=(fraction)0/1 ! "
          "intervideosink name=vsink")
          .frames;
  ASSERT_EQ(frames.size(), 1u);

  CapturePipeline consumer("intervideosrc");
  const auto buffers = consume(consumer, 3);
  ASSERT_GE(buffers.size(), 3u);
  for (const auto &buffer : buffers) {
    EXPECT_TRUE(bytes_of(buffer.get()) == frames[0]);
    int fps_n = 0, fps_d = 0;
    EXPECT_TRUE(pmf_structure_get_fraction(pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer.get()), 0),
                                           "framerate", &fps_n, &fps_d));
    EXPECT_EQ(fps_n, 30);
    EXPECT_EQ(fps_d, 1);
    EXPECT_NEAR(static_cast<double>(PMF_BUFFER_DURATION(buffer.get())), PMF_SECOND / 30.0, 1.0);
  }
}

}  // namespace
}  // namespace pmf::inter::test
