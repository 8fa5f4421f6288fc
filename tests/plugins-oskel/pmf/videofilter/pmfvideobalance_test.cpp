// "videobalance" on every format of its templates, each component within 1 of a numpy
// reference of the formulas (luma, chroma by hue rotation and saturation, RGB through BT.601
// and back); and with saturation 0 equal to ffmpeg's hue=s=0 on the planar YUV formats ffmpeg
// has.

#include "tests/plugins-oskel/pmf/videofilter/videofilter_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace pmf::videofilter::test {
namespace {

// Drives the videobalance element and compares its raw output with two independent references. The
// first test queues a job for each format and setting, runs the element at once, and lets a single
// Python process compute the expected planes from a job list before comparing. The second feeds
// the same planar pictures to the element and to ffmpeg and demands equality. Planes are compared
// as extracted components, so packing and row padding do not matter. The odd size here makes
// subsampled planes end in a partial sample.
constexpr int kWidth = 37, kHeight = 23;

// Each line of the job list: mode (yuv or rgb), brightness, contrast, hue, saturation, the
// planes in (Y, U, V or R, G, B; U and V of the same size), the planes out.
constexpr const char kScript[] = R"(
import sys
import numpy as np
forward = np.array([[65.481, 128.553, 24.966], [-37.797, -74.203, 112.0],
                    [112.0, -93.786, -18.214]]) / 255.0
inverse = np.linalg.inv(forward)
def balance(y, u, v, b, c, h, s):
    t = np.pi * h
    return (c * (y - 16) + 16 + 255 * b,
            128 + s * (u * np.cos(t) + v * np.sin(t)),
            128 + s * (v * np.cos(t) - u * np.sin(t)))
def to_bytes(x):
    return np.clip(np.round(x), 0, 255).astype(np.uint8)
for line in open(sys.argv[1]):
    mode, b, c, h, s, *paths = line.split()
    b, c, h, s = map(float, (b, c, h, s))
    planes = [np.fromfile(p, dtype=np.uint8).astype(np.float64) for p in paths[:3]]
    if mode == 'yuv':
        y, u, v = balance(planes[0], planes[1] - 128, planes[2] - 128, b, c, h, s)
        out = [y, u, v]
    else:
        yuv = forward @ np.stack(planes)
        y, u, v = balance(yuv[0] + 16, yuv[1], yuv[2], b, c, h, s)
        out = list(inverse @ np.stack([y - 16, u - 128, v - 128]))
    for plane, path in zip(out, paths[3:]):
        to_bytes(plane).tofile(path)
)";

// Kept as text because the same characters go into the element's properties and the script's job
// list, so no number formatting comes between the two.
struct Settings {
  const char *brightness, *contrast, *hue, *saturation;
};

// In the first row, luma 100 becomes 1.3 * 84 + 16 + 25.5 = 150.7, stored as 151. Hue counts half
// turns: 1.0 in the third row negates both chroma differences, so with saturation 2 a sample of
// 138 becomes 108. The last row brings all chroma to 128.
constexpr Settings kSettings[] = {
    {"0.1", "1.3", "0.25", "1.4"},
    {"-0.2", "0.6", "-0.7", "0.5"},
    {"0.0", "2.0", "1.0", "2.0"},
    {"0.5", "1.0", "0.0", "0.0"},
};

TEST(VideoBalance, EveryFormatIsWithinOneOfTheNumpyReference) {
  std::string why;
  const std::string python = pmf::test::numpy_python(&why);
  if (pmf::test::ffmpeg_program().empty() || python.empty())
    GTEST_SKIP() << "no ffmpeg or no numpy: " << why;
  pmf::test::TempDir dir;
  // Holds a reference to dir, so dir must be declared first and outlive it. Pictures are cached
  // per plane size across formats.
  GrayPlanes planes(dir);
  // What must survive until the script has run: the element's output and the paths where the
  // reference planes will appear.
  struct Job {
    std::string name;
    PmfVideoFormat format;
    Bytes output;
    std::string expected[3];
  };
  std::vector<Job> jobs;
  std::ofstream list(dir.path("jobs.txt"));
  for (const TemplateFormat &f : template_formats()) {
    // Component c gets frame c of the test source, so components differ and a swapped pair can
    // show up.
    const Bytes input = planes.frame_of(f.format, kWidth, kHeight);
    const CapsRef caps = template_caps(f, kWidth, kHeight);
    for (const Settings &s : kSettings) {
      Job job;
      job.name = std::string(f.name) + " " + s.brightness + " " + s.contrast + " " + s.hue + " " +
                 s.saturation;
      job.format = f.format;
      job.output =
          pmf::test::filter_frame(
              "videobalance",
              {std::string("brightness=") + s.brightness, std::string("contrast=") + s.contrast,
               std::string("hue=") + s.hue, std::string("saturation=") + s.saturation},
              caps.get(), input)
              .data;
      // The job's index before it is appended gives each job its own file names.
      const std::string stem = dir.path("job" + std::to_string(jobs.size()));
      // The script splits each line at whitespace and reads fields by position, so this order must
      // match its unpacking and the paths must contain no spaces.
      list << (pmf_video_format_is_rgb(f.format) ? "rgb" : "yuv") << " " << s.brightness << " "
           << s.contrast << " " << s.hue << " " << s.saturation;
      for (int c = 0; c < 3; ++c) {
        const std::string in = stem + "-in" + std::to_string(c);
        ASSERT_TRUE(pmf::test::write_bytes(
            in, pmf::test::component_plane(f.format, c, kWidth, kHeight, input.data())));
        list << " " << in;
      }
      for (int c = 0; c < 3; ++c) {
        job.expected[c] = stem + "-out" + std::to_string(c);
        list << " " << job.expected[c];
      }
      list << "\n";
      jobs.push_back(std::move(job));
    }
  }
  // Flushes the list to disk; without this the script could read a truncated one.
  list.close();
  ASSERT_TRUE(pmf::test::run_numpy(dir, python, kScript, {dir.path("jobs.txt")}));
  for (const Job &job : jobs) {
    SCOPED_TRACE(job.name);
    for (int c = 0; c < 3; ++c) {
      const Bytes expected = pmf::test::read_bytes(job.expected[c]);
      const Bytes ours =
          pmf::test::component_plane(job.format, c, kWidth, kHeight, job.output.data());
      // Must hold before the loop below, which indexes both planes by the same i.
      ASSERT_EQ(ours.size(), expected.size()) << "component " << c;
      // Tracking the largest difference gives one failure per component instead of one per sample.
      int worst = 0;
      for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(int(ours[i]) - int(expected[i])));
      EXPECT_LE(worst, 1) << "component " << c;
    }
  }
}

