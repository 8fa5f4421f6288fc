// realvideodec and realaudiodec as the real module registers them, between test pads, against
// the stand-in codec libraries of tests/support (pmf_real_codec_fake.h): the version probe and
// the caps it gives, the library search, the records handed to the codecs, decoding, the
// error budget, picture size changes, and input or codec answers that would overrun a buffer.
#include <gmodule.h>
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pmf_real_codec_fake.h"
#include "tests/support/pmf_test_factories.h"

namespace pmf::real::test {
namespace {

using pmf::test::RealFakeState;

// Drives the two decoder elements with codec libraries that record what they are given and answer
// as told. One helper opens such a library, clears its shared state and lets a test set results
// and read back calls; another puts a decoder between two test pads, brings it to PLAYING and
// pushes buffers through it. Tests create the library helper first, so its state is clean before
// the decoder loads the same file, and it outlives the decoder. Results are then read from three
// places: the recorded state, the buffers that arrived at the test sink, and the messages on the
// bus.
std::string fake_dir(const std::string &sub) {
  return std::string(PMF_REAL_FAKE_DIR) + "/" + sub;
}

// One stand-in library, kept loaded (with its state) for the test's lifetime; its state
// starts cleared.
class Fake {
 public:
  // Opening a library that is already loaded gives the same copy, so the decoder and the test see
  // one state. That is also why it is cleared: counters and answers from an earlier test could
  // still be there.
  explicit Fake(const std::string &path) {
    module_ = g_module_open(path.c_str(), G_MODULE_BIND_LAZY);
    EXPECT_NE(module_, nullptr) << path << ": " << g_module_error();
    gpointer fn = nullptr;
    if (module_ && g_module_symbol(module_, "pmf_real_fake_state", &fn))
      state_ = reinterpret_cast<pmf::test::RealFakeStateFunc>(fn)();
    if (state_)
      std::memset(static_cast<void *>(state_), 0, sizeof *state_);
  }
  // Gives back this helper's hold on the library; the decoder has its own.
  ~Fake() {
    if (module_)
      g_module_close(module_);
  }
  // A copy would close the same module a second time.
  Fake(const Fake &) = delete;
  Fake &operator=(const Fake &) = delete;
  RealFakeState &operator*() const { return *state_; }
  RealFakeState *operator->() const { return state_; }

