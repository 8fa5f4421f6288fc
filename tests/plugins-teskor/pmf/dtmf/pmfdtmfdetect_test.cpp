// "dtmfdetect" between test pads and in a pipeline: its messages, what resets it (flush,
// DISCONT) and what it skips (GAP), and the keys of a sox-made file with keys of various
// lengths, levels and gaps over noise, compared with multimon-ng's DTMF decoder.
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pmf::dtmf::test {
namespace {

using pmf::test::CheckedElement;
using Samples = std::vector<gint16>;

// Feeds DTMF tones to dtmfdetect and reads the keys back from its bus messages. Detector wraps the
// element: push sends samples as one buffer, keys empties the bus through posted_keys, and passed
// counts the buffers that came out. The smaller tests build their tones in memory. The last one
// has sox write them to files and mix in noise, takes multimon-ng's reading as the reference, and
// compares it with dtmfdetect fed by hand and in a pipeline.
constexpr char kKeys[] = "123A456B789C*0#D";
// The keys are listed row by row as on the keypad, so index / 4 picks the row tone and index % 4
// the column tone: '6' is at index 6, which gives row 1 and column 2, or 770 and 1477 Hz.
constexpr int kRows[] = {697, 770, 852, 941};
constexpr int kCols[] = {1209, 1336, 1477, 1633};

// Samples are copied into buffers as they lie in memory, so the caps describe the layout of a
// little-endian machine.
const char kCaps[] =
    "audio/x-raw-int, width=(int)16, depth=(int)16, endianness=(int)1234, signed=(boolean)true, "
    "rate=(int)8000, channels=(int)1";

Samples tone(char key, int ms) {
  // The key has to be one of kKeys, since the index is used on the tables unchecked.
  const int index = static_cast<int>(std::string(kKeys).find(key));
  Samples samples;
  // There are 8 samples to a millisecond at 8000 Hz, so 50 ms makes 400.
  for (int i = 0; i < ms * 8; ++i) {
    const double t = i / 8000.0;
    // Two sines of amplitude 8000 reach at most 16000 together, well within 16 bits.
    samples.push_back(static_cast<gint16>(8000 * (std::sin(2 * G_PI * kRows[index / 4] * t) +
                                                  std::sin(2 * G_PI * kCols[index % 4] * t))));
  }
  return samples;
}

// The keys of the "dtmf-event" messages on |bus|, checking their other fields.
std::string posted_keys(PmfBus *bus) {
  std::string keys;
  // The pop does not wait, so the messages have to be on the bus already. They are, because a pad
  // push runs the element in the calling thread.
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    const PmfStructure *s = pmf_message_get_structure(message);
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
        pmf_structure_has_name(s, "dtmf-event")) {
      int type = 0, number = -1, method = 0;
      EXPECT_TRUE(pmf_structure_get_int(s, "type", &type));
      EXPECT_TRUE(pmf_structure_get_int(s, "number", &number));
      EXPECT_TRUE(pmf_structure_get_int(s, "method", &method));
      EXPECT_EQ(type, 1);
      EXPECT_EQ(method, 2);
      // Event numbers follow this order and not that of kKeys: '#' is number 11 here but stands at
      // index 14 there.
      const char *codes = "0123456789*#ABCD";
      // A number out of range becomes '?', so it shows up as a wrong key in the comparison.
      keys += number >= 0 && number < 16 ? codes[number] : '?';
    }
    pmf_message_unref(message);
  }
  return keys;
}

// Each instance has an element of its own, so nothing heard in one test block carries over into
// the next. It holds one caps reference for its whole life and sets those caps on each buffer it
// pushes.
class Detector {
 public:
  Detector() : caps_(pmf_caps_from_string(kCaps)) {}
  ~Detector() { pmf_caps_unref(caps_); }

