// mplex as its module registers it: the job's properties, request pads, mpeg2enc's video with
// ffmpeg's MPEG audio multiplexed into a program stream that ffprobe reads back, and video that
// ends before one complete picture refused with a stream error.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::mplex::test {
namespace {

TEST(MplexModule, RegistersTheMultiplexer) {
  pmf::test::expect_factory_details("mplex", PMF_RANK_NONE, "mplex", "mplex video multiplexer",
                                    "Codec/Muxer",
                                    "High-quality MPEG/DVD/SVCD/VCD video/audio multiplexer");
  pmf::test::expect_module_license("mplex",
                                   "High-quality MPEG/DVD/SVCD/VCD video/audio multiplexer", "GPL");
}

// One kbit/s is 125 bytes/s, so an odd rate lies 25 short of a multiple of 50 and an even one is
// already on it. The 25 bytes added are 200 bit/s, less than one kbit/s, and vanish in the
// division on reading.
TEST(MplexProperties, MuxBitrateIsKeptInBytesPerSecondRoundedUpTo50) {
  PmfElement *mplex = pmf_element_factory_make("mplex", nullptr);
  ASSERT_NE(mplex, nullptr);
  struct Case {
    int set, read;
  };
  // 1001 kbit/s is 125125 bytes/s, kept as 125150: still 1001 when read back.
  for (const Case &c : {Case{1000, 1000}, Case{1001, 1001}, Case{0, 0}, Case{15360, 15360}}) {
    g_object_set(mplex, "mux-bitrate", c.set, nullptr);
    // Starting from -1, which no case expects, shows up a read that writes nothing. The variables
    // of the second read start at zero for the same reason.
    int value = -1;
    g_object_get(mplex, "mux-bitrate", &value, nullptr);
    EXPECT_EQ(value, c.read) << c.set;
  }
  g_object_set(mplex, "format", 9, "vbr", TRUE, "system-headers", TRUE, "packets-per-pack", 7,
               "sector-size", 4096, "bufsize", 224, nullptr);
  int format = 0, packets = 0, sector = 0, bufsize = 0;
  gboolean vbr = FALSE, headers = FALSE;
  g_object_get(mplex, "format", &format, "vbr", &vbr, "system-headers", &headers,
               "packets-per-pack", &packets, "sector-size", &sector, "bufsize", &bufsize, nullptr);
  EXPECT_EQ(format, 9);
  EXPECT_TRUE(vbr);
  EXPECT_TRUE(headers);
  EXPECT_EQ(packets, 7);
  EXPECT_EQ(sector, 4096);
  EXPECT_EQ(bufsize, 224);
  pmf_object_unref(mplex);
}

TEST(MplexPads, RequestedPadsAreNumberedPerKind) {
  PmfElement *mplex = pmf_element_factory_make("mplex", nullptr);
  ASSERT_NE(mplex, nullptr);
  // The template name is passed with its %d and the element fills in the number. Video and audio
  // count separately, so the first audio pad is audio_0 although a video pad already exists.
  PmfPad *video0 = pmf_element_get_request_pad(mplex, "video_%d");
  PmfPad *audio0 = pmf_element_get_request_pad(mplex, "audio_%d");
  PmfPad *audio1 = pmf_element_get_request_pad(mplex, "audio_%d");
  ASSERT_TRUE(video0 && audio0 && audio1);
  EXPECT_STREQ(PMF_PAD_NAME(video0), "video_0");
  EXPECT_STREQ(PMF_PAD_NAME(audio0), "audio_0");
  EXPECT_STREQ(PMF_PAD_NAME(audio1), "audio_1");
  // Releasing takes the pad off the element, leaving two sink pads, but the reference obtained
  // with the request still belongs to the test. That is why audio1 is also in the loop that drops
  // the references.
  pmf_element_release_request_pad(mplex, audio1);
  EXPECT_EQ(g_list_length(PMF_ELEMENT(mplex)->sinkpads), 2u);
  for (PmfPad *pad : {video0, audio0, audio1})
    pmf_object_unref(pad);
  pmf_object_unref(mplex);
}

// ffprobe's streams of |file|: one "codec_type,codec_name,duration" line each.
std::string probe_streams(const std::string &file) {
  pmf::test::ProgramRun probe =
      pmf::test::run_program({PMF_TEST_FFPROBE, "-v", "error", "-show_entries",
                              "stream=codec_type,codec_name,duration", "-of", "csv=p=0", file},
                             {});
  // This is an EXPECT because ASSERT returns without a value and so cannot stand in a function
  // that returns a string. After a failure the caller still parses whatever was printed.
  EXPECT_EQ(probe.exit_status, 0) << probe.err;
  return probe.out;
}

// The fields follow the order of ffprobe's output line. Missing text leaves a string empty and the
// duration at 0.
struct ProbedStream {
  std::string codec, type;
  double duration = 0;
};

std::vector<ProbedStream> parse_streams(const std::string &text) {
  std::vector<ProbedStream> streams;
  for (const std::string &line : pmf::test::lines_of(text)) {
    std::istringstream fields(line);
    ProbedStream stream;
    std::string duration;
    // ffprobe prints fields in its own order, not the requested one: the codec name comes before
    // the type, as in "mpeg1video,video,2.000000".
    std::getline(fields, stream.codec, ',');
    std::getline(fields, stream.type, ',');
    std::getline(fields, duration, ',');
    // atof turns text that is no number, such as "N/A", into 0, which then fails the duration
    // check instead of stopping the parse.
    stream.duration = std::atof(duration.c_str());
    streams.push_back(stream);
  }
  return streams;
}

// How the audio of a multiplexing run is made and read.
struct AudioCase {
  // This becomes part of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char *name;
  std::vector<std::string> ffmpeg_output;  // ffmpeg's encoding options for the file
  // It is placed between two links of the pipeline text, so it may be a caps filter or an element
  // with its properties.
  const char *input;                       // what reads the file in the pipeline
  // Kept as text because it is spliced into the pipeline description.
  const char *format;                      // mplex's format
  const char *codec;                       // what ffprobe calls the audio stream
};

class MplexPipelineTest : public ::testing::TestWithParam<AudioCase> {};

// Two seconds of mpeg2enc's MPEG-1 video and of ffmpeg's audio (MPEG layer 2, or LPCM in the
// DVD format) into one program stream: both streams are found with their durations.
TEST_P(MplexPipelineTest, VideoAndAudioComeBackWithTheirDurations) {
  const AudioCase &param = GetParam();
  pmf::test::TempDir dir;
  const std::string raw = dir.path("in.yuv"), audio = dir.path("in.audio"),
                    muxed = dir.path("out.mpg");
  // 50 pictures at 25 per second make the two seconds. Raw video has no header, so the videoparse
  // settings below must repeat this size and rate.
  pmf::test::ProgramRun make =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                              "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "50", "-pix_fmt",
                              "yuv420p", "-f", "rawvideo", "-y", raw},
                             {});
  ASSERT_EQ(make.exit_status, 0) << make.err;
  std::vector<std::string> argv = {PMF_TEST_FFMPEG,
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=2",
                                   "-ac",
                                   "2"};
  // ffmpeg applies options to the next file named, so the encoding options go after the input and
  // before the output path, which must come last.
  argv.insert(argv.end(), param.ffmpeg_output.begin(), param.ffmpeg_output.end());
  argv.insert(argv.end(), {"-y", audio});
  make = pmf::test::run_program(argv, {});
  ASSERT_EQ(make.exit_status, 0) << make.err;

  {
    // mplex is described first and named, so that both branches can link to mux by name. The inner
    // scope destroys the pipeline before the output file is probed.
    pmf::test::LaunchPipeline pipeline(
        std::string("mplex name=mux format=") + param.format +
        " ! filesink name=sink location=" + muxed + "  filesrc location=" + raw +
        " ! videoparse width=320 height=240 framerate=25/1 ! mpeg2enc ! queue ! mux.video_%d"
        "  filesrc location=" +
        audio + " ! " + param.input + " ! queue ! mux.audio_%d");
    ASSERT_EQ(pipeline.play_to_end(), "");
    // The pipeline goes to NULL before it is destroyed, and filesink has closed its file by the
    // time ffprobe opens it.
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  }

  const std::vector<ProbedStream> streams = parse_streams(probe_streams(muxed));
  ASSERT_EQ(streams.size(), 2u) << probe_streams(muxed);
  bool video = false, sound = false;
  for (const ProbedStream &stream : streams) {
    // Streams are told apart by type, so their order in the file does not matter.
    if (stream.type == "video") {
      video = true;
      EXPECT_EQ(stream.codec, "mpeg1video");
    } else if (stream.type == "audio") {
      sound = true;
      EXPECT_EQ(stream.codec, param.codec);
    }
    // The audio cannot be exactly two seconds in layer 2: a frame holds 1152 samples, 24 ms at 48
    // kHz, and 96000 samples make 83.3 frames. The tolerance of 0.1 s covers about four such
    // frames, or two and a half pictures.
    EXPECT_NEAR(stream.duration, 2.0, 0.1) << stream.type;
  }
  // With exactly two streams, both flags set means one of each kind; two video streams would pass
  // the size check but fail here.
  EXPECT_TRUE(video && sound);
}

