// "ssim" on I420 frames that ffmpeg makes (testsrc2, and copies with noise and with a blur, on
// two modified pads), read through videoparse: each map equals the plain transcription byte
// for byte, with its mean, lowest and highest; and on interior pixels, whose windows lie
// wholly inside the picture, each map byte is within rounding of scikit-image's Gaussian SSIM
// (sigma 1.5, population covariance, data range 255) run by python3 on the same frames.

#include "tests/plugins-teskor/pmf/videomeasure/ssim_reference.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::videomeasure::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::run_program;
using pmf::test::TempDir;

constexpr int kWidth = 96;  // a multiple of 8: ffmpeg's rows need no padding
constexpr int kHeight = 72;
constexpr int kFrames = 3;
constexpr size_t kFrameSize = kWidth * kHeight * 3 / 2;
// The default window reaches 5 pixels each way.
constexpr int kRadius = 5;

// Reads every frame's luma of |path| and the scikit-image SSIM map of each modified file
// against the original, written as float64 maps after one another.
constexpr const char kScript[] = R"(
import sys
import numpy as np
from skimage.metrics import structural_similarity
width, height, frames = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
size = width * height * 3 // 2
def lumas(path):
    data = np.fromfile(path, dtype=np.uint8)
    return [data[i * size:i * size + width * height].reshape(height, width) for i in range(frames)]
original = lumas(sys.argv[4])
for modified_path, out_path in zip(sys.argv[5::2], sys.argv[6::2]):
    maps = []
    for o, m in zip(original, lumas(modified_path)):
        _, s = structural_similarity(o, m, gaussian_weights=True, sigma=1.5,
                                     use_sample_covariance=False, data_range=255, full=True)
        maps.append(s.astype(np.float64))
    np.concatenate([x.ravel() for x in maps]).tofile(out_path)
)";

std::vector<std::uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The full path of the program |name| found along PATH, or "" when there is none.
std::string find_program(const char *name) {
  GCharPtr path(g_find_program_in_path(name));
  return path ? path.get() : "";
}

bool make_frames(const std::string &path, const std::string &filter) {
  std::vector<std::string> argv = {
      find_program("ffmpeg"),
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=10"};
  if (!filter.empty()) {
    argv.push_back("-vf");
    argv.push_back(filter);
  }
  for (const char *arg : {"-frames:v", "3", "-pix_fmt", "yuv420p", "-f", "rawvideo"})
    argv.push_back(arg);
  argv.push_back(path);
  const pmf::test::ProgramRun run = run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.exit_status == 0 && read_file(path).size() == kFrameSize * kFrames;
}

std::string parsed(const std::string &path, const std::string &pad) {
  return "filesrc location=" + path + " ! videoparse format=i420 width=" + std::to_string(kWidth) +
         " height=" + std::to_string(kHeight) + " framerate=10/1 ! s." + pad + " ";
}

// The "SSIM" messages of a pipeline, in order.
class SsimMessages {
 public:
  explicit SsimMessages(PmfBus *bus) { pmf_bus_set_sync_handler(bus, on_message, this); }
  std::vector<StructurePtr> take() {
    std::lock_guard guard(lock_);
    return std::move(messages_);
  }

 private:
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    const PmfStructure *s = pmf_message_get_structure(message);
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT && pmf_structure_has_name(s, "SSIM")) {
      auto *self = static_cast<SsimMessages *>(data);
      std::lock_guard guard(self->lock_);
      self->messages_.emplace_back(pmf_structure_copy(s));
    }
    return PMF_BUS_PASS;
  }
  std::mutex lock_;
  std::vector<StructurePtr> messages_;
};

float float_field(const PmfStructure *s, const char *name) {
  const GValue *v = pmf_structure_get_value(s, name);
  return v && G_VALUE_HOLDS_FLOAT(v) ? g_value_get_float(v) : -100.0f;
}