// The planar YUV formats and ffmpeg's names for them.
struct PlanarFormat {
  PmfVideoFormat format;
  const char *pix_fmt;
};

constexpr PlanarFormat kPlanar[] = {
    {PMF_VIDEO_FORMAT_I420, "yuv420p"},
    {PMF_VIDEO_FORMAT_Y42B, "yuv422p"},
    {PMF_VIDEO_FORMAT_Y444, "yuv444p"},
    {PMF_VIDEO_FORMAT_Y41B, "yuv411p"},
};

// The planes of a tightly packed ffmpeg frame, Y, U, V one after the other.
std::vector<Bytes> split_planes(const Bytes &tight, PmfVideoFormat format, int width, int height) {
  std::vector<Bytes> planes;
  std::size_t offset = 0;
  for (int c = 0; c < 3; ++c) {
    // For I420 at 38 x 24 the planes take 912, 228 and 228 bytes, so V starts at offset 1140.
    const Size size = component_size(format, c, width, height);
    const std::size_t n = std::size_t(size.first) * std::size_t(size.second);
    // Input that is too short gives an empty result, which callers detect by expecting three
    // planes. Surplus bytes are ignored.
    if (offset + n > tight.size())
      return {};
    planes.emplace_back(tight.begin() + std::ptrdiff_t(offset),
                        tight.begin() + std::ptrdiff_t(offset + n));
    offset += n;
  }
  return planes;
}

TEST(VideoBalance, SaturationZeroEqualsFfmpegHue) {
  if (pmf::test::ffmpeg_program().empty())
    GTEST_SKIP() << "no ffmpeg";
  pmf::test::TempDir dir;
  // Both sides are even, so I420 chroma is exactly 19 x 12.
  constexpr int kEvenWidth = 38, kEvenHeight = 24;
  for (const PlanarFormat &f : kPlanar) {
    SCOPED_TRACE(f.pix_fmt);
    const Bytes tight = pmf::test::ffmpeg_testsrc2(dir, kEvenWidth, kEvenHeight, 1, f.pix_fmt);
    const Bytes gray =
        pmf::test::ffmpeg_filter(dir, tight, f.pix_fmt, kEvenWidth, kEvenHeight, "hue=s=0");
    const std::vector<Bytes> in = split_planes(tight, f.format, kEvenWidth, kEvenHeight);
    const std::vector<Bytes> theirs = split_planes(gray, f.format, kEvenWidth, kEvenHeight);
    ASSERT_EQ(in.size(), 3u);
    ASSERT_EQ(theirs.size(), 3u);
    // Built plane by plane rather than copied from tight, since the element's layout may pad its
    // rows; a 38-byte row is no multiple of 4. Padding stays zero.
    Bytes frame(std::size_t(pmf_video_format_get_size(f.format, kEvenWidth, kEvenHeight)), 0);
    for (int c = 0; c < 3; ++c)
      pmf::test::set_component_plane(f.format, c, kEvenWidth, kEvenHeight, frame.data(), in[c]);
    const CapsRef caps(kAdopt,
                       pmf_video_format_new_caps(f.format, kEvenWidth, kEvenHeight, 10, 1, 1, 1));
    const pmf::test::FilteredFrame out =
        pmf::test::filter_frame("videobalance", {"saturation=0"}, caps.get(), frame);
    // Exact equality is possible here: saturation 0 sets chroma to 128 whatever the input, and
    // default brightness and contrast leave luma as it was.
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(pmf::test::component_plane(f.format, c, kEvenWidth, kEvenHeight, out.data.data()),
                theirs[c])
          << "component " << c;
  }
}

}  // namespace
}  // namespace pmf::videofilter::test