 private:
  GModule *module_ = nullptr;
  RealFakeState *state_ = nullptr;
};

// ANY on both test pads leaves every decision about caps to the decoder under test.
PmfStaticPadTemplate any_src =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate any_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// A decoder between test pads with a bus of its own, its properties set before it leaves NULL
// (the probe reads them), then PLAYING.
class Decoder {
 public:
  Decoder(const char *factory, const std::function<void(PmfElement *)> &configure) {
    element_ = pmf_check_setup_element(factory);
    // Properties come before the state change, because the library search that decides the sink
    // caps uses them.
    configure(element_);
    bus_ = pmf_bus_new();
    // The bus has to be in place before the element starts, or messages posted on the way up would
    // be lost.
    pmf_element_set_bus(element_, bus_);
    src_ = pmf_check_setup_src_pad(element_, &any_src, NULL);
    sink_ = pmf_check_setup_sink_pad(element_, &any_sink, NULL);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    // Success is expected even when no library is found; the decoder then offers empty sink caps
    // instead of failing to start.
    EXPECT_EQ(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }
  ~Decoder() {
    // The received buffers sit in a list shared by the whole test program, so they are dropped
    // here to let the next decoder start with an empty one.
    pmf_check_drop_buffers();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, NULL);
    // Messages still queued can refer to the element, so the queue is flushed before the element
    // is torn down.
    pmf_bus_set_flushing(bus_, TRUE);
    pmf_check_teardown_element(element_);
    // The bus was created here, so this last reference is given back after everything that used
    // it.
    pmf_object_unref(bus_);
  }
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  PmfElement *element() const { return element_; }
  // The element's sink pad caps.
  pmf::CapsRef sink_caps() const {
    PmfPad *pad = pmf_element_get_static_pad(element_, "sink");
    pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_caps(pad));
    pmf_object_unref(pad);
    return caps;
  }
  // Returns the caps the pad holds without a reference of their own. A caller that wraps them in
  // an adopting reference must take one first, or they would be released once too often.
  PmfCaps *src_caps() const {
    PmfPad *pad = pmf_element_get_static_pad(element_, "src");
    PmfCaps *caps = PMF_PAD_CAPS(pad);
    pmf_object_unref(pad);
    return caps;
  }
  // Without a caps string the buffer carries none, and the decoder goes on with what was
  // negotiated before. The 40 ms duration is one frame at 25 per second. An empty vector gives a
  // buffer of size 0.
  PmfFlowReturn push(const std::vector<guint8> &data, const char *caps = nullptr,
                     PmfClockTime timestamp = 0) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(data.size()));
    if (!data.empty())
      std::memcpy(PMF_BUFFER_DATA(buffer), data.data(), data.size());
    if (caps) {
      pmf::CapsRef c(pmf::kAdopt, pmf_caps_from_string(caps));
      pmf_buffer_set_caps(buffer, c.get());
    }
    PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
    PMF_BUFFER_DURATION(buffer) = 40 * PMF_MSECOND;
    return pmf_pad_push(src_, buffer);
  }
  PmfFlowReturn push_caps(PmfCaps *caps) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(9);
    std::memset(PMF_BUFFER_DATA(buffer), 0, 9);
    pmf_buffer_set_caps(buffer, caps);
    return pmf_pad_push(src_, buffer);
  }
  // The pointers are borrowed from the shared list and hold good until its buffers are dropped.
  std::vector<PmfBuffer *> output() const {
    std::vector<PmfBuffer *> out;
    for (GList *l = buffers; l; l = l->next)
      out.push_back(PMF_BUFFER(l->data));
    return out;
  }
  // The types of the error and warning messages posted so far, with their message texts.
  std::vector<std::pair<PmfMessageType, std::string>> messages() {
    std::vector<std::pair<PmfMessageType, std::string>> out;
    while (PmfMessage *m = pmf_bus_pop(bus_)) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR)
        pmf_message_parse_error(m, &error, &debug);
      else if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_WARNING)
        pmf_message_parse_warning(m, &error, &debug);
      // Messages of other types leave the error unset and are skipped. Those kept must be stream
      // decoding errors, and each is stored as message, bar, debug text, with nothing after the
      // bar when there is no debug text.
      if (error) {
        EXPECT_EQ(error->domain, PMF_STREAM_ERROR);
        EXPECT_EQ(error->code, PMF_STREAM_ERROR_DECODE);
        out.emplace_back(PMF_MESSAGE_TYPE(m),
                         std::string(error->message) + "|" + (debug ? debug : ""));
        g_error_free(error);
        g_free(debug);
      }
      pmf_message_unref(m);
    }
    return out;
  }

 private:
  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  PmfPad *src_ = nullptr;
  PmfPad *sink_ = nullptr;
};

std::function<void(PmfElement *)> set_path(const std::string &path,
                                           const char *names_property = nullptr,
                                           const char *names = nullptr) {
  // The path is captured as a string of its own, so a temporary may be passed in. The property
  // names are captured as bare pointers and must outlive the call, as literals do.
  return [=](PmfElement *e) {
    g_object_set(e, "real-codecs-path", path.c_str(), NULL);
    if (names_property)
      g_object_set(e, names_property, names, NULL);
  };
}

void expect_caps(const pmf::CapsRef &caps, const char *expected) {
  pmf::CapsRef want(pmf::kAdopt, pmf_caps_from_string(expected));
  gchar *got = pmf_caps_to_string(caps.get());
  // Compared as caps and not as text, so spacing and field order do not matter; the text is made
  // for the failure message.
  EXPECT_TRUE(pmf_caps_is_equal(caps.get(), want.get())) << got << " vs " << expected;
  g_free(got);
}