TEST(SsimOnFfmpegFrames, MapsEqualTheTranscriptionAndScikitImageOnInteriorPixels) {
  TempDir dir;
  const std::string original = dir.path("original.yuv");
  const std::string noisy = dir.path("noisy.yuv");
  const std::string blurred = dir.path("blurred.yuv");
  ASSERT_TRUE(make_frames(original, ""));
  ASSERT_TRUE(make_frames(noisy, "noise=alls=24:allf=t"));
  ASSERT_TRUE(make_frames(blurred, "gblur=sigma=2"));

  CapturePipeline p(parsed(original, "original") + parsed(noisy, "modified0") +
                    parsed(blurred, "modified1") +
                    "ssim name=s s.src1 ! queue ! testcapturesink name=sink1 s.src0 ! queue");
  SsimMessages messages(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const std::vector<std::vector<MiniObjectRef<PmfBuffer>>> maps = {
      p.buffers(), pmf::test::test_capture_sink_buffers(p.element("sink1"))};
  const std::vector<StructurePtr> stats = messages.take();
  ASSERT_EQ(stats.size(), 2u * kFrames);

  const std::vector<std::uint8_t> org_file = read_file(original);
  const std::vector<std::vector<std::uint8_t>> mod_files = {read_file(noisy), read_file(blurred)};
  for (size_t stream = 0; stream < 2; stream++) {
    ASSERT_EQ(maps[stream].size(), static_cast<size_t>(kFrames)) << stream;
    for (int f = 0; f < kFrames; f++) {
      const ReferenceResult ref = reference_ssim(org_file.data() + f * kFrameSize,
                                                 mod_files[stream].data() + f * kFrameSize, kWidth,
                                                 kHeight, 11, true, 1.5f, true);
      PmfBuffer *map = maps[stream][f].get();
      ASSERT_EQ(std::vector<std::uint8_t>(PMF_BUFFER_DATA(map),
                                          PMF_BUFFER_DATA(map) + PMF_BUFFER_SIZE(map)),
                ref.map)
          << "stream " << stream << " frame " << f;
      // The messages of one cycle come stream by stream.
      const PmfStructure *s = stats[f * 2 + stream].get();
      EXPECT_FLOAT_EQ(float_field(s, "mean"), ref.mean);
      EXPECT_FLOAT_EQ(float_field(s, "lowest"), ref.lowest);
      EXPECT_FLOAT_EQ(float_field(s, "highest"), ref.highest);
      EXPECT_LT(ref.mean, 0.99f);
    }
  }

  // The python3 along PATH, else the system's, which python3-skimage installs into.
  std::string python, missing;
  for (const std::string &candidate : {find_program("python3"), std::string("/usr/bin/python3")}) {
    if (candidate.empty() || !g_file_test(candidate.c_str(), G_FILE_TEST_IS_EXECUTABLE))
      continue;
    const pmf::test::ProgramRun probe =
        run_program({candidate, "-c", "import skimage.metrics, numpy"}, {});
    if (probe.exit_status == 0) {
      python = candidate;
      break;
    }
    missing += candidate + ": " + probe.err;
  }
  if (python.empty())
    GTEST_SKIP() << "no python3 with scikit-image and numpy: " << missing;
  const std::string script = dir.write_file("ssim.py", kScript);
  const std::vector<std::string> outs = {dir.path("noisy.f64"), dir.path("blurred.f64")};
  const pmf::test::ProgramRun run =
      run_program({python, script, std::to_string(kWidth), std::to_string(kHeight),
                   std::to_string(kFrames), original, noisy, outs[0], blurred, outs[1]},
                  {});
  ASSERT_EQ(run.exit_status, 0) << run.err;

  for (size_t stream = 0; stream < 2; stream++) {
    const std::vector<std::uint8_t> raw = read_file(outs[stream]);
    ASSERT_EQ(raw.size(), sizeof(double) * kWidth * kHeight * kFrames);
    for (int f = 0; f < kFrames; f++) {
      const guint8 *ours = PMF_BUFFER_DATA(maps[stream][f].get());
      double sum_ours = 0, sum_theirs = 0;
      int differ = 0, count = 0;
      for (int y = kRadius; y < kHeight - kRadius; y++) {
        for (int x = kRadius; x < kWidth - kRadius; x++) {
          double s = 0;
          std::memcpy(&s, raw.data() + sizeof(double) * ((f * kHeight + y) * kWidth + x), sizeof s);
          const int expected = static_cast<int>(128 * s + 127);
          // The byte is truncated: a value within rounding of an integer may land on either
          // side of it.
          ASSERT_NEAR(ours[y * kWidth + x], expected, 1)
              << "stream " << stream << " frame " << f << " at " << x << "," << y << " s=" << s;
          differ += ours[y * kWidth + x] != expected;
          sum_ours += ours[y * kWidth + x];
          sum_theirs += 128 * s + 127;
          count++;
        }
      }
      // Off by one only where the value sits at a byte boundary: rarely.
      EXPECT_LT(differ, count / 50) << "stream " << stream << " frame " << f;
      EXPECT_NEAR(sum_ours / count, sum_theirs / count, 0.6);
    }
  }
}

}  // namespace
}  // namespace pmf::videomeasure::test
