// wildmidi on MIDI files written at test time by abc2midi and csvmidi, its configuration
// given through "WILDMIDI_CFG": pull mode (behind filesrc) and push mode (behind a queue) give
// the same samples as the wildmidi player at 44100 Hz with the same options; conversions,
// seeks with a discontinuity, queries before the song is parsed, the end of stream in push
// mode, and unparsable data.
#include <gtest/gtest.h>
#include <pmf/pmf.h>
#include <wildmidi_lib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_filesrc_run.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::wildmidi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char *kConfig = "/etc/wildmidi/wildmidi.cfg";

// The module reads its configuration when it loads, in this process.
const bool g_config_set = [] {
  g_setenv("WILDMIDI_CFG", kConfig, TRUE);
  return true;
}();

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool run_command(const std::string &command) {
  return std::system(command.c_str()) == 0;
}

std::string abc_midi(const pmf::test::TempDir &dir) {
  const std::string abc = dir.path("tune.abc"), mid = dir.path("tune.mid");
  std::ofstream(abc) << "X:1\nT:Test\nM:4/4\nL:1/8\nQ:1/4=180\nK:G\n"
                        "GABc dedB|dedB dedB|c2ec B2dB|c2A2 A2BA|G4 D4|\n";
  EXPECT_TRUE(
      run_command(std::string(PMF_TEST_ABC2MIDI) + " " + abc + " -o " + mid + " > /dev/null 2>&1"));
  return mid;
}

std::string csv_midi(const pmf::test::TempDir &dir) {
  const std::string csv = dir.path("tune.csv"), mid = dir.path("tune_csv.mid");
  std::ofstream out(csv);
  out << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
         "2, 0, Start_track\n2, 0, Program_c, 0, 19\n";
  int t = 0;
  for (int note : {60, 64, 67, 72, 67, 64}) {
    out << "2, " << t << ", Note_on_c, 0, " << note << ", 100\n";
    t += 240;
    out << "2, " << t << ", Note_off_c, 0, " << note << ", 0\n";
  }
  out << "2, " << t << ", End_track\n0, 0, End_of_file\n";
  out.close();
  EXPECT_TRUE(run_command(std::string(PMF_TEST_CSVMIDI) + " " + csv + " " + mid));
  return mid;
}

// The wildmidi player's 16-bit stereo rendering at 44100 Hz (the WAV file's data).
Bytes player_render(const pmf::test::TempDir &dir, const std::string &mid, bool log_volume) {
  const std::string wav = dir.path("player.wav");
  EXPECT_TRUE(run_command(std::string(PMF_TEST_WILDMIDI) + " -c " + kConfig + " -r 44100 " +
                          (log_volume ? "-l " : "") + "-o " + wav + " " + mid +
                          " > /dev/null 2>&1"));
  const Bytes bytes = read_file(wav);
  for (std::size_t i = 12; i + 8 <= bytes.size();) {
    const std::uint32_t size =
        bytes[i + 4] | bytes[i + 5] << 8 | bytes[i + 6] << 16 | std::uint32_t(bytes[i + 7]) << 24;
    if (std::memcmp(bytes.data() + i, "data", 4) == 0)
      return Bytes(bytes.begin() + long(i + 8),
                   bytes.begin() + long(std::min(bytes.size(), i + 8 + size)));
    i += 8 + size;
  }
  return {};
}

