// sdlaudiosink with SDL's disk driver: the file SDL writes holds exactly the samples that
// audiotestsrc sent (8- and 16-bit), and a sink brought up again after a close plays again.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::sdl::test {
namespace {

using pmf::test::LaunchPipeline;

struct Sent {
  std::mutex lock;
  std::string bytes;
};

gboolean keep(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *sent = static_cast<Sent *>(data);
  std::lock_guard guard(sent->lock);
  sent->bytes.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                     PMF_BUFFER_SIZE(buffer));
  return TRUE;
}

std::string contents(const std::string &path) {
  gchar *data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr))
    return {};
  std::string out(data, size);
  g_free(data);
  return out;
}

// Whether |file| is |sent| with nothing but |silence| bytes around it.
::testing::AssertionResult holds_exactly(const std::string &file, const std::string &sent,
                                         char silence) {
  const size_t at = file.find(sent);
  if (sent.empty() || at == std::string::npos)
    return ::testing::AssertionFailure()
           << "the samples are not in the file of " << file.size() << " bytes";
  for (size_t i = 0; i < file.size(); ++i) {
    if ((i < at || i >= at + sent.size()) && file[i] != silence)
      return ::testing::AssertionFailure() << "byte " << i << " is not silence";
  }
  return ::testing::AssertionSuccess();
}

class SdlDiskAudio : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    g_setenv("SDL_AUDIODRIVER", "disk", TRUE);
    g_setenv("SDL_DISKAUDIOFILE", dir_.path("out.raw").c_str(), TRUE);
    g_setenv("SDL_DISKAUDIODELAY", "5", TRUE);
  }
  void TearDown() override {
    g_unsetenv("SDL_AUDIODRIVER");
    g_unsetenv("SDL_DISKAUDIOFILE");
    g_unsetenv("SDL_DISKAUDIODELAY");
  }
  pmf::test::TempDir dir_;
};

TEST_P(SdlDiskAudio, TheFileHoldsTheSamplesSentAndASecondPlayPlaysAgain) {
  const std::string caps = GetParam();
  LaunchPipeline pipeline(
      "audiotestsrc num-buffers=6 samplesperbuffer=700 volume=0.5 ! "
      "audioconvert ! capsfilter name=filter caps=\"" +
      caps + "\" ! sdlaudiosink name=sink");
  Sent sent;
  PmfPad *pad = pmf_element_get_static_pad(pipeline.sink(), "sink");
  pmf_pad_add_buffer_probe(pad, G_CALLBACK(keep), &sent);
  pmf_object_unref(pad);
  const char silence = caps.find("signed=false") != std::string::npos ? char(0x80) : 0;

  // The same sink opened, closed and opened again; the second round at another rate, so
  // that the stream is negotiated anew.
  for (int round = 0; round < 2; ++round) {
    sent.bytes.clear();
    if (round == 1) {
      PmfCaps *other = pmf_caps_from_string((caps + ",rate=16000").c_str());
      g_object_set(pipeline.element("filter"), "caps", other, nullptr);
      pmf_caps_unref(other);
    }
    ASSERT_EQ(pipeline.play_to_end(), "") << "round " << round;
    // The device plays the last segments after the end of stream has gone by: SDL's disk
    // driver writes them as its callback takes them, while the sink still plays.
    const std::string out = dir_.path("out.raw");
    for (int i = 0;
         i < pmf::test::bound_count(500) && !holds_exactly(contents(out), sent.bytes, silence); ++i)
      g_usleep(10000);
    ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
    EXPECT_TRUE(holds_exactly(contents(out), sent.bytes, silence)) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SdlDiskAudio,
    ::testing::Values("audio/x-raw-int,width=16,depth=16,channels=1,signed=true",
                      "audio/x-raw-int,width=16,depth=16,channels=2,signed=true",
                      "audio/x-raw-int,width=8,depth=8,channels=1,signed=false"));

}  // namespace
}  // namespace pmf::sdl::test