TEST(RealModule, RegistersBothDecoders) {
  pmf::test::expect_factory_details("realvideodec", PMF_RANK_MARGINAL, "real", "RealVideo decoder",
                                    "Codec/Decoder/Video", "Decoder for RealVideo streams");
  pmf::test::expect_factory_details("realaudiodec", PMF_RANK_MARGINAL, "real", "RealAudio decoder",
                                    "Codec/Decoder/Audio", "Decoder for RealAudio streams");
  pmf::test::expect_module_license("real", "Decode REAL streams", "LGPL");
  // Unset names read as their defaults.
  PmfElement *dec = pmf_element_factory_make("realvideodec", nullptr);
  gchar *names = nullptr;
  gint max_errors = 0;
  g_object_get(dec, "rv30-names", &names, "max-errors", &max_errors, NULL);
  // A names property is a list split by colons, in the order of the search.
  EXPECT_STREQ(names, "drvc.so:drv3.so.6.0");
  EXPECT_EQ(max_errors, 25);
  g_free(names);
  pmf_object_unref(dec);
}

// --- realvideodec ----------------------------------------------------------------------------

TEST(RealVideoDec, SinkCapsListTheVersionsWithAUsableLibrary) {
  struct Case {
    std::string path;
    const char *caps;
  } cases[] = {
      {fake_dir("rv40"), "video/x-pn-realvideo, rmversion = (int) { 4 }"},
      {fake_dir("rv20") + ":" + fake_dir("rv40"),
       "video/x-pn-realvideo, rmversion = (int) { 2, 4 }"},
      {fake_dir("none"), "EMPTY"},
      // drvc.so has neither complete set: versions 3 and 4 stop there, although
      // drv3.so.6.0 beside it would do.
      {fake_dir("incomplete"), "EMPTY"},
  };
  // A colon also splits the directories, and each version is looked up on its own: in the second
  // case version 2 comes from one directory and version 4 from the other.
  for (const Case &c : cases) {
    Decoder dec("realvideodec", set_path(c.path));
    expect_caps(dec.sink_caps(), c.caps);
  }
  // Before the probe: the template's.
  PmfElement *dec = pmf_element_factory_make("realvideodec", nullptr);
  PmfPad *pad = pmf_element_get_static_pad(dec, "sink");
  expect_caps(pmf::CapsRef(pmf::kAdopt, pmf_pad_get_caps(pad)),
              "video/x-pn-realvideo, rmversion = (int) [ 2, 4 ]");
  pmf_object_unref(pad);
  pmf_object_unref(dec);
}

// The subformat 131072 is 2 shifted left by 16, which a later test relies on. A frame of this size
// in I420 takes 352 x 288 x 3 / 2 = 152064 bytes.
constexpr const char *kVideoCaps =
    "video/x-pn-realvideo, rmversion = (int) 4, width = (int) 352, height = (int) 288, "
    "format = (int) 268435458, subformat = (int) 131072, framerate = (fraction) 25/1, "
    "pixel-aspect-ratio = (fraction) 12/11";

TEST(RealVideoDec, SearchGoesDirectoryByDirectoryThenNameByName) {
  Fake a(fake_dir("order/a") + "/y.so"), b(fake_dir("order/b") + "/x.so");
  // If names were tried before directories, x.so in the second directory would win; the init
  // counts below show which library was used.
  Decoder dec("realvideodec",
              set_path(fake_dir("order/a") + ":" + fake_dir("order/b"), "rv40-names", "x.so:y.so"));
  // /a/x.so is missing; /a/y.so comes before /b/x.so.
  EXPECT_EQ(dec.push(std::vector<guint8>(12, 0), kVideoCaps), PMF_FLOW_OK);
  EXPECT_EQ(a->init_calls, 1);
  EXPECT_EQ(b->init_calls, 0);
}