  // Sizes are in bytes, two for each sample. The push takes over the buffer, and flags of 0 leave
  // its flags as they were.
  PmfFlowReturn push(const Samples &samples, guint flags = 0) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(samples.size() * 2));
    std::memcpy(PMF_BUFFER_DATA(buffer), samples.data(), samples.size() * 2);
    pmf_buffer_set_caps(buffer, caps_);
    PMF_BUFFER_FLAG_SET(buffer, flags);
    return pmf_pad_push(element_.src(), buffer);
  }
  // Both events are needed: after the start the pad refuses data until the stop arrives.
  void flush() {
    EXPECT_TRUE(pmf_pad_push_event(element_.src(), pmf_event_new_flush_start()));
    EXPECT_TRUE(pmf_pad_push_event(element_.src(), pmf_event_new_flush_stop()));
  }
  // Reading the keys also removes them, so the next call reports just what came since.
  std::string keys() { return posted_keys(element_.bus()); }
  std::size_t passed() const { return element_.output().size(); }

 private:
  CheckedElement element_{"dtmfdetect"};
  PmfCaps *caps_;
};

Samples silence(int ms) {
  return Samples(static_cast<std::size_t>(ms * 8), 0);
}

TEST(DtmfDetect, PostsHashThenOne) {
  Detector detector;
  for (const Samples &part : {tone('#', 100), silence(60), tone('1', 100), silence(60)})
    ASSERT_EQ(detector.push(part), PMF_FLOW_OK);
  EXPECT_EQ(detector.keys(), "#1");
  EXPECT_EQ(detector.passed(), 4u);
}

TEST(DtmfDetect, FlushAndDiscontDropTheHalfHeardToneGapsAreSkipped) {
  // These 30 ms are too short to be posted as a key, while two such pieces heard as one tone are
  // enough, as the gap block shows.
  const Samples half = tone('5', 30);
  {
    Detector detector;
    ASSERT_EQ(detector.push(half), PMF_FLOW_OK);
    detector.flush();
    // If the flush had kept the first half, this one would complete the key.
    ASSERT_EQ(detector.push(half), PMF_FLOW_OK);
    EXPECT_EQ(detector.keys(), "") << "flush";
  }
  {
    Detector detector;
    ASSERT_EQ(detector.push(half), PMF_FLOW_OK);
    // The flag sits on the second half itself, so the earlier samples must be forgotten before
    // this buffer is heard.
    ASSERT_EQ(detector.push(half, PMF_BUFFER_FLAG_DISCONT), PMF_FLOW_OK);
    EXPECT_EQ(detector.keys(), "") << "discont";
  }
  {
    // The silence of the gap is not heard: the two halves make one key, posted once.
    Detector detector;
    ASSERT_EQ(detector.push(half), PMF_FLOW_OK);
    ASSERT_EQ(detector.push(silence(200), PMF_BUFFER_FLAG_GAP), PMF_FLOW_OK);
    // This tone is long enough to be a key on its own, so the empty result shows that the flag
    // decides and not the content.
    ASSERT_EQ(detector.push(tone('5', 200), PMF_BUFFER_FLAG_GAP), PMF_FLOW_OK);
    EXPECT_EQ(detector.keys(), "") << "gap";
    ASSERT_EQ(detector.push(half), PMF_FLOW_OK);
    EXPECT_EQ(detector.keys(), "5") << "gap";
    // Buffers marked as gaps are not listened to but still go downstream, so all four are counted.
    EXPECT_EQ(detector.passed(), 4u);
  }
}

void keep_dtmf_lines(PmfDebugCategory *category, PmfDebugLevel, const gchar *, const gchar *, gint,
                     GObject *, PmfDebugMessage *message, gpointer lines) noexcept {
  // The log function is called for other categories too, so lines are kept by category name.
  if (std::string(pmf_debug_category_get_name(category)) == "dtmfdetect")
    static_cast<std::vector<std::string> *>(lines)->push_back(pmf_debug_message_get(message));
}

