// The tree's encoders into every muxer whose templates take them, each file read back by
// ffprobe and decoded by ffmpeg: the stream lasts as long as its input (within one frame),
// decode times rise (where the container stores them), every picture decodes without a
// complaint and the decoded sample count is the input's (with an encoder's priming where the
// container cannot mark it; a codec whose end ffmpeg does not trim decodes to whole frames, and
// to the input's count through the tree's decoder). The suite prints the table of results at
// its end; combinations with a fault not mended yet are listed with it.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::avmux::test {
namespace {

constexpr int kFrames = 10, kFps = 25;
constexpr int kAudioBuffers = 12, kSamplesPerBuffer = 1024;

struct Encoder {
  const char *name;      // the encoder factory (or parser) whose source caps the muxer takes
  const char *upstream;  // launch text ending in that element; %s: a file made for the row
  bool video;
  int rate;           // audio: samples per second
  int channels;       // audio
  int frame_samples;  // audio: one codec frame, the duration tolerance
  // Audio: the encoder's priming samples before the input's first, which ffmpeg drops only
  // where the container marks them (an ISO or QuickTime edit list).
  int priming = 0;
  // Audio whose end ffmpeg does not trim: it decodes every frame whole, and the tree's decoder
  // behind this launch text (which reads the end the container gives) decodes the input's
  // samples exactly.
  const char *trimming_decoder = nullptr;
};

// A moving picture: every frame is coded (a still one gives some encoders empty packets,
// which ffmpeg's decoders do not count as pictures).
const std::string kVideo = "videotestsrc pattern=ball num-buffers=" + std::to_string(kFrames) +
                           " ! video/x-raw-yuv,format=(fourcc)I420,width=176,height=144,"
                           "framerate=" +
                           std::to_string(kFps) + "/1 ! ";

std::string audio(int rate, int channels) {
  return "audiotestsrc num-buffers=" + std::to_string(kAudioBuffers) +
         " samplesperbuffer=" + std::to_string(kSamplesPerBuffer) +
         " ! audio/x-raw-int,width=16,depth=16,rate=" + std::to_string(rate) +
         ",channels=" + std::to_string(channels) + " ! audioconvert ! ";
}

const std::vector<Encoder> &encoders() {
  static const std::vector<Encoder> rows = {
      {"theoraenc", "theoraenc", true, 0, 0, 0},
      {"vp8enc", "vp8enc", true, 0, 0, 0},
      {"xvidenc", "xvidenc", true, 0, 0, 0},
      {"mpeg2enc", "mpeg2enc", true, 0, 0, 0},
      {"ffenc_mpeg2video", "ffenc_mpeg2video", true, 0, 0, 0},
      {"jpegenc", "jpegenc", true, 0, 0, 0},
      {"diracenc", "diracenc", true, 0, 0, 0},
      {"vorbisenc", "vorbisenc", false, 44100, 2, 2048},
      {"flacenc", "flacenc", false, 44100, 2, 4608},
      {"speexenc", "speexenc", false, 16000, 1, 320, 0, "oggdemux ! speexdec"},
      {"faac", "faac", false, 44100, 2, 1024, 1024},
      {"gsmenc", "gsmenc", false, 8000, 1, 160},
      {"celtenc", "celtenc", false, 48000, 2, 480},
      {"mp3parse", "filesrc location=%s ! mp3parse", false, 44100, 2, 1152},
  };
  return rows;
}

struct Muxer {
  const char *name;
  const char *extension;
  // The container stores decode times (ffprobe guesses them for the others, from the codec).
  bool decode_times;
  // The container marks an encoder's priming samples to be dropped (ffmpeg keeps them in the
  // others, in the files it writes itself too).
  bool marks_priming;
};

constexpr Muxer kMuxers[] = {
    {"mp4mux", "mp4", true, true},        {"qtmux", "mov", true, true},
    {"matroskamux", "mkv", false, false}, {"webmmux", "webm", false, false},
    {"avimux", "avi", true, false},       {"oggmux", "ogg", false, false},
    {"mxfmux", "mxf", true, false},       {"mpegtsmux", "ts", false, false},
    {"flvmux", "flv", true, false},
};

// Upstreams of their own for combinations whose muxer takes one of the encoder's settings only.
const std::map<std::string, const char *> kUpstreamFor = {
    // MXF carries MPEG-2 only; the encoder's default is MPEG-1.
    {"mpeg2enc_mxfmux", "mpeg2enc format=3"},
};

// Combinations whose end ffmpeg reads short, in the files it writes itself too (Ogg Vorbis:
// 128 samples fewer than went in). The format's reference decoder, writing raw 16-bit samples
// to the file after "-o", decodes the input's samples exactly; ffmpeg within a frame of them.
const std::map<std::string, std::vector<std::string>> kReferenceDecoderFor = {
    {"vorbisenc_oggmux", {PMF_TEST_OGGDEC, "-Q", "-R", "-o"}},
};

// Whether a sink pad of |factory| can take some of |caps|: the caps each of its sink pads
// offers in negotiation (its template's, less what the muxer cannot write).
bool takes(const char *factory, const PmfCaps *caps) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (element == nullptr)
    return false;
  pmf_object_ref_sink(element);
  bool result = false;
  for (const GList *l = pmf_element_class_get_pad_template_list(PMF_ELEMENT_GET_CLASS(element)); l;
       l = l->next) {
    auto *templ = static_cast<PmfPadTemplate *>(l->data);
    if (PMF_PAD_TEMPLATE_DIRECTION(templ) != PMF_PAD_SINK)
      continue;
    const bool request = PMF_PAD_TEMPLATE_PRESENCE(templ) == PMF_PAD_REQUEST;
    const gchar *name = PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ);
    PmfPad *pad = request ? pmf_element_get_request_pad(element, name)
                          : pmf_element_get_static_pad(element, name);
    if (pad == nullptr)
      continue;
    PmfCaps *offered = pmf_pad_get_caps(pad);
    result |= pmf_caps_can_intersect(offered, caps) != FALSE;
    pmf_caps_unref(offered);
    if (request)
      pmf_element_release_request_pad(element, pad);
    pmf_object_unref(pad);
  }
  pmf_object_unref(element);
  return result;
}