TEST(RealVideoDec, CapsInitialiseTheCodecAndSendTheCodecData) {
  Fake rv(fake_dir("rv40") + "/drv4.so.6.0");
  rv->message_words = 4;
  Decoder dec("realvideodec", set_path(fake_dir("rv40")));
  // The first eight bytes of codec data are a header. The two after it, 0x11 and 0x22, reach the
  // codec multiplied by 4, as 68 and 136, behind the main width and height.
  std::string caps = std::string(kVideoCaps) + ", codec_data = (buffer) 00010203040506071122";
  EXPECT_EQ(dec.push(std::vector<guint8>(12, 0), caps.c_str()), PMF_FLOW_OK);
  EXPECT_EQ(rv->init.unk1, 11);
  EXPECT_EQ(rv->init.width, 352);
  EXPECT_EQ(rv->init.height, 288);
  EXPECT_EQ(rv->init.subformat, 131072u);
  EXPECT_EQ(rv->init.unk5, 1u);
  EXPECT_EQ(rv->init.format, 268435458u);
  EXPECT_EQ(rv->message_type, 36u);
  EXPECT_EQ(rv->message_value, 3u);  // bits 16 to 18 hold 2
  EXPECT_EQ(std::vector<guint32>(rv->message_data, rv->message_data + 4),
            (std::vector<guint32>{352, 288, 0x11 * 4, 0x22 * 4}));
  // The pad's caps are borrowed, so a reference is taken for the wrapper to release.
  expect_caps(pmf::CapsRef(pmf::kAdopt, pmf_caps_ref(dec.src_caps())),
              "video/x-raw-yuv, format = (fourcc) I420, framerate = (fraction) 25/1, "
              "width = (int) 352, height = (int) 288, pixel-aspect-ratio = (fraction) 12/11");
}

TEST(RealVideoDec, RefusedCapsLeaveNoLibraryOpen) {
  struct Case {
    const char *name;
    std::string caps;
    // Any value other than 0 makes that call of the codec fail.
    guint32 init_result, message_result;
    int free_calls;  // the codec was initialised, then closed again
  } cases[] = {
      {"missing key", "video/x-pn-realvideo, rmversion = (int) 4, width = (int) 352", 0, 0, 0},
      {"codec data under 8 bytes", std::string(kVideoCaps) + ", codec_data = (buffer) 00010203", 0,
       0, 0},
      {"no library for the version",
       "video/x-pn-realvideo, rmversion = (int) 3, width = (int) 352, height = (int) 288, "
       "format = (int) 0, subformat = (int) 0, framerate = (fraction) 25/1",
       0, 0, 0},
      {"init fails", kVideoCaps, 7, 0, 0},
      {"message fails", std::string(kVideoCaps) + ", codec_data = (buffer) 0001020304050607aa", 0,
       5, 1},
  };
  // A new library helper per case sets the counters back to 0. A failed init expects no free,
  // since there is nothing to close; a failed message comes after init and expects one. In the
  // message case the codec data has nine bytes, enough to pass the length check and reach the
  // codec.
  for (const Case &c : cases) {
    Fake rv(fake_dir("rv40") + "/drv4.so.6.0");
    rv->init_result = c.init_result;
    rv->message_result = c.message_result;
    Decoder dec("realvideodec", set_path(fake_dir("rv40")));
    EXPECT_EQ(dec.push(std::vector<guint8>(12, 0), c.caps.c_str()), PMF_FLOW_NOT_NEGOTIATED)
        << c.name;
    EXPECT_EQ(rv->transform_calls, 0) << c.name;
    EXPECT_EQ(rv->free_calls, c.free_calls) << c.name;
  }
}