// wildmidi behind filesrc, or behind filesrc ! queue, with its two options.
class MidiRun : public pmf::test::FilesrcRun {
 public:
  MidiRun(const std::string &file, bool push, guint limit, bool linear = true)
      : FilesrcRun(push ? "queue" : "wildmidi", file, nullptr, limit) {
    if (push) {
      // filesrc ! queue ! wildmidi: the queue stands where the decoder of the run would be.
      wildmidi_ = pmf_element_factory_make("wildmidi", nullptr);
      EXPECT_NE(wildmidi_, nullptr);
      relink_after(dec(), wildmidi_);
    } else {
      wildmidi_ = dec();
    }
    g_object_set(wildmidi_, "linear-volume", gboolean(linear), "high-quality", FALSE, nullptr);
  }
  PmfElement *wildmidi() const { return wildmidi_; }
  PmfPad *wildmidi_src() const { return src_pad(); }
  Bytes data() {
    Bytes out;
    for (PmfBuffer *b : buffers())
      out.insert(out.end(), PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
    return out;
  }

 private:
  PmfElement *wildmidi_ = nullptr;
};

class WildmidiModes : public ::testing::TestWithParam<bool> {};

TEST_P(WildmidiModes, SamplesEqualThePlayers) {
  const bool push = GetParam();
  pmf::test::TempDir dir;
  for (const std::string &mid : {abc_midi(dir), csv_midi(dir)}) {
    for (bool linear : {true, false}) {
      SCOPED_TRACE(mid + (linear ? " linear" : " log"));
      const Bytes expected = player_render(dir, mid, !linear);
      ASSERT_GT(expected.size(), 44100u);
      MidiRun run(mid, push, 1000000, linear);
      // The player renders at master volume 100 (its -m default); the library, set up by the
      // module when the element was made, starts at a volume of its own. The setting is the
      // library's, for the whole process: the element leaves it alone.
      ASSERT_EQ(WildMidi_MasterVolume(100), 0);
      run.play();
      ASSERT_EQ(run.wait(), "");
      EXPECT_TRUE(run.eos());
      const Bytes ours = run.data();
      // The player writes its last block whole: silence past the song's end.
      ASSERT_LE(ours.size(), expected.size());
      ASSERT_GT(ours.size(), 44100u);
      EXPECT_EQ(std::memcmp(ours.data(), expected.data(), ours.size()), 0);
      std::size_t nonzero = 0;
      for (std::size_t i = ours.size(); i < expected.size(); ++i)
        nonzero += expected[i] != 0;
      EXPECT_EQ(nonzero, 0u) << expected.size() - ours.size() << " more bytes";
      const std::vector<PmfBuffer *> buffers = run.buffers();
      // One end of stream, after the song (upstream's is not passed on in push mode).
      EXPECT_EQ(run.buffers_at_eos(), std::vector<std::size_t>{buffers.size()});
      guint64 next = 0;
      for (PmfBuffer *b : buffers) {
        EXPECT_EQ(PMF_BUFFER_OFFSET(b), next);
        EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), pmf_util_uint64_scale_int(next, PMF_SECOND, 44100));
        next = PMF_BUFFER_OFFSET_END(b);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WildmidiModes, ::testing::Values(false, true),
                         [](const auto &param_info) { return param_info.param ? "push" : "pull"; });

TEST(Wildmidi, QueriesConversionsAndSeeks) {
  pmf::test::TempDir dir;
  const std::string mid = abc_midi(dir);
  MidiRun run(mid, false, 20);
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 value = 0;
  EXPECT_FALSE(pmf_pad_query_position(run.wildmidi_src(), &format, &value));
  run.play();
  ASSERT_EQ(run.wait(), "");
  ASSERT_EQ(run.buffers().size(), 20u);
  EXPECT_TRUE(pmf_pad_query_position(run.wildmidi_src(), &format, &value));
  EXPECT_EQ(value, gint64(pmf_util_uint64_scale_int(20 * 256, PMF_SECOND, 44100)));
  PmfQuery *convert = pmf_query_new_convert(PMF_FORMAT_BYTES, 4410, PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_pad_query(run.wildmidi_src(), convert));
  pmf_query_parse_convert(convert, nullptr, nullptr, nullptr, &value);
  EXPECT_EQ(value, 24988662);
  pmf_query_unref(convert);
  format = PMF_FORMAT_TIME;
  EXPECT_TRUE(pmf_pad_query_duration(run.wildmidi_src(), &format, &value));
  EXPECT_GT(value, gint64(PMF_SECOND));

  run.restart(3);
  ASSERT_TRUE(pmf_pad_send_event(
      run.wildmidi_src(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                         gint64(PMF_SECOND), PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_TRUE(run.wait_buffers(3));
  const std::vector<PmfBuffer *> buffers = run.buffers();
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffers[0]), 44100u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[0]), PMF_SECOND);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(buffers[0]));
  EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(buffers[1]));
  EXPECT_EQ(run.segment_starts().back(), gint64(PMF_SECOND));
}

TEST(Wildmidi, UnparsableDataIsAnError) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("noise.mid");
  std::ofstream(file) << std::string(3000, 'x');
  for (bool push : {false, true}) {
    MidiRun run(file, push, 10);
    run.play();
    const std::string debug = run.wait_error_debug();
    EXPECT_NE(debug.find("Unable to parse midi data"), std::string::npos) << debug;
    EXPECT_TRUE(run.buffers().empty());
    EXPECT_TRUE(run.eos());
  }
}

}  // namespace
}  // namespace pmf::wildmidi::test

namespace pmf::wildmidi::test {
namespace {

TEST(Wildmidi, StopsWhilePlayingInEitherMode) {
  pmf::test::TempDir dir;
  const std::string mid = abc_midi(dir);
  for (bool push : {false, true}) {
    MidiRun run(mid, push, 1000000);
    run.play();
    ASSERT_TRUE(run.wait_buffers(5));
    run.set_state(PMF_STATE_READY);
  }
}

}  // namespace
}  // namespace pmf::wildmidi::test

namespace pmf::wildmidi::test {
namespace {

TEST(Wildmidi, InputFarAboveAnySongIsRefused) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("huge.mid");
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, '\0');
    for (int i = 0; i < 17; ++i)
      out << block;
  }
  for (bool push : {false, true}) {
    MidiRun run(file, push, 10);
    run.play();
    const std::string debug = run.wait_error_debug();
    EXPECT_NE(debug.find(push ? "Unable to parse midi data" : "Unable to read song"),
              std::string::npos)
        << debug;
    EXPECT_TRUE(run.buffers().empty());
  }
}

}  // namespace
}  // namespace pmf::wildmidi::test

namespace pmf::wildmidi::test {
namespace {

TEST(Wildmidi, ModuleFactoryAndProperties) {
  pmf::test::expect_module_license("wildmidi", "Wildmidi Plugin", "GPL");
  pmf::test::expect_factory_details("wildmidi", PMF_RANK_SECONDARY, "wildmidi", "WildMidi",
                                    "Codec/Decoder/Audio", "Midi Synthesizer Element");
  PmfElement *w = pmf_element_factory_make("wildmidi", nullptr);
  ASSERT_NE(w, nullptr);
  for (const char *name : {"linear-volume", "high-quality"}) {
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(w), name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_TRUE(G_PARAM_SPEC_BOOLEAN(spec)->default_value);
  }
  pmf_object_unref(w);
}

}  // namespace
}  // namespace pmf::wildmidi::test