// 130 keys in one buffer: 128 are posted, and the log prints the 128 as one text.
TEST(DtmfDetect, LogsAFullBufferOfKeys) {
  std::vector<std::string> lines;
  pmf_debug_add_log_function(keep_dtmf_lines, &lines);
  // Debug lines of this category are produced only once its threshold is raised.
  pmf_debug_set_threshold_for_name("dtmfdetect", PMF_LEVEL_DEBUG);
  std::string sent;
  {
    // The detector is gone at the end of this block, before the log function is removed.
    Detector detector;
    Samples samples;
    for (int i = 0; i < 130; ++i) {
      const char key = kKeys[i % 16];
      sent += key;
      const Samples one = tone(key, 50);
      samples.insert(samples.end(), one.begin(), one.end());
      // The 320 zeros are 40 ms of silence that separate a key from the next.
      samples.insert(samples.end(), 320, 0);
    }
    ASSERT_EQ(detector.push(samples), PMF_FLOW_OK);
    // The last two of the 130 keys are missing from the result, so the expected text stops at 128.
    EXPECT_EQ(detector.keys(), sent.substr(0, 128));
  }
  pmf_debug_unset_threshold_for_name("dtmfdetect");
  // The function was registered with the address of the local list, so it has to be removed before
  // that list goes away.
  pmf_debug_remove_log_function_by_data(&lines);
  // The whole line must match, so a text cut short in the log would fail.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Got 128 DTMF events: " + sent.substr(0, 128)),
            lines.end());
}

// Keys written by sox: each with its length (s), level and the gap after it (s).
struct SoxKey {
  char key;
  // Length, level and gap stay text because they go to sox as arguments unchanged.
  const char *length;
  const char *level;
  const char *gap;
};

// A failing program is reported with its error output, but the caller still gets whatever it
// printed and goes on.
std::string run_ok(const std::vector<std::string> &argv) {
  pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << argv[0] << ": " << run.err;
  return run.out;
}

// A file that cannot be opened gives an empty vector and no error.
std::vector<guint8> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<guint8>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