TEST(RealVideoDec, EachBufferIsOneTransform) {
  Fake rv(fake_dir("rv20") + "/drv2.so");  // the legacy entry points
  Decoder dec("realvideodec", set_path(fake_dir("rv20")));
  std::string caps = kVideoCaps;
  // 19 is the length of the replaced text, so just the version digit changes and the rest of the
  // caps stays valid.
  caps.replace(caps.find("rmversion = (int) 4"), 19, "rmversion = (int) 2");
  // Two fragment descriptors, then three bytes of coded data.
  std::vector<guint8> input = {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c'};
  // Chosen to be too large for 32 bits when a second is counted in nanoseconds: the codec gets the
  // low 32 bits, while the output buffer keeps the full time.
  const PmfClockTime ts = 5 * PMF_SECOND + 7;
  ASSERT_EQ(dec.push(input, caps.c_str(), ts), PMF_FLOW_OK);
  EXPECT_EQ(rv->transform_calls, 1);
  // The first byte is the number of descriptors less one, here 1 for two, and each takes 8 bytes.
  // The coded data therefore starts at 1 + 2 x 8 = 17, and 20 - 17 leaves 3 bytes.
  EXPECT_EQ(rv->last_in.datalen, 3u);
  EXPECT_EQ(rv->last_in.nfragments, 1);
  EXPECT_EQ(rv->last_in.timestamp, guint32(ts));
  // The descriptors arrive byte for byte as they were in the input, without the count byte.
  EXPECT_EQ(std::memcmp(rv->fragments, &input[1], 16), 0);
  EXPECT_EQ(std::memcmp(rv->data, "abc", 3), 0);
  const auto out = dec.output();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(PMF_BUFFER_SIZE(out[0]), 352u * 288 * 3 / 2);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), ts);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[0]), 40 * PMF_MSECOND);
  const guint8 *picture = PMF_BUFFER_DATA(out[0]);
  EXPECT_EQ(picture[0], 'a');
  EXPECT_EQ(picture[4], 'b');
  // The library fills the picture by repeating its input, so byte 4 is 'b' (4 % 3 = 1) and the
  // last, 152063, is 'c'. Checking the last byte shows the picture is written to its end.
  EXPECT_EQ(picture[352u * 288 * 3 / 2 - 1], "abc"[(352u * 288 * 3 / 2 - 1) % 3]);
}

