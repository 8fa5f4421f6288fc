// apexsink on the fake RAOP receiver: what audiotestsrc plays arrives sample for sample in
// both generations over both transports; pausing flushes; the volume and the one-track mixer
// reach the receiver; a refused connection fails READY with an error.
#include <gtest/gtest.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/plugins-teskor/ext/apexsink/apex_test_keys.h"
#include "tests/support/pmf_raop_receiver.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::apex::test {
namespace {

using pmf::test::RaopReceiver;

// 12 buffers of 1000 stereo frames at 4 bytes each: 48000 bytes, the size checked for the
// reference file. Both pipelines start with this same text, so they are given the same samples.
constexpr char kSource[] =
    "audiotestsrc num-buffers=12 samplesperbuffer=1000 wave=sine freq=997 ! "
    "audio/x-raw-int,width=16,depth=16,channels=2,rate=44100,signed=true,"
    "endianness=1234";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the caller's size check catches.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Begins with the link sign, so it can be put straight after a source description. |extra| holds
// further properties of the sink.
std::string sink_description(const RaopReceiver &receiver, const char *extra = "") {
  return std::string(" ! apexsink name=sink host=127.0.0.1 port=") +
         std::to_string(receiver.port()) + " " + extra;
}

// |audio| without silence before and after it, and without runs of silence longer than 16
// stereo frames inside it (a sine has single zero samples only).
std::string without_silence(const std::string &audio) {
  // In bytes: 16 frames of 4. A run of 64 zero bytes stays and one of 65 is dropped whole.
  constexpr std::size_t kLongest = 16 * 4;
  std::string out;
  std::size_t at = 0;
  while (at < audio.size()) {
    // The end of the zero run that starts at |at|, which is |at| itself when there is none. The
    // min turns npos into the end of the string.
    const std::size_t zeros = std::min(audio.find_first_not_of('\0', at), audio.size());
    if (zeros - at > kLongest)
      at = zeros;
    // Copies the short run, if one was kept, with the non-zero bytes after it, up to the next
    // zero. |end| is past |at| unless a long run reached the end of the string, so the loop comes
    // to a stop.
    const std::size_t end = std::min(audio.find('\0', zeros), audio.size());
    out.append(audio, at, end - at);
    at = end;
  }
  // Short runs at either end survive the loop and are trimmed here. Audio that is all zeros has no
  // first byte to keep and gives an empty string.
  const std::size_t first = out.find_first_not_of('\0');
  if (first == std::string::npos)
    return "";
  return out.substr(first, out.find_last_not_of('\0') + 1 - first);
}

struct Combination {
  const char *name;
  const char *properties;
  bool udp;
  // 16 for generation one and 12 for generation two, over either transport; the test also tells
  // the generations apart by it.
  std::size_t header_size;
};

class ApexsinkPlays : public ::testing::TestWithParam<Combination> {};

// Plays the source into a file first, then through the sink into the fake receiver, opens the
// received frames with the session key and compares the two. Each pipeline sits in its own block,
// so it is gone before its output is read.
TEST_P(ApexsinkPlays, TheReceiverHearsTheSourceSampleForSample) {
  const Combination &c = GetParam();
  pmf::test::TempDir dir;
  const std::string reference = dir.path("reference.raw");
  {
    pmf::test::LaunchPipeline pipeline(std::string(kSource) +
                                       " ! filesink name=sink location=" + reference);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  RaopReceiver::Script script;
  script.udp = c.udp;
  RaopReceiver receiver(test_keys().private_key(), script);
  {
    // Unsynchronised, so that every sample goes out in order whatever the machine's load: a
    // synchronised sink drops what comes too late for the clock.
    pmf::test::LaunchPipeline pipeline(
        kSource + sink_description(receiver, (std::string(c.properties) + " sync=false").c_str()));
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  std::string key, iv;
  ASSERT_TRUE(receiver.session_key(&key, &iv));
  // Datagrams keep their own borders, and generation one over TCP has a length in each header to
  // split by. The remaining case, generation two over TCP, has no length in the stream and is cut
  // below.
  std::vector<std::string> frames = c.udp ? receiver.datagrams()
                                    : c.header_size == 16
                                        ? pmf::test::raop_split_interleaved(receiver.data())
                                        : std::vector<std::string>();
  if (!c.udp && c.header_size == 12) {
    const std::string stream = receiver.data();
    // Fixed steps of 12 + 3 + 1408 bytes. An incomplete frame at the end is left out.
    for (std::size_t at = 0; at + 1423 <= stream.size(); at += 1423)
      frames.push_back(stream.substr(at, 1423));
  }
  ASSERT_FALSE(frames.empty());
  for (const std::string &frame : frames)
    EXPECT_EQ(frame.size(), c.header_size == 16 ? 16403u : 1423u);
  const std::string heard = pmf::test::raop_frames_audio(frames, c.header_size, key, iv);
  const std::string played = read_file(reference);
  ASSERT_EQ(played.size(), 12u * 1000u * 4u);
  // The source's samples, whole and in order, with nothing but silence around them: the sink
  // plays silence where it runs dry (a loaded machine may hold up the source in the middle).
  EXPECT_EQ(without_silence(heard), without_silence(played)) << heard.size() << " bytes heard";
  // The session ended with a TEARDOWN; the initial volume went first.
  const std::vector<pmf::test::RaopRequest> requests = receiver.requests();
  // At least three requests from connecting, the volume and the TEARDOWN; a flush may come in
  // between, so the number is not exact.
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests[3].method, "SET_PARAMETER");
  // The default volume of 1.0 is 75 percent, which makes -36.
  EXPECT_EQ(requests[3].body, "volume: -36.000000\r\n\r\n");
  EXPECT_EQ(requests.back().method, "TEARDOWN");
}

INSTANTIATE_TEST_SUITE_P(
    Generations, ApexsinkPlays,
    ::testing::Values(Combination{"OneTcp", "", false, 16},
                      Combination{"OneUdp", "transport-protocol=udp", true, 16},
                      Combination{"TwoTcp", "generation=generation-two", false, 12},
                      Combination{"TwoUdp", "generation=generation-two transport-protocol=udp",
                                  true, 12}),
    [](const ::testing::TestParamInfo<Combination> &info) { return info.param.name; });

TEST(Apexsink, PausingFlushesTheReceiverAndStops) {
  RaopReceiver receiver(test_keys().private_key(), {});
  // No num-buffers here: the source never ends by itself, so the sink is still playing when the
  // pause comes.
  pmf::test::LaunchPipeline pipeline(
      "audiotestsrc ! audio/x-raw-int,width=16,depth=16,channels=2,rate=44100,"
      "signed=true,endianness=1234" +
      sink_description(receiver));
  // The change may finish later, so anything but a failure is accepted.
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // Two whole frames have arrived, so the pause meets a stream that is really running.
  ASSERT_TRUE(receiver.wait_for_data(2 * 16403, 10 * G_USEC_PER_SEC));
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED);
  // Waits for the pause to complete, within a limit, before the requests are searched.
  pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr, pmf::test::bound(5 * PMF_SECOND));
  bool flushed = false;
  for (const pmf::test::RaopRequest &r : receiver.requests())
    flushed |= r.method == "FLUSH" && r.header("RTP-Info") == "seq=0;rtptime=0";
  EXPECT_TRUE(flushed);
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(Apexsink, RefusedConnectionFailsReadyWithAnError) {
  // The port of a receiver that is gone: nobody listens there.
  int port = 0;
  {
    RaopReceiver gone(test_keys().private_key(), {});
    port = gone.port();
  }
  // The connection is opened on the way to READY, so the whole change to PLAYING fails at once and
  // the reason is left on the bus.
  pmf::test::LaunchPipeline pipeline(
      std::string(kSource) + " ! apexsink name=sink host=127.0.0.1 port=" + std::to_string(port));
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef message =
      pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_ERROR, PMF_SECOND);
  ASSERT_TRUE(message);
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message.get(), &error, &debug);
  EXPECT_TRUE(g_error_matches(error, PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_WRITE));
  // 462 is RTSP's "Destination unreachable", the code that connect gives when nobody listens.
  EXPECT_NE(std::string(debug).find("127.0.0.1 : network or RAOP failure, connection refused or "
                                    "timeout, RTSP code=462"),
            std::string::npos)
      << debug;
  g_error_free(error);
  g_free(debug);
  // Back to NULL before the port changes, since the sink holds on to host and port while
  // connected.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  // A second attempt takes the new port.
  RaopReceiver receiver(test_keys().private_key(), {});
  g_object_set(pipeline.sink(), "port", guint(receiver.port()), nullptr);
  EXPECT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(Apexsink, AFailedSendIsAWriteError) {
  RaopReceiver::Script script;
  // The receiver takes two full frames and then drops the data connection. The source is endless,
  // so the error is what ends the run.
  script.drop_data_after = 2 * 16403;
  RaopReceiver receiver(test_keys().private_key(), script);
  pmf::test::LaunchPipeline pipeline(
      "audiotestsrc ! audio/x-raw-int,width=16,depth=16,channels=2,rate=44100,signed=true,"
      "endianness=1234" +
      sink_description(receiver));
  const std::string error = pipeline.play_to_end();
  EXPECT_EQ(error.rfind("Could not write to resource.", 0), 0u) << error;
  // The count before "of" is not checked, as it depends on how much the socket took; 16384 is the
  // audio of one generation-one frame.
  EXPECT_NE(error.find("of 16384 bytes sent to the receiver"), std::string::npos) << error;
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(Apexsink, VolumePropertyAndMixer) {
  RaopReceiver::Script script;
  script.jack_line = "";
  RaopReceiver receiver(test_keys().private_key(), script);
  PmfElement *sink = pmf_element_factory_make("apexsink", nullptr);
  // Takes over the floating reference of the new element, as no pipeline holds it; the unref at
  // the end gives it back.
  pmf_object_ref_sink(sink);
  struct Case {
    double set;
    double read;
  };
  // The property is kept as a whole percentage, 75 for 1.0 and at most 100. So 2.0 asks for 150
  // and reads back as 100/75, and 0.5 asks for 37.5 and reads back as 37/75.
  for (const Case &c : {Case{1.0, 1.0}, Case{2.0, 100.0 / 75.0}, Case{0.5, 37.0 / 75.0}}) {
    g_object_set(sink, "volume", c.set, nullptr);
    double read = 0;
    g_object_get(sink, "volume", &read, nullptr);
    EXPECT_DOUBLE_EQ(read, c.read) << c.set;
  }
  // Starts at -1 so that the check below sees a value written by the getter.
  gint generation = 0, jack_status = -1;
  g_object_get(sink, "generation", &generation, "jack-status", &jack_status, nullptr);
  EXPECT_EQ(generation, PMF_APEX_GENERATION_ONE);
  EXPECT_EQ(jack_status, PMF_APEX_JACK_STATUS_UNDEFINED);

  g_object_set(sink, "host", "127.0.0.1", "port", guint(receiver.port()), nullptr);
  ASSERT_EQ(pmf_element_set_state(sink, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  g_object_get(sink, "jack-status", &jack_status, nullptr);
  EXPECT_EQ(jack_status, PMF_APEX_JACK_STATUS_DISCONNECTED);
  // Host and port stay while connected.
  PMF_EXPECT_WARNING(g_object_set(sink, "host", "10.1.1.1", nullptr));
  gchar *host = nullptr;
  g_object_get(sink, "host", &host, nullptr);
  EXPECT_STREQ(host, "127.0.0.1");
  g_free(host);

  ASSERT_TRUE(pmf_implements_interface_check(sink, PMF_TYPE_MIXER));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_implements_interface_check(sink, PMF_TYPE_ELEMENT)));
  // The list belongs to the mixer and is not freed here.
  const GList *tracks = pmf_mixer_list_tracks(PMF_MIXER(sink));
  ASSERT_EQ(g_list_length(const_cast<GList *>(tracks)), 1u);
  PmfMixerTrack *track = PMF_MIXER_TRACK(tracks->data);
  EXPECT_STREQ(track->label, "Airport Express");
  EXPECT_EQ(track->num_channels, 2);
  // Two different values on purpose: the receiver has one volume, the first channel decides it,
  // and both channels read back as 40.
  gint volumes[2] = {40, 10};
  pmf_mixer_set_volume(PMF_MIXER(sink), track, volumes);
  gint read[2] = {0, 0};
  pmf_mixer_get_volume(PMF_MIXER(sink), track, read);
  EXPECT_EQ(read[0], 40);
  EXPECT_EQ(read[1], 40);
  g_object_set(sink, "volume", 1.0, nullptr);
  const std::vector<pmf::test::RaopRequest> requests = receiver.requests();
  // Three from connecting, the volume sent on connecting, one from the mixer and one from the
  // property. The three volumes set before the connection sent nothing.
  ASSERT_EQ(requests.size(), 6u);
  // The last value set before connecting, 37: -144 + 53.28 is -90.72, cut to -90. The mixer's 40
  // gives -86.4 and so -86.
  EXPECT_EQ(requests[3].body, "volume: -90.000000\r\n\r\n");
  EXPECT_EQ(requests[4].body, "volume: -86.000000\r\n\r\n");
  EXPECT_EQ(requests[5].body, "volume: -36.000000\r\n\r\n");
  // An element has to be back in NULL before its last reference goes.
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_object_unref(sink);
}

}  // namespace
}  // namespace pmf::apex::test