// MP2 frames carry their own headers, so caps are enough to describe the file. The s16be file is
// bare samples, so audioparse has to state rate, channels, width and byte order, 4321 being
// big-endian. The LPCM case goes with format 9, while MP2 uses 0.
INSTANTIATE_TEST_SUITE_P(Audio, MplexPipelineTest,
                         ::testing::Values(AudioCase{"mp2",
                                                     {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"},
                                                     "audio/mpeg, mpegversion=(int)1, layer=(int)2",
                                                     "0",
                                                     "mp2"},
                                           AudioCase{
                                               "lpcm_dvd",
                                               {"-f", "s16be"},
                                               "audioparse rate=48000 channels=2 width=16 depth=16 "
                                               "endianness=4321",
                                               "9",
                                               "pcm_dvd"}),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// mjpegtools' mpeg2enc tool's MPEG-1 video of 25 testsrc2 pictures, kept whole or cut to its
// first bytes.
struct VideoCut {
  // Used as the test's name suffix, under the same restriction to letters, digits and underscores.
  const char *name;
  std::size_t bytes;  // 0: the whole stream
  bool muxes;         // whether a program stream comes out, or a stream error
};

class MplexVideoCutTest : public ::testing::TestWithParam<VideoCut> {};

TEST_P(MplexVideoCutTest, VideoEndingBeforeOnePictureIsAStreamError) {
  const VideoCut &cut = GetParam();
  pmf::test::TempDir dir;
  const std::string video = dir.path("in.m1v"), muxed = dir.path("out.mpg");
  // The shell is there for the pipe between the two programs. Its exit status is that of the last
  // command, so the check below reports on mpeg2enc. The yuv4mpegpipe stream carries size and rate
  // in its header, so neither is passed on the command line.
  const pmf::test::ProgramRun make = pmf::test::run_program(
      {"/bin/sh", "-c",
       std::string(PMF_TEST_FFMPEG) +
           " -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25"
           " -frames:v 25 -pix_fmt yuv420p -f yuv4mpegpipe - | " PMF_TEST_MPEG2ENC
           " -v 0 -f 0 -o " +
           video},
      {});
  ASSERT_EQ(make.exit_status, 0) << make.err;
  if (cut.bytes != 0) {
    // The file is cut in place, so the stream starts normally and simply ends early.
    ASSERT_EQ(truncate(video.c_str(), static_cast<off_t>(cut.bytes)), 0);
  }

  // filesrc does not say what its bytes are, so the caps filter declares an MPEG-1 elementary
  // stream. No pad is named for mplex, so linking has to find a fitting one from those caps.
  pmf::test::LaunchPipeline pipeline(
      "filesrc location=" + video +
      " ! video/mpeg, mpegversion=(int)1, systemstream=(boolean)false ! mplex"
      " ! filesink name=sink location=" +
      muxed);
  // Only an immediate failure is refused here. The change may still be in progress, and the error
  // expected of a cut stream is awaited on the bus.
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // Whichever of end of stream and error comes first decides the case. A wait that runs out yields
  // null, which the next assertion catches.
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(pipeline.bus(), pmf::test::bound(20 * PMF_SECOND),
                                 static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  ASSERT_NE(message, nullptr);
  if (cut.muxes) {
    EXPECT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_EOS);
  } else {
    ASSERT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_ERROR);
    GError *error = nullptr;
    pmf_message_parse_error(message, &error, nullptr);
    // Only the domain is compared, so the exact code within the stream errors may change. The
    // parsed error belongs to the test and is freed here.
    EXPECT_EQ(error->domain, PMF_STREAM_ERROR);
    g_error_free(error);
  }
  pmf_message_unref(message);
  // This is done after an error as well, since the pipeline must not be destroyed while running,
  // and for a muxed case it comes before the file is probed.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  if (cut.muxes) {
    const std::vector<ProbedStream> streams = parse_streams(probe_streams(muxed));
    // No audio was linked, so a single stream is expected.
    ASSERT_EQ(streams.size(), 1u) << probe_streams(muxed);
    EXPECT_EQ(streams[0].codec, "mpeg1video");
  }
}

// The two cuts, at 600 and at 3000 bytes, must both end in a stream error. The uncut stream from
// the same command shows that the pipeline itself works, so the errors come from the cutting.
INSTANTIATE_TEST_SUITE_P(Cuts, MplexVideoCutTest,
                         ::testing::Values(VideoCut{"whole", 0, true},
                                           VideoCut{"cut_to_3000_bytes", 3000, false},
                                           VideoCut{"cut_inside_the_first_picture", 600, false}),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace pmf::mplex::test