TEST(RealVideoDec, DecodingErrorsAreWarningsUntilMaxErrorsInARow) {
  Fake rv(fake_dir("rv40") + "/drv4.so.6.0");
  Decoder dec("realvideodec", [](PmfElement *e) {
    g_object_set(e, "real-codecs-path", fake_dir("rv40").c_str(), "max-errors", 3, NULL);
  });
  const std::vector<guint8> good(12, 0);
  ASSERT_EQ(dec.push(good, kVideoCaps), PMF_FLOW_OK);
  // With a limit of 3 the count runs 1, 2, back to 0 on the good buffer, then 1 again, 2 for the
  // short input and 3 for the empty one, which ends the stream.
  rv->transform_result = 9;
  EXPECT_EQ(dec.push(good), PMF_FLOW_OK);
  EXPECT_EQ(dec.push(good), PMF_FLOW_OK);
  rv->transform_result = 0;
  EXPECT_EQ(dec.push(good), PMF_FLOW_OK);  // the count starts again
  rv->transform_result = 9;
  EXPECT_EQ(dec.push(good), PMF_FLOW_OK);
  // Input shorter than its fragment table, or empty, counts and never reaches the codec.
  const int calls = rv->transform_calls;
  // A first byte of 2 announces three descriptors, so at least 1 + 3 x 8 = 25 bytes are needed and
  // five are given.
  EXPECT_EQ(dec.push({2, 0, 0, 0, 0}), PMF_FLOW_OK);
  EXPECT_EQ(dec.push({}), PMF_FLOW_ERROR);
  EXPECT_EQ(rv->transform_calls, calls);
  const auto messages = dec.messages();
  // Four failures within the limit are warnings and the fifth message is the error; the two
  // buffers that decoded are the whole output.
  ASSERT_EQ(messages.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(messages[i].first, PMF_MESSAGE_WARNING) << i;
  EXPECT_EQ(messages[0].second, "Could not decode buffer: 9|");
  EXPECT_EQ(messages[4].first, PMF_MESSAGE_ERROR);
  EXPECT_EQ(dec.output().size(), 2u);
}

TEST(RealVideoDec, MaxErrorsZeroNeverEndsTheStream) {
  Fake rv(fake_dir("rv40") + "/drv4.so.6.0");
  Decoder dec("realvideodec", [](PmfElement *e) {
    g_object_set(e, "real-codecs-path", fake_dir("rv40").c_str(), "max-errors", 0, NULL);
  });
  ASSERT_EQ(dec.push(std::vector<guint8>(12, 0), kVideoCaps), PMF_FLOW_OK);
  rv->transform_result = 1;
  // Thirty failures in a row is more than the default limit of 25, so this would end the stream if
  // 0 fell back to the default.
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(dec.push(std::vector<guint8>(12, 0)), PMF_FLOW_OK);
}

TEST(RealVideoDec, APictureSizeTheCodecReportsChangesTheCaps) {
  Fake rv(fake_dir("rv40") + "/drv4.so.6.0");
  Decoder dec("realvideodec", set_path(fake_dir("rv40")));
  ASSERT_EQ(dec.push(std::vector<guint8>(12, 0), kVideoCaps), PMF_FLOW_OK);
  // The caps still say 352 x 288; the new size comes from the codec's answer to a buffer, and
  // applies to that same buffer.
  rv->report_width = 320;
  rv->report_height = 240;
  ASSERT_EQ(dec.push(std::vector<guint8>(12, 0)), PMF_FLOW_OK);
  const auto out = dec.output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_SIZE(out[0]), 152064u);
  // 320 x 240 x 3 / 2 bytes: the buffer is cut to the reported size, and its caps and the pad's
  // must follow.
  EXPECT_EQ(PMF_BUFFER_SIZE(out[1]), 115200u);
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[1]), 0);
  gint width = 0, height = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width) && width == 320);
  EXPECT_TRUE(pmf_structure_get_int(s, "height", &height) && height == 240);
  EXPECT_TRUE(pmf_caps_is_equal(dec.src_caps(), PMF_BUFFER_CAPS(out[1])));
  // Growing to the template's largest picture still fits the buffer the codec wrote into.
  rv->report_width = rv->report_height = 4096;
  ASSERT_EQ(dec.push(std::vector<guint8>(12, 0)), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_SIZE(dec.output().back()), 4096u * 4096 * 3 / 2);
}