// The source caps of |factory|'s templates.
PmfCaps *source_caps(const char *factory) {
  PmfCaps *caps = pmf_caps_new_empty();
  PmfElementFactory *f = pmf_element_factory_find(factory);
  if (f == nullptr)
    return caps;
  for (const GList *l = pmf_element_factory_get_static_pad_templates(f); l; l = l->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
    if (templ->direction == PMF_PAD_SRC)
      pmf_caps_append(caps, pmf_static_caps_get(&templ->static_caps));
  }
  pmf_object_unref(f);
  return caps;
}

struct Combination {
  const Encoder *encoder;
  const Muxer *muxer;
};

// Every encoder with every muxer; a test skips a muxer that does not take its encoder.
std::vector<Combination> combinations() {
  std::vector<Combination> out;
  for (const Encoder &e : encoders())
    for (const Muxer &m : kMuxers)
      out.push_back({&e, &m});
  return out;
}

// An installed program with |args|, run to its end.
pmf::test::ProgramRun run(std::vector<std::string> args) {
  gchar *path = g_find_program_in_path(args[0].c_str());
  EXPECT_NE(path, nullptr) << args[0] << " is not installed";
  if (path != nullptr)
    args[0] = path;
  g_free(path);
  return pmf::test::run_program(args, {});
}

// ffprobe's values of |entries| for the first stream of |path| and the file, by their flat
// names ("streams.stream.0.duration", "format.duration").
std::map<std::string, std::string> probe(const std::string &path, const std::string &entries) {
  const std::string out =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "0",
                           "-show_entries", entries, "-of", "flat", path});
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"')
      value = value.substr(1, value.size() - 2);
    values.emplace(line.substr(0, eq), value);
  }
  return values;
}

// The decode times of the first stream's packets, in file order (NAN where none).
std::vector<double> decode_times(const std::string &path) {
  const std::string out =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "0", "-show_entries",
                           "packet=dts_time", "-of", "csv=p=0", path});
  std::vector<double> times;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const bool none = line.empty() || line[0] == ',' || line.rfind("N/A", 0) == 0;
    times.push_back(none ? NAN : std::strtod(line.c_str(), nullptr));
  }
  return times;
}

// What ffmpeg says decoding the first audio stream of |path| to 16-bit mono, and the samples
// it gave.
std::pair<std::string, size_t> decoded_samples(const std::string &path) {
  const pmf::test::ProgramRun decoded = run({"ffmpeg", "-nostdin", "-v", "error", "-i", path,
                                             "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
  return {decoded.err, decoded.out.size() / 2};
}

// ffmpeg's complaints decoding the whole of |path|.
std::string decode_errors(const std::string &path) {
  return run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}).err;
}

std::map<std::string, std::map<std::string, std::string>> &table() {
  static std::map<std::string, std::map<std::string, std::string>> cells;
  return cells;
}

