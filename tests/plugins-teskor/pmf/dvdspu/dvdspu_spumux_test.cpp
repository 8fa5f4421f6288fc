// dvdspu on a sub-picture that spumux (dvdauthor) multiplexes into a DVD program stream that
// ffmpeg writes: the unit ffmpeg reads back from the stream, drawn on ffmpeg's decoded frames
// with a grey palette, matches ffmpeg's DVD subtitle decoder overlaid with the same palette
// within 2 per sample, and shows from the unit's start to its stop.
#include <gtest/gtest.h>

#include <pmf/video/video.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/pmf/check/pmfcheck.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::dvdspu::test {
namespace {

using Bytes = std::vector<guint8>;

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

constexpr int kWidth = 720, kHeight = 576;
constexpr std::size_t kFrameSize = kWidth * kHeight * 3 / 2;

std::string run(const std::vector<std::string> &argv) {
  const pmf::test::ProgramRun r = pmf::test::run_program(argv, {});
  EXPECT_EQ(r.exit_status, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// The grey of palette entry |i|, as RGB for ffmpeg and as luma for the element.
int grey(int i) {
  return i * 16 + 8;
}
int grey_luma(int i) {
  return int(std::lround(16 + grey(i) * 219.0 / 255));
}

TEST(DvdSpuSpumux, MatchesFfmpegsDvdSubtitleDecoder) {
  pmf::test::TempDir dir;
  // A 64 x 32 picture: a white and a grey box and a black bar on a transparent ground.
  const std::string boxes =
      "between(X,8,27)*between(Y,6,15)+between(X,34,49)*between(Y,4,23)+between(X,4,59)*"
      "between(Y,26,29)";
  const std::string level =
      "if(between(X,8,27)*between(Y,6,15),255,if(between(X,34,49)*"
      "between(Y,4,23),128,0))";
  run({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       "color=c=black:s=64x32,format=rgba,geq=r='" + level + "':g='" + level + "':b='" + level +
           "':a='if(" + boxes + ",255,0)'",
       "-frames:v", "1", dir.path("sub.png")});
  run({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       "testsrc=s=720x576:r=25:d=1", "-target", "pal-dvd", "-an", dir.path("video.mpg")});
  dir.write_file("sub.xml",
                 "<subpictures><stream><spu start=\"00:00:00.20\" end=\"00:00:00.80\" "
                 "image=\"sub.png\" xoffset=\"101\" yoffset=\"201\"/></stream></subpictures>\n");
  run({"/bin/sh", "-c",
       "cd '" + dir.path() + "' && " + PMF_TEST_SPUMUX +
           " -s 0 sub.xml < video.mpg > dvd.mpg 2> spumux.log"});
  const std::string dvd = dir.path("dvd.mpg");

  // The unit as ffmpeg's demuxer gives it, its time and the video's start.
  run({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-i", dvd, "-map", "0:s:0", "-c",
       "copy", "-f", "data", dir.path("spu.bin")});
  const Bytes spu = pmf::test::read_file(dir.path("spu.bin"));
  ASSERT_GT(spu.size(), 4u);
  ASSERT_EQ(std::size_t(spu[0] << 8 | spu[1]), spu.size());
  const double spu_time =
      std::atof(run({PMF_TEST_FFPROBE, "-loglevel", "error", "-select_streams", "s",
                     "-show_entries", "packet=pts_time", "-of", "csv=p=0", dvd})
                    .c_str());
  const double video_start =
      std::atof(run({PMF_TEST_FFPROBE, "-loglevel", "error", "-select_streams", "v",
                     "-show_entries", "stream=start_time", "-of", "csv=p=0", dvd})
                    .c_str());
  const PmfClockTime unit_time =
      PmfClockTime(std::llround((spu_time - video_start) * 1000)) * PMF_MSECOND;

  // ffmpeg's frames, plain and with the subtitle overlaid (read from a second demuxer of the
  // file, so that the subtitle is decoded in time).
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    char entry[8];
    g_snprintf(entry, sizeof entry, "%02x%02x%02x", grey(i), grey(i), grey(i));
    palette += (i ? "," : "") + std::string(entry);
  }
  run({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-i", dvd, "-map", "0:v", "-fps_mode",
       "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", dir.path("plain.yuv")});
  run({PMF_TEST_FFMPEG,
       "-hide_banner",
       "-loglevel",
       "error",
       "-i",
       dvd,
       "-palette",
       palette,
       "-i",
       dvd,
       "-filter_complex",
       "[0:v][1:s]overlay[v]",
       "-map",
       "[v]",
       "-fps_mode",
       "passthrough",
       "-f",
       "rawvideo",
       "-pix_fmt",
       "yuv420p",
       dir.path("overlay.yuv")});
  const Bytes plain = pmf::test::read_file(dir.path("plain.yuv"));
  const Bytes overlaid = pmf::test::read_file(dir.path("overlay.yuv"));
  ASSERT_EQ(plain.size(), 25 * kFrameSize);
  ASSERT_EQ(overlaid.size(), plain.size());

  PmfElement *element = pmf_check_setup_element("dvdspu");
  PmfPad *video = pmf_check_setup_src_pad_by_name(element, &src_template, "video");
  PmfPad *subpicture = pmf_check_setup_src_pad_by_name(element, &src_template, "subpicture");
  PmfPad *sink = pmf_check_setup_sink_pad(element, &sink_template, nullptr);
  pmf_pad_set_active(video, TRUE);
  pmf_pad_set_active(subpicture, TRUE);
  pmf_pad_set_active(sink, TRUE);
  ASSERT_EQ(pmf_element_set_state(element, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);

  PmfStructure *clut = pmf_structure_new("application/x-pmf-dvd", "event", G_TYPE_STRING,
                                         "dvd-spu-clut-change", NULL);
  for (int i = 0; i < 16; ++i) {
    const std::string field = (i < 10 ? "clut0" : "clut") + std::to_string(i);
    pmf_structure_set(clut, field.c_str(), G_TYPE_INT, grey_luma(i) << 16 | 128 << 8 | 128, NULL);
  }
  ASSERT_TRUE(
      pmf_pad_push_event(subpicture, pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, clut)));
  PmfBuffer *unit = pmf_buffer_new_and_alloc(guint(spu.size()));
  memcpy(PMF_BUFFER_DATA(unit), spu.data(), spu.size());
  PMF_BUFFER_TIMESTAMP(unit) = unit_time;
  ASSERT_EQ(pmf_pad_push(subpicture, unit), PMF_FLOW_OK);

  PmfCaps *caps = pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, kWidth, kHeight, 25, 1, 64, 45);
  for (int i = 0; i < 25; ++i) {
    PmfBuffer *frame = pmf_buffer_new_and_alloc(kFrameSize);
    memcpy(PMF_BUFFER_DATA(frame), plain.data() + i * kFrameSize, kFrameSize);
    PMF_BUFFER_TIMESTAMP(frame) = PmfClockTime(i) * PMF_SECOND / 25;
    pmf_buffer_set_caps(frame, caps);
    ASSERT_EQ(pmf_pad_push(video, frame), PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  ASSERT_EQ(g_list_length(buffers), 25u);

  // The unit's stop: the delay of its last control sequence, in 1024/90000 s.
  const std::size_t control = std::size_t(spu[2] << 8 | spu[3]);
  std::size_t last = control;
  while (std::size_t(spu[last + 2] << 8 | spu[last + 3]) != last)
    last = std::size_t(spu[last + 2] << 8 | spu[last + 3]);
  const PmfClockTime stop =
      unit_time + PmfClockTime(spu[last] << 8 | spu[last + 1]) * 1024 * PMF_SECOND / 90000;

  int compared = 0;
  int i = 0;
  for (GList *l = buffers; l; l = l->next, ++i) {
    const guint8 *ours = PMF_BUFFER_DATA(PMF_BUFFER(l->data));
    const guint8 *before = plain.data() + i * kFrameSize;
    const guint8 *theirs = overlaid.data() + i * kFrameSize;
    const PmfClockTime t = PmfClockTime(i) * PMF_SECOND / 25;
    const bool shown = t >= unit_time && t < stop;
    EXPECT_EQ(memcmp(ours, before, kFrameSize) != 0, shown) << "frame " << i;
    // ffmpeg's overlay times the subtitle its own way: its frames that show it are compared.
    if (!shown || memcmp(theirs, before, kFrameSize) == 0)
      continue;
    ++compared;
    for (std::size_t p = 0; p < kFrameSize; ++p)
      ASSERT_LE(std::abs(int(ours[p]) - int(theirs[p])), 2) << "frame " << i << " byte " << p;
  }
  EXPECT_GE(compared, 10);

  pmf_check_drop_buffers();
  pmf_pad_set_active(video, FALSE);
  pmf_pad_set_active(subpicture, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_pad_by_name(element, "video");
  pmf_check_teardown_pad_by_name(element, "subpicture");
  pmf_check_teardown_sink_pad(element);
  pmf_check_teardown_element(element);
}

}  // namespace
}  // namespace pmf::dvdspu::test