TEST(RealVideoDec, DataWithoutCapsIsNotNegotiated) {
  Fake rv(fake_dir("rv40") + "/drv4.so.6.0");
  Decoder dec("realvideodec", set_path(fake_dir("rv40")));
  // Starting the decoder loads nothing it could decode with until caps have arrived, so the buffer
  // is refused before any transform.
  EXPECT_EQ(dec.push(std::vector<guint8>(12, 0)), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(rv->transform_calls, 0);
}

// --- realaudiodec ----------------------------------------------------------------------------

TEST(RealAudioDec, SinkCapsListTheVersionsWithAUsableLibrary) {
  struct Case {
    std::string path;
    const char *caps;
  } cases[] = {
      {fake_dir("ra"), "audio/x-pn-realaudio, raversion = (int) { 8 }"},
      // sipr is never probed; atrc.so lacks RASetFlavor.
      {fake_dir("ra-nodll") + ":" + fake_dir("ra-noflavor"), "EMPTY"},
  };
  for (const Case &c : cases) {
    Decoder dec("realaudiodec", set_path(c.path));
    expect_caps(dec.sink_caps(), c.caps);
  }
}

// These numbers also bound the decoded size used further down: width 16 x leaf size 640 x 16 x
// height 2 = 327680 bytes.
constexpr const char *kCookCaps =
    "audio/x-pn-realaudio, raversion = (int) 8, flavor = (int) 3, channels = (int) 2, "
    "width = (int) 16, rate = (int) 44100, height = (int) 2, leaf_size = (int) 640, "
    "packet_size = (int) 1280";

TEST(RealAudioDec, CapsOpenAndInitialiseTheCodecInItsDirectory) {
  Fake cook(fake_dir("ra") + "/cook.so");
  Decoder dec("realaudiodec", set_path(fake_dir("ra")));
  const std::string caps = std::string(kCookCaps) + ", codec_data = (buffer) 0102030405";
  ASSERT_EQ(dec.push({1, 2, 3}, caps.c_str()), PMF_FLOW_OK);
  // The library is told its directory twice, in two forms: without a slash at the end in the first
  // call and with one when it is opened.
  EXPECT_EQ(std::string(cook->dll_path), fake_dir("ra"));
  EXPECT_EQ(std::string(cook->open_path), fake_dir("ra") + "/");
  EXPECT_EQ(cook->ra_init.samplerate, 44100u);
  EXPECT_EQ(cook->ra_init.width, 16);
  EXPECT_EQ(cook->ra_init.channels, 2);
  // The quality has no field in the caps; the decoder supplies 100 itself.
  EXPECT_EQ(cook->ra_init.quality, 100);
  EXPECT_EQ(cook->ra_init.leaf_size, 640u);
  EXPECT_EQ(cook->ra_init.packet_size, 1280u);
  // The length matches the five bytes of codec data above, which are passed on whole, unlike video
  // where a header comes first.
  EXPECT_EQ(cook->ra_init.datalen, 5u);
  EXPECT_EQ(std::memcmp(cook->ra_codec_data, "\1\2\3\4\5", 5), 0);
  EXPECT_EQ(cook->flavor, 3);
  expect_caps(pmf::CapsRef(pmf::kAdopt, pmf_caps_ref(dec.src_caps())),
              "audio/x-raw-int, endianness = (int) 1234, width = (int) 16, depth = (int) 16, "
              "rate = (int) 44100, channels = (int) 2, signed = (boolean) true");
}

TEST(RealAudioDec, SiproOpensItsLibraryThoughTheProbeNeverListsIt) {
  Fake sipr(fake_dir("ra-nodll") + "/sipr.so");
  Decoder dec("realaudiodec", set_path(fake_dir("ra-nodll")));
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_from_string("audio/x-sipro, flavor = (int) 1, channels = (int) 1, "
                                         "width = (int) 16, rate = (int) 8000, height = (int) 1, "
                                         "leaf_size = (int) 10, packet_size = (int) 20"));
  // The sink caps do not offer sipr, so upstream would not pick it; set directly, it opens.
  EXPECT_FALSE(pmf_caps_can_intersect(dec.sink_caps().get(), caps.get()));
  PmfPad *sink = pmf_element_get_static_pad(dec.element(), "sink");
  // The caps are set on the decoder's own pad, past the offer that upstream would see. The buffer
  // pushed afterwards can then come without caps.
  EXPECT_TRUE(pmf_pad_set_caps(sink, caps.get()));
  pmf_object_unref(sink);
  EXPECT_EQ(sipr->open_calls, 1);
  EXPECT_EQ(sipr->dll_path_calls, 0);
  // Without codec data: length 0 and no pointer.
  EXPECT_EQ(sipr->ra_init.datalen, 0u);
  EXPECT_EQ(sipr->ra_init.data, nullptr);
  EXPECT_EQ(dec.push({9}), PMF_FLOW_OK);
  EXPECT_EQ(sipr->decode_calls, 1);
}