class EncoderMuxTest : public ::testing::TestWithParam<Combination> {
 public:
  // The table: a row per encoder, a column per muxer; "ok", what failed, or "-" where the
  // muxer does not take the encoder's output.
  static void TearDownTestSuite() {
    std::ostringstream out;
    out << "| encoder |";
    for (const Muxer &m : kMuxers)
      out << " " << m.name << " |";
    out << "\n|---|";
    for (size_t i = 0; i < std::size(kMuxers); i++)
      out << "---|";
    out << "\n";
    for (const Encoder &e : encoders()) {
      out << "| " << e.name << " |";
      for (const Muxer &m : kMuxers) {
        const auto &row = table()[e.name];
        const auto cell = row.find(m.name);
        out << " " << (cell == row.end() ? "-" : cell->second) << " |";
      }
      out << "\n";
    }
    std::printf("%s", out.str().c_str());
  }
};

TEST_P(EncoderMuxTest, FileReadsBackWhole) {
  const Encoder &e = *GetParam().encoder;
  const Muxer &m = *GetParam().muxer;
  {
    PmfCaps *caps = source_caps(e.name);
    const bool taken = takes(m.name, caps);
    pmf_caps_unref(caps);
    if (!taken)
      GTEST_SKIP() << m.name << " does not take " << e.name << " (or is not registered)";
  }
  pmf::test::TempDir dir;
  // The MP3 row reads a file that ffmpeg encodes; the others encode the test sources.
  const std::string source = dir.path("source.mp3");
  std::string upstream = e.upstream;
  const auto file_at = upstream.find("%s");
  const bool from_file = file_at != std::string::npos;
  if (from_file) {
    pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100:duration=0.5", "-ac", "2",
                                "-c:a", "libmp3lame", "-b:a", "128k", source});
    upstream.replace(file_at, 2, source);
  } else if (e.video) {
    const auto own = kUpstreamFor.find(std::string(e.name) + "_" + m.name);
    upstream = kVideo + (own != kUpstreamFor.end() ? own->second : upstream);
  } else {
    upstream = audio(e.rate, e.channels) + upstream;
  }
  const std::string output = dir.path(std::string("out.") + m.extension);
  std::vector<std::string> faults;
  {
    pmf::test::LaunchPipeline pipeline(upstream + " ! " + m.name +
                                       " ! filesink location=" + output);
    const std::string error = pipeline.play_to_end();
    if (!error.empty())
      faults.push_back("pipeline: " + error);
  }
  if (faults.empty()) {
    const auto values = probe(output, "stream=duration,nb_read_frames:format=duration");
    double duration = NAN;
    for (const char *key : {"streams.stream.0.duration", "format.duration"}) {
      if (std::isnan(duration) && values.count(key) && values.at(key) != "N/A")
        duration = std::strtod(values.at(key).c_str(), nullptr);
    }
    double expected;
    double tolerance;
    size_t want_samples = 0;
    if (e.video) {
      expected = double(kFrames) / kFps;
      tolerance = 1.0 / kFps;
      const std::string frames = values.count("streams.stream.0.nb_read_frames")
                                     ? values.at("streams.stream.0.nb_read_frames")
                                     : "";
      if (frames != std::to_string(kFrames))
        faults.push_back("decoded " + frames + " of " + std::to_string(kFrames) + " pictures");
    } else {
      // The MP3 source's frames whole: its gapless trimming (in the Xing frame, which no
      // other container carries) left out.
      const std::string plain = dir.path("plain.mp3");
      if (from_file)
        pmf::test::run_ffmpeg_tool({"-i", source, "-c:a", "copy", "-write_xing", "0", plain});
      want_samples =
          from_file ? decoded_samples(plain).second : size_t(kAudioBuffers) * kSamplesPerBuffer;
      expected = double(want_samples) / e.rate;
      tolerance = double(e.frame_samples) / e.rate;
      const auto [err, samples] = decoded_samples(output);
      if (!err.empty())
        faults.push_back("ffmpeg: " + err);
      size_t ffmpeg_samples = want_samples + (m.marks_priming ? 0 : size_t(e.priming));
      if (e.trimming_decoder != nullptr) {
        const std::string frames = values.count("streams.stream.0.nb_read_frames")
                                       ? values.at("streams.stream.0.nb_read_frames")
                                       : "0";
        ffmpeg_samples = std::strtoul(frames.c_str(), nullptr, 10) * size_t(e.frame_samples);
        const std::string raw = dir.path("decoded.raw");
        pmf::test::LaunchPipeline decode("filesrc location=" + output + " ! " + e.trimming_decoder +
                                         " ! filesink location=" + raw);
        const std::string error = decode.play_to_end();
        const size_t own = pmf::test::read_file(raw).size() / size_t(2 * e.channels);
        if (!error.empty())
          faults.push_back(std::string(e.trimming_decoder) + ": " + error);
        else if (own != want_samples)
          faults.push_back(std::string(e.trimming_decoder) + " decoded " + std::to_string(own) +
                           " of " + std::to_string(want_samples) + " samples");
      }
      if (e.trimming_decoder == nullptr)
        expected = double(ffmpeg_samples) / e.rate;
      const auto reference = kReferenceDecoderFor.find(std::string(e.name) + "_" + m.name);
      if (reference != kReferenceDecoderFor.end()) {
        const std::string raw = dir.path("reference.raw");
        std::vector<std::string> args = reference->second;
        args.insert(args.end(), {raw, output});
        pmf::test::run_program(args, {});
        const size_t decoded = pmf::test::read_file(raw).size() / size_t(2 * e.channels);
        if (decoded != want_samples)
          faults.push_back(reference->second.front() + " decoded " + std::to_string(decoded) +
                           " of " + std::to_string(want_samples) + " samples");
        if (samples > want_samples || samples + size_t(e.frame_samples) < want_samples)
          faults.push_back("ffmpeg decoded " + std::to_string(samples) + " of " +
                           std::to_string(want_samples) + " samples");
      } else if (samples != ffmpeg_samples) {
        faults.push_back("decoded " + std::to_string(samples) + " of " +
                         std::to_string(ffmpeg_samples) + " samples");
      }
    }
    if (std::isnan(duration) || std::fabs(duration - expected) > tolerance + 1e-6)
      faults.push_back("duration " + std::to_string(duration) + " for " + std::to_string(expected));
    const std::vector<double> dts = m.decode_times ? decode_times(output) : std::vector<double>();
    double last = NAN;
    for (size_t i = 0; i < dts.size(); i++) {
      if (std::isnan(dts[i]))
        continue;  // a packet that does not say (its time follows the one before)
      if (!std::isnan(last) && !(dts[i] > last)) {
        faults.push_back("decode time " + std::to_string(dts[i]) + " after " +
                         std::to_string(last) + " (packet " + std::to_string(i) + ")");
        break;
      }
      last = dts[i];
    }
    if (e.video) {
      const std::string err = decode_errors(output);
      if (!err.empty())
        faults.push_back("ffmpeg: " + err);
    }
  }
  std::string cell = "ok";
  if (!faults.empty()) {
    cell = faults.front();
    for (char &c : cell)
      if (c == '\n' || c == '|')
        c = ' ';
    if (cell.size() > 60)
      cell = cell.substr(0, 60) + "...";
  }
  table()[e.name][m.name] = cell;
  for (const std::string &fault : faults)
    ADD_FAILURE() << e.name << " into " << m.name << ": " << fault;
}