TEST(DtmfDetect, FindsTheKeysMultimonFindsInASoxFile) {
  const SoxKey keys[] = {
      {'1', "0.05", "0.5", "0.06"}, {'5', "0.2", "0.2", "0.1"},   {'9', "0.07", "0.9", "0.05"},
      {'#', "0.1", "0.05", "0.15"}, {'*', "0.12", "0.4", "0.06"}, {'0', "0.3", "0.7", "0.2"},
      {'D', "0.06", "0.3", "0.07"}, {'A', "0.09", "0.6", "0.09"}, {'3', "0.15", "0.1", "0.05"},
      {'7', "0.08", "0.8", "0.3"},  {'0', "0.05", "0.5", "0.06"}, {'0', "0.06", "0.5", "0.1"}};
  pmf::test::TempDir dir;
  const std::string raw = "-r 8000 -b 16 -e signed -c 1 -t raw";
  std::vector<guint8> all;
  int index = 0;
  for (const SoxKey &k : keys) {
    const int at = static_cast<int>(std::string(kKeys).find(k.key));
    const std::string file = dir.path("key" + std::to_string(index++) + ".raw");
    // sox makes the two sines as two channels, remix adds them at half level each into one, and
    // pad appends the gap as silence. For '#', index 14, the tones are 941 and 1477 Hz.
    run_ok({PMF_TEST_SOX,
            "-n",
            "-r",
            "8000",
            "-b",
            "16",
            "-e",
            "signed",
            "-c",
            "1",
            "-t",
            "raw",
            file,
            "synth",
            k.length,
            "sine",
            std::to_string(kRows[at / 4]),
            "sine",
            std::to_string(kCols[at % 4]),
            "remix",
            "1v0.5,2v0.5",
            "vol",
            k.level,
            "pad",
            "0",
            k.gap});
    const std::vector<guint8> bytes = read_file(file);
    // Raw files have no header, so joining their bytes joins the sound.
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  const std::string clean = dir.path("clean.raw");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // sox reads it.
  std::ofstream(clean, std::ios::binary)
      .write(reinterpret_cast<const char *>(all.data()), static_cast<std::streamsize>(all.size()));
  // Noise about 30 dB under the loudest keys, mixed in by sox.
  const std::string noise = dir.path("noise.raw");
  // One second takes 8000 samples of 2 bytes, or 16000 bytes, so the noise is as long as the keys.
  const std::string seconds = std::to_string(all.size() / 16000.0);
  run_ok({PMF_TEST_SOX, "-n", "-r", "8000", "-b", "16", "-e", "signed", "-c", "1", "-t", "raw",
          noise, "synth", seconds, "whitenoise", "vol", "0.01"});
  const std::string mixed = dir.path("keys.raw");
  // Raw input does not describe itself, so the format is repeated for both inputs and the output.
  run_ok({PMF_TEST_SOX, "-m", "-r",     "8000", "-b",  "16",   "-e",  "signed", "-c",
          "1",          "-t", "raw",    clean,  "-r",  "8000", "-b",  "16",     "-e",
          "signed",     "-c", "1",      "-t",   "raw", noise,  "-r",  "8000",   "-b",
          "16",         "-e", "signed", "-c",   "1",   "-t",   "raw", mixed});
  // multimon-ng decodes 22050 Hz.
  const std::string resampled = dir.path("keys22050.raw");
  run_ok({PMF_TEST_SOX, "-r", "8000", "-b", "16", "-e", "signed", "-c", "1", "-t", "raw", mixed,
          "-r", "22050", "-t", "raw", resampled});
  std::istringstream lines(run_ok({PMF_TEST_MULTIMON, "-q", "-a", "DTMF", "-t", "raw", resampled}));
  std::string reference;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("DTMF: ", 0) == 0)
      reference += line.substr(6, 1);
  // The reference must hold all twelve keys, or an agreement with it would prove little.
  ASSERT_EQ(reference.size(), std::size(keys)) << reference;

  // Between test pads, in buffers of odd sizes.
  const std::vector<guint8> bytes = read_file(mixed);
  Samples samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  {
    Detector detector;
    const std::size_t sizes[] = {1, 37, 101, 255, 999, 80};
    std::size_t at = 0;
    for (int i = 0; at < samples.size(); ++i) {
      // The sizes are used in turn and the last piece is cut to what is left, so buffer edges fall
      // inside tones as well as gaps.
      const std::size_t n = std::min(sizes[i % std::size(sizes)], samples.size() - at);
      ASSERT_EQ(detector.push(Samples(samples.begin() + at, samples.begin() + at + n)),
                PMF_FLOW_OK);
      at += n;
    }
    EXPECT_EQ(detector.keys(), reference);
  }
  // In a pipeline, the file entering through audioparse.
  pmf::test::LaunchPipeline pipeline("filesrc location=" + mixed +
                                     " blocksize=1234 ! audioparse rate=8000 channels=1 "
                                     "endianness=1234 ! dtmfdetect ! fakesink name=sink");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  std::string found;
  for (;;) {
    // The wait is bounded, so a stalled pipeline ends the test with a null message instead of
    // hanging it.
    PmfMessage *message = pmf_bus_timed_pop_filtered(
        pipeline.bus(), pmf::test::bound(20 * PMF_SECOND),
        static_cast<PmfMessageType>(PMF_MESSAGE_ELEMENT | PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr);
    // The type is saved because the message is released before the checks below, which may leave
    // the test early.
    const PmfMessageType type = PMF_MESSAGE_TYPE(message);
    if (type == PMF_MESSAGE_ELEMENT) {
      int number = -1;
      pmf_structure_get_int(pmf_message_get_structure(message), "number", &number);
      found += "0123456789*#ABCD"[number];
    }
    pmf_message_unref(message);
    ASSERT_NE(type, PMF_MESSAGE_ERROR);
    // Messages come off the bus in the order they were posted, so the keys found before the end of
    // the stream have been collected by now.
    if (type == PMF_MESSAGE_EOS)
      break;
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(found, reference);
}

}  // namespace
}  // namespace pmf::dtmf::test