TEST(RealAudioDec, EachBufferIsOneDecodeTrimmedToTheReportedLength) {
  Fake cook(fake_dir("ra") + "/cook.so");
  Decoder dec("realaudiodec", set_path(fake_dir("ra")));
  ASSERT_EQ(dec.push({0x10, 0x20, 0x30}, kCookCaps, 3 * PMF_SECOND), PMF_FLOW_OK);
  EXPECT_EQ(cook->decode_len, 3u);
  const auto out = dec.output();
  ASSERT_EQ(out.size(), 1u);
  // The library writes each input byte followed by its complement, such as 0x10 then 0xef, so
  // three bytes in give six out and the buffer must be cut to that length.
  ASSERT_EQ(PMF_BUFFER_SIZE(out[0]), 6u);
  EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(out[0]), "\x10\xef\x20\xdf\x30\xcf", 6), 0);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 3 * PMF_SECOND);
  // The codec may write width x leaf_size x 16 x height = 327680 bytes, no more.
  cook->report_length = 327680;
  ASSERT_EQ(dec.push({1}), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_SIZE(dec.output().back()), 327680u);
  // One byte over the limit must be refused, even though the codec itself reports success.
  cook->report_length = 327681;
  EXPECT_EQ(dec.push({1}), PMF_FLOW_ERROR);
  // The length is set back so that the result code alone causes the next failure. Audio has no
  // error budget in this test: each failure ends in a flow error at once.
  cook->report_length = 0;
  cook->decode_result = 3;
  EXPECT_EQ(dec.push({1}), PMF_FLOW_ERROR);
  const auto messages = dec.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].second.find("Could not decode buffer (3)."), std::string::npos);
}

TEST(RealAudioDec, RefusedCapsLeaveNoLibraryOpen) {
  struct Case {
    const char *name;
    std::string path;
    const char *caps;
    // The three answers follow the order of the calls: open, init, flavor. A failed open leaves
    // nothing to close, while a failure in either later step must close the codec once.
    guint16 open_result, init_result, flavor_result;
    int close_calls;  // after the probe
  } cases[] = {
      {"missing key", fake_dir("ra"), "audio/x-pn-realaudio, raversion = (int) 8", 0, 0, 0, 0},
      {"open fails", fake_dir("ra"), kCookCaps, 4, 0, 0, 0},
      {"init fails", fake_dir("ra"), kCookCaps, 0, 2, 0, 1},
      {"flavor fails", fake_dir("ra"), kCookCaps, 0, 0, 6, 1},
      {"no library", fake_dir("ra-noflavor"), kCookCaps, 0, 0, 0, 0},
      // The output buffer size would not fit in 32 bits.
      {"output size overflows", fake_dir("ra"),
       "audio/x-pn-realaudio, raversion = (int) 8, flavor = (int) 3, channels = (int) 2, "
       "width = (int) 16, rate = (int) 44100, height = (int) 4096, leaf_size = (int) 65536, "
       "packet_size = (int) 1280",
       0, 0, 0, 0},
  };
  // The overflow case multiplies to 16 x 65536 x 16 x 4096 = 2 to the power 36, and its caps are
  // refused with no close expected. In the library case the decoder searches another directory, so
  // the watched library must stay untouched.
  for (const Case &c : cases) {
    Fake cook(fake_dir("ra") + "/cook.so");
    cook->open_result = c.open_result;
    cook->init_result = c.init_result;
    cook->flavor_result = c.flavor_result;
    Decoder dec("realaudiodec", set_path(c.path));
    // The count is taken once the decoder is running, so closes made during the probe are not
    // charged to the caps.
    const int probe_closes = cook->close_calls;
    EXPECT_EQ(dec.push({1}, c.caps), PMF_FLOW_NOT_NEGOTIATED) << c.name;
    EXPECT_EQ(cook->decode_calls, 0) << c.name;
    EXPECT_EQ(cook->close_calls - probe_closes, c.close_calls) << c.name;
  }
}

}  // namespace
}  // namespace pmf::real::test