// Encoders whose output a muxer's template meets but the muxer cannot write: negotiation
// refuses them (the link, or the first caps) with an error, before any byte is written.
TEST(EncoderMuxRefusal, NegotiationRefusesWhatTheMuxerCannotWrite) {
  struct Case {
    const char *encoder, *muxer;
    bool at_link;  // refused when linking; else at the first caps
  } cases[] = {
      // libavformat's QuickTime muxer writes no VP8.
      {"vp8enc", "qtmux", true},
      // diracenc gives video/x-dirac; the templates meet on video/x-mp4-part only, which
      // names no codec.
      {"diracenc", "mp4mux", true},
      // MXF carries MPEG-2 only; mpeg2enc's default is MPEG-1.
      {"mpeg2enc", "mxfmux", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " into " + c.muxer);
    // What the muxer's pads offer in negotiation leaves out what it refuses at the link.
    PmfCaps *caps = source_caps(c.encoder);
    EXPECT_EQ(takes(c.muxer, caps), !c.at_link);
    pmf_caps_unref(caps);
    pmf::test::TempDir dir;
    const std::string output = dir.path("out");
    const std::string description =
        kVideo + c.encoder + " ! " + c.muxer + " ! filesink location=" + output;
    GError *error = nullptr;
    PmfElement *built = pmf_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error != nullptr && g_error_matches(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_LINK),
              c.at_link)
        << (error ? error->message : "linked");
    if (error)
      g_error_free(error);
    if (built) {
      pmf_element_set_state(built, PMF_STATE_NULL);
      pmf_object_unref(built);
    }
    if (!c.at_link) {
      pmf::test::LaunchPipeline pipeline(description);
      const std::string failure = pipeline.play_to_end();
      EXPECT_NE(failure.find("not-negotiated"), std::string::npos) << failure;
    }
    gchar *written = nullptr;
    gsize length = 0;
    if (g_file_get_contents(output.c_str(), &written, &length, nullptr))
      EXPECT_EQ(length, 0u);
    g_free(written);
  }
}

INSTANTIATE_TEST_SUITE_P(EncodersIntoMuxers, EncoderMuxTest, ::testing::ValuesIn(combinations()),
                         [](const ::testing::TestParamInfo<Combination> &info) {
                           return std::string(info.param.encoder->name) + "_" +
                                  info.param.muxer->name;
                         });

}  // namespace
}  // namespace pmf::avmux::test
