// mpeg2enc as its module registers it: sink caps by format and norm, the property tables, and
// encoding between test pads (output times, end of stream, refused caps, failed pushes) and in
// pipelines on ffmpeg-made I420 pictures that ffmpeg decodes back.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <pmf/video/video.h>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::mpeg2enc::test {
namespace {

using Bytes = std::vector<guint8>;

TEST(Mpeg2encModule, RegistersTheEncoder) {
  pmf::test::expect_factory_details("mpeg2enc", 64, "mpeg2enc", "mpeg2enc video encoder",
                                    "Codec/Encoder/Video", "High-quality MPEG-1/2 video encoder");
  pmf::test::expect_module_license("mpeg2enc", "High-quality MPEG-1/2 video encoder", "GPL");
}

// The encoder's options are kept as presets through the framework's default implementation.
TEST(Mpeg2encModule, KeepsItsOptionsAsPresets) {
  pmf::test::TempDir dir;
  // Keeps the saved preset in the temporary directory, away from the user's own. It is unset at
  // the end so that later tests do not inherit the path.
  g_setenv("PMF_PRESET_DIR", dir.path().c_str(), TRUE);
  PmfElement *enc = pmf_element_factory_make("mpeg2enc", nullptr);
  ASSERT_NE(enc, nullptr);
  ASSERT_TRUE(PMF_IS_PRESET(enc));
  g_object_set(enc, "bitrate", 2000, nullptr);
  EXPECT_TRUE(pmf_preset_save_preset(PMF_PRESET(enc), "broadcast"));
  // Overwrites the saved value, so that 2000 can come back only from the loaded preset.
  g_object_set(enc, "bitrate", 1000, nullptr);
  EXPECT_TRUE(pmf_preset_load_preset(PMF_PRESET(enc), "broadcast"));
  gint bitrate = 0;
  g_object_get(enc, "bitrate", &bitrate, nullptr);
  EXPECT_EQ(bitrate, 2000);
  pmf_object_unref(enc);
  g_unsetenv("PMF_PRESET_DIR");
}

// The sink caps offered before any were set, for a format and a norm.
struct CapsCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  int format;
  const char *norm;  // nick of the norm
  const char *caps;
};

class Mpeg2encGetcapsTest : public ::testing::TestWithParam<CapsCase> {};

TEST_P(Mpeg2encGetcapsTest, SinkCapsFollowFormatAndNorm) {
  PmfElement *enc = pmf_element_factory_make("mpeg2enc", nullptr);
  ASSERT_NE(enc, nullptr);
  // The norm is set from text, which is matched against the enumeration's nicks, while the format
  // is set by its number.
  pmf_util_set_object_arg(G_OBJECT(enc), "norm", GetParam().norm);
  g_object_set(enc, "format", GetParam().format, nullptr);
  PmfPad *sink = pmf_element_get_static_pad(enc, "sink");
  PmfCaps *caps = pmf_pad_get_caps(sink);
  PmfCaps *expected = pmf_caps_from_string(GetParam().caps);
  ASSERT_NE(expected, nullptr);
  // The text form serves twice: as the failure message of the caps comparison and for the string
  // comparison below.
  gchar *got = pmf_caps_to_string(caps);
  EXPECT_TRUE(pmf_caps_is_equal(caps, expected)) << got;
  // The order of the lists counts too.
  gchar *want = pmf_caps_to_string(expected);
  EXPECT_STREQ(got, want);
  g_free(got);
  g_free(want);
  pmf_caps_unref(expected);
  pmf_caps_unref(caps);
  pmf_object_unref(sink);
  pmf_object_unref(enc);
}

// These literals are pasted into the caps strings below by adjacent-literal joining. The first
// list is the union of the other two, with 25/1 and 50/1 after the NTSC rates. Since the test also
// compares text, reordering a list breaks it even when the rates stay the same.
#define FPS_ALL "{ 24000/1001, 24/1, 30000/1001, 30/1, 60000/1001, 25/1, 50/1 }"
#define FPS_NTSC "{ 24000/1001, 24/1, 30000/1001, 30/1, 60000/1001 }"
#define FPS_PAL "{ 24/1, 25/1, 50/1 }"

// The cases cover the different shapes of answer: a fixed size for one norm, a list of two heights
// when the norm is left open, two alternative structures for the stills formats, and a free size
// range for the generic formats. SECAM expects the same rates as PAL.
INSTANTIATE_TEST_SUITE_P(
    Formats, Mpeg2encGetcapsTest,
    ::testing::Values(
        CapsCase{"vcd_ntsc", 1, "n",
                 "video/x-raw-yuv, format = (fourcc) I420, height = (int) 240, "
                 "width = (int) 352, framerate = (fraction) " FPS_NTSC},
        CapsCase{"vcd_any_norm", 2, "0",
                 "video/x-raw-yuv, format = (fourcc) I420, height = (int) { 288, 240 }, "
                 "width = (int) 352, framerate = (fraction) " FPS_ALL},
        CapsCase{"svcd_pal", 4, "p",
                 "video/x-raw-yuv, format = (fourcc) I420, height = (int) 576, "
                 "width = (int) 480, framerate = (fraction) " FPS_PAL},
        CapsCase{"vcd_stills_secam", 6, "s",
                 "video/x-raw-yuv, format = (fourcc) I420, height = (int) 288, "
                 "width = (int) 352, framerate = (fraction) " FPS_PAL
                 "; video/x-raw-yuv, format = (fourcc) I420, height = (int) 576, "
                 "width = (int) 704, framerate = (fraction) " FPS_PAL},
        CapsCase{"svcd_stills_ntsc", 7, "n",
                 "video/x-raw-yuv, format = (fourcc) I420, height = (int) 480, "
                 "width = (int) 480, framerate = (fraction) " FPS_NTSC
                 "; video/x-raw-yuv, format = (fourcc) I420, height = (int) 480, "
                 "width = (int) 704, framerate = (fraction) " FPS_NTSC},
        CapsCase{"mpeg2_pal", 3, "p",
                 "video/x-raw-yuv, format = (fourcc) { I420 }, width = (int) [ 16, 4096 ], "
                 "height = (int) [ 16, 4096 ], framerate = (fraction) " FPS_PAL},
        CapsCase{"mpeg1_any_norm", 0, "0",
                 "video/x-raw-yuv, format = (fourcc) { I420 }, width = (int) [ 16, 4096 ], "
                 "height = (int) [ 16, 4096 ], framerate = (fraction) " FPS_ALL}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// Each property's name, value type and default, in the element's table.
TEST(Mpeg2encProperties, TableOfNamesTypesAndDefaults) {
  // The default is kept as text in the form the loop below produces: the value name for an
  // enumeration, the whole part for a float, and GLib's own rendering for the rest.
  struct Row {
    const char *name;
    const char *type;
    const char *def;
  };
  // The test looks up each row in the class and not the other way round, so a new property is
  // checked only once it has a row here.
  const Row rows[] = {
      {"format", "PmfMpeg2encFormat", "Generic MPEG-1"},
      {"framerate", "PmfMpeg2encFramerate", "Same as input"},
      {"aspect", "PmfMpeg2encAspect", "Deduce from input"},
      {"interlace-mode", "PmfMpeg2encInterlaceMode", "Progressive"},
      {"bitrate", "gint", "1125"},
      {"non-video-bitrate", "gint", "0"},
      {"quantisation", "gint", "0"},
      {"vcd-still-size", "gint", "0"},
      {"motion-search-radius", "gint", "16"},
      {"reduction-4x4", "gint", "2"},
      {"reduction-2x2", "gint", "3"},
      {"unit-coeff-elim", "gint", "0"},
      {"min-gop-size", "gint", "-1"},
      {"max-gop-size", "gint", "-1"},
      {"closed-gop", "gboolean", "FALSE"},
      {"force-b-b-p", "gboolean", "FALSE"},
      {"b-per-refframe", "gint", "0"},
      {"quantisation-reduction", "gfloat", "0"},
      {"quant-reduction-max-var", "gfloat", "100"},
      {"intra-dc-prec", "gint", "9"},
      {"reduce-hf", "gfloat", "0"},
      {"keep-hf", "gboolean", "FALSE"},
      {"quant-matrix", "PmfMpeg2encQuantisationMatrix", "Default"},
      {"bufsize", "gint", "46"},
      {"norm", "PmfMpeg2encVideoNorm", "Unspecified"},
      {"sequence-length", "gint", "0"},
      {"pulldown-3-2", "gboolean", "FALSE"},
      {"sequence-header-every-gop", "gboolean", "FALSE"},
      {"playback-field-order", "PmfMpeg2encPlaybackFieldOrders", "Unspecified"},
      {"dummy-svcd-sof", "gboolean", "TRUE"},
      {"correct-svcd-hds", "gboolean", "FALSE"},
      {"altscan-mpeg2", "gboolean", "TRUE"},
      {"constraints", "gboolean", "TRUE"},
      {"dualprime", "gboolean", "FALSE"},
  };
  PmfElement *enc = pmf_element_factory_make("mpeg2enc", nullptr);
  ASSERT_NE(enc, nullptr);
  GObjectClass *klass = G_OBJECT_GET_CLASS(enc);
  for (const Row &row : rows) {
    GParamSpec *spec = g_object_class_find_property(klass, row.name);
    ASSERT_NE(spec, nullptr) << row.name;
    EXPECT_STREQ(g_type_name(spec->value_type), row.type) << row.name;
    // One flag word is expected for the whole table, so a property registered with other flags
    // fails here under its name.
    EXPECT_EQ(int(spec->flags), 227) << row.name;
    GValue def = G_VALUE_INIT;
    g_value_init(&def, spec->value_type);
    // Takes the default from the property's specification and not from the element, so a value
    // changed while the element is constructed would not show here.
    g_param_value_set_default(spec, &def);
    std::string text;
    if (G_VALUE_HOLDS_ENUM(&def)) {
      // Peeking takes no reference, so there is nothing to release. It finds the class because the
      // enumeration property's specification keeps it loaded.
      GEnumValue *value = g_enum_get_value(G_ENUM_CLASS(g_type_class_peek(spec->value_type)),
                                           g_value_get_enum(&def));
      text = value ? value->value_name : "?";
    } else if (G_VALUE_HOLDS_FLOAT(&def)) {
      // Cutting to a whole number gives "100" for 100.0 without trailing zeros. That is enough for
      // the defaults listed, which are 0 and 100; a fractional default would need another form.
      text = std::to_string(int(g_value_get_float(&def)));
    } else {
      // Gives "1125" for an integer and "TRUE" or "FALSE" for a boolean, in a newly allocated
      // string that must be freed.
      gchar *contents = g_strdup_value_contents(&def);
      text = contents;
      g_free(contents);
    }
    EXPECT_EQ(text, row.def) << row.name;
    g_value_unset(&def);
  }
  pmf_object_unref(enc);
}

// Enumerations: every value's name and nick.
TEST(Mpeg2encProperties, EnumerationTables) {
  struct Entry {
    const char *property;
    int value;
    const char *name;
    const char *nick;
  };
  // A sample of the values, including those whose nick cannot be guessed from the number:
  // "quant-matrix" 0 has nick "9", "playback-field-order" -1 has nick "0", and the norms are
  // numbered by the character code of their nick.
  const Entry entries[] = {
      {"format", 13, "ATSC 1080i", "13"},
      {"format", 8, "DVD MPEG-2 for dvdauthor", "8"},
      {"framerate", 1, "24/1.001 (NTSC 3:2 pulldown converted film)", "1"},
      {"framerate", 8, "60", "8"},
      {"aspect", 4, "2.21:1", "4"},
      {"interlace-mode", -1, "Format default mode", "-1"},
      {"interlace-mode", 2, "Interlaced, per-field-encoding", "2"},
      {"quant-matrix", 0, "Default", "9"},
      {"quant-matrix", 3, "TMPGEnc", "3"},
      {"norm", 'p', "PAL", "p"},
      {"norm", 'n', "NTSC", "n"},
      {"norm", 's', "SECAM", "s"},
      {"playback-field-order", -1, "Unspecified", "0"},
      {"playback-field-order", 2, "Bottom-field first", "2"},
  };
  // The number of values in each enumeration, so that an added or removed value is noticed even if
  // it is not among the samples above.
  const std::pair<const char *, guint> counts[] = {{"format", 14},
                                                   {"framerate", 9},
                                                   {"aspect", 5},
                                                   {"interlace-mode", 4},
                                                   {"quant-matrix", 4},
                                                   {"norm", 4},
                                                   {"playback-field-order", 3}};
  PmfElement *enc = pmf_element_factory_make("mpeg2enc", nullptr);
  ASSERT_NE(enc, nullptr);
  GObjectClass *klass = G_OBJECT_GET_CLASS(enc);
  for (const Entry &entry : entries) {
    GParamSpec *spec = g_object_class_find_property(klass, entry.property);
    // Takes a reference, unlike the peek in the test above, so it is paired with the unref at the
    // end of the loop body.
    auto *enum_class = G_ENUM_CLASS(g_type_class_ref(spec->value_type));
    GEnumValue *value = g_enum_get_value(enum_class, entry.value);
    ASSERT_NE(value, nullptr) << entry.property << " " << entry.value;
    EXPECT_STREQ(value->value_name, entry.name);
    EXPECT_STREQ(value->value_nick, entry.nick);
    g_type_class_unref(enum_class);
  }
  for (const auto &[property, count] : counts) {
    GParamSpec *spec = g_object_class_find_property(klass, property);
    auto *enum_class = G_ENUM_CLASS(g_type_class_ref(spec->value_type));
    EXPECT_EQ(enum_class->n_values, count) << property;
    g_type_class_unref(enum_class);
  }
  pmf_object_unref(enc);
}

// The events that reached the test sink pad, and the number of buffers it had then.
struct Received {
  std::vector<PmfEventType> events;
  // Taken at the moment the end of stream arrives. Comparing it with the final number of buffers
  // shows whether data came after the end.
  guint buffers_at_eos = 0;
};
Received received;  // guarded by check_mutex

// May run on the encoder's own task while the test thread is waiting, hence the lock around the
// shared record. The broadcast wakes wait_for_eos(), and the handler owns the event, so it must
// unref it.
gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  g_mutex_lock(&check_mutex);
  received.events.push_back(PMF_EVENT_TYPE(event));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    received.buffers_at_eos = g_list_length(buffers);
  g_cond_broadcast(&check_cond);
  g_mutex_unlock(&check_mutex);
  pmf_event_unref(event);
  return TRUE;
}

// A chain function owns its buffer even when it reports failure, so the buffer is released before
// the refusal.
PmfFlowReturn refuse_buffer(PmfPad *, PmfBuffer *buffer) noexcept {
  pmf_buffer_unref(buffer);
  return PMF_FLOW_NOT_LINKED;
}

// A moving picture of |width| x |height| in I420 as the video library lays it out.
Bytes picture(int width, int height, int n) {
  // Rows are padded to a multiple of 4 bytes. A width of 50 gives a luma stride of 52 and a chroma
  // stride of 28 for 25 samples. At 64x48 nothing is padded, and the frame takes 64 * 48 + 2 * 32
  // * 24 = 4608 bytes.
  const int stride = (width + 3) & ~3, chroma_stride = ((width + 1) / 2 + 3) & ~3;
  const int chroma_height = (height + 1) / 2;
  Bytes out(stride * height + 2 * chroma_stride * chroma_height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[y * stride + x] = guint8(16 + ((x + 2 * n) * 3 + y * 2) % 200);
  for (int y = 0; y < chroma_height; ++y)
    for (int x = 0; x < (width + 1) / 2; ++x) {
      // The remainder takes the sign of x - y, so this plane can go below 128, but it stays
      // between 89 and 167 and fits a byte. Only luma and the second chroma plane depend on n and
      // so change from frame to frame.
      out[stride * height + y * chroma_stride + x] = guint8(128 + (x - y) % 40);
      out[stride * height + chroma_stride * chroma_height + y * chroma_stride + x] =
          guint8(110 + (x + y + n) % 30);
    }
  return out;
}

class Mpeg2encTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mutex_lock(&check_mutex);
    // The record is a global that outlives the fixture, so what an earlier test left is cleared
    // before this one can receive events.
    received = Received();
    g_mutex_unlock(&check_mutex);
    pmf_pad_set_event_function(harness_->sink(), record_event);
  }
  void TearDown() override {
    // The element goes first: destroying it stops the encoding task, so no late event can be
    // recorded once the record has been cleared.
    harness_.reset();
    g_mutex_lock(&check_mutex);
    received = Received();
    g_mutex_unlock(&check_mutex);
  }

  // The caller owns the returned caps and must unref them.
  static PmfCaps *caps(int width, int height) {
    return pmf_caps_from_string(("video/x-raw-yuv, format = (fourcc) I420, width = (int) " +
                                 std::to_string(width) + ", height = (int) " +
                                 std::to_string(height) + ", framerate = (fraction) 25/1")
                                    .c_str());
  }

  // Times start at one second and step by 40 ms, one frame at 25/1: frame 2 is stamped 1080 ms.
  // The offset makes output times counted from zero stand out.
  PmfFlowReturn push_frame(PmfCaps *caps, int width, int height, int n) {
    const Bytes frame = picture(width, height, n);
    return harness_->push(frame.data(), frame.size(), caps,
                          1000 * PMF_MSECOND + n * 40 * PMF_MSECOND, 40 * PMF_MSECOND);
  }

  // Waits for the end of stream downstream; false after a generous time without it.
  bool wait_for_eos() {
    // An absolute deadline, so that wakeups for other events do not lengthen the total wait.
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(60 * G_TIME_SPAN_SECOND);
    g_mutex_lock(&check_mutex);
    bool seen = false;
    // The record is searched before the first wait, since the event may have arrived already.
    // Waiting gives up the mutex, which lets record_event() run, and returns false once the
    // deadline has passed.
    while (!(seen = std::find(received.events.begin(), received.events.end(), PMF_EVENT_EOS) !=
                    received.events.end()) &&
           g_cond_wait_until(&check_cond, &check_mutex, end)) {
    }
    // Looks once more after a timeout, because the event may have been recorded between the
    // deadline and getting the mutex back.
    seen = std::find(received.events.begin(), received.events.end(), PMF_EVENT_EOS) !=
           received.events.end();
    g_mutex_unlock(&check_mutex);
    return seen;
  }

  // Copies the list under the lock because the encoding task may still be adding to it. The
  // buffers themselves stay with the harness, so callers do not unref them.
  std::vector<PmfBuffer *> output() {
    g_mutex_lock(&check_mutex);
    std::vector<PmfBuffer *> out = harness_->output();
    g_mutex_unlock(&check_mutex);
    return out;
  }

  // Held by pointer so that a test can destroy the element early, and with it join the encoding
  // task, before looking at what was recorded.
  std::unique_ptr<pmf::test::CheckedElement> harness_ =
      std::make_unique<pmf::test::CheckedElement>("mpeg2enc");
};

TEST_F(Mpeg2encTest, OutputCarriesTheInputTimesAndEndsAfterTheLastData) {
  constexpr int kFrames = 12;
  PmfCaps *input = caps(64, 48);
  for (int n = 0; n < kFrames; ++n) {
    ASSERT_EQ(push_frame(input, 64, 48, n), PMF_FLOW_OK) << n;
  }
  pmf_caps_unref(input);
  ASSERT_TRUE(pmf_pad_push_event(harness_->src(), pmf_event_new_eos()));
  // Output is produced on another thread, so reading it before the end of stream has arrived would
  // give a varying number of buffers.
  ASSERT_TRUE(wait_for_eos());
  // Buffers after the end of stream are refused.
  input = caps(64, 48);
  EXPECT_EQ(push_frame(input, 64, 48, kFrames), PMF_FLOW_UNEXPECTED);
  pmf_caps_unref(input);

  std::vector<PmfBuffer *> out = output();
  ASSERT_FALSE(out.empty());
  g_mutex_lock(&check_mutex);
  // Equal counts mean that no buffer arrived after the end of stream.
  EXPECT_EQ(received.buffers_at_eos, out.size());
  g_mutex_unlock(&check_mutex);
  // The n-th chunk written has the n-th input's times; chunks beyond the inputs have none.
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Times go by order of writing: chunk 3 carries 1000 + 3 * 40 = 1120 ms, whichever picture it
    // holds.
    if (i < std::size_t(kFrames)) {
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), 1000 * PMF_MSECOND + i * 40 * PMF_MSECOND) << i;
      EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), 40 * PMF_MSECOND) << i;
    } else {
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), PMF_CLOCK_TIME_NONE) << i;
    }
  }
  // The format was left at its default, generic MPEG-1, hence mpegversion 1; size and rate are
  // those of the input.
  PmfCaps *expected = pmf_caps_from_string(
      "video/mpeg, systemstream = (boolean) false, mpegversion = (int) 1, width = (int) 64, "
      "height = (int) 48, framerate = (fraction) 25/1");
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(out[0]), expected));
  pmf_caps_unref(expected);
  // An MPEG-1 sequence header starts the stream.
  ASSERT_GE(PMF_BUFFER_SIZE(out[0]), 4u);
  // An MPEG start code is 00 00 01 followed by a byte for the kind of unit, and b3 is the sequence
  // header.
  EXPECT_EQ(PMF_BUFFER_DATA(out[0])[3], 0xb3);
}

TEST_F(Mpeg2encTest, RenegotiationIsRefusedAndTheEncoderGoesOn) {
  PmfCaps *first = caps(64, 48), *second = caps(96, 48);
  ASSERT_EQ(push_frame(first, 64, 48, 0), PMF_FLOW_OK);
  // The new width is refused by the return value alone. The encoder keeps its first caps, so the
  // loop below goes on with frame 1 in the old size.
  EXPECT_EQ(push_frame(second, 96, 48, 1), PMF_FLOW_NOT_NEGOTIATED);
  for (int n = 1; n < 6; ++n) {
    ASSERT_EQ(push_frame(first, 64, 48, n), PMF_FLOW_OK) << n;
  }
  pmf_caps_unref(first);
  pmf_caps_unref(second);
  ASSERT_TRUE(pmf_pad_push_event(harness_->src(), pmf_event_new_eos()));
  ASSERT_TRUE(wait_for_eos());
  EXPECT_FALSE(output().empty());
}

// An empty stream ends downstream too: before caps (no encoding task runs to send it) and
// after caps without a frame.
TEST_F(Mpeg2encTest, EndOfStreamWithoutFramesReachesDownstream) {
  ASSERT_TRUE(pmf_pad_push_event(harness_->src(), pmf_event_new_eos()));
  EXPECT_TRUE(wait_for_eos());
}

TEST_F(Mpeg2encTest, EndOfStreamAfterCapsWithoutFramesReachesDownstream) {
  PmfCaps *input = caps(64, 48);
  PmfPad *sink = pmf_element_get_static_pad(harness_->element(), "sink");
  // Sets the caps on the pad directly, since pushing a buffer to carry them would also deliver a
  // frame.
  ASSERT_TRUE(pmf_pad_set_caps(sink, input));
  pmf_object_unref(sink);
  pmf_caps_unref(input);
  ASSERT_TRUE(pmf_pad_push_event(harness_->src(), pmf_event_new_eos()));
  EXPECT_TRUE(wait_for_eos());
}

TEST_F(Mpeg2encTest, DataBeforeCapsIsANegotiationError) {
  const Bytes frame = picture(64, 48, 0);
  // No caps are passed here, so the encoder has no picture size to work with.
  EXPECT_EQ(harness_->push(frame.data(), frame.size()), PMF_FLOW_NOT_NEGOTIATED);
  std::vector<PmfMessage *> errors = harness_->pop_messages(PMF_MESSAGE_ERROR);
  // The refusal must be posted on the bus exactly once, besides being returned to the pusher.
  ASSERT_EQ(errors.size(), 1u);
  GError *error = nullptr;
  pmf_message_parse_error(errors[0], &error, nullptr);
  EXPECT_EQ(error->domain, PMF_CORE_ERROR);
  EXPECT_EQ(error->code, PMF_CORE_ERROR_NEGOTIATION);
  g_error_free(error);
  for (PmfMessage *message : errors)
    pmf_message_unref(message);
}

TEST_F(Mpeg2encTest, AFailedPushReachesUpstreamAndNoEndOfStreamFollows) {
  // Replaces the harness's own chain function, so no output is collected in this test.
  pmf_pad_set_chain_function(harness_->sink(), refuse_buffer);
  PmfCaps *input = caps(64, 48);
  // The loop below stops at the first result other than OK. Its limit of 200 frames turns a
  // failure that is not passed back into a failed check instead of an endless loop.
  PmfFlowReturn result = PMF_FLOW_OK;
  // The library reads ahead before it writes: the failure comes back some frames later.
  for (int n = 0; n < 200 && result == PMF_FLOW_OK; ++n)
    result = push_frame(input, 64, 48, n);
  pmf_caps_unref(input);
  EXPECT_EQ(result, PMF_FLOW_NOT_LINKED);
  ASSERT_TRUE(pmf_pad_push_event(harness_->src(), pmf_event_new_eos()));
  // Stopping joins the task, which has ended the library run by then or ends it now.
  harness_.reset();
  // The element is gone by now, so the count of zero is final and not just early. The record can
  // still be read because it lives outside the harness.
  g_mutex_lock(&check_mutex);
  EXPECT_EQ(std::count(received.events.begin(), received.events.end(), PMF_EVENT_EOS), 0);
  g_mutex_unlock(&check_mutex);
}

// A few frames are coded only once the input has ended: a first push that downstream refuses
// (MPEG-1 where MPEG-2 is asked for) reaches no chain call, and the stream ends with the
// error instead of the pipeline waiting for it.
TEST(Mpeg2encFailure, APushRefusedAfterTheEndOfInputIsAnError) {
  // The encoder's default format gives mpegversion 1, which the filter behind it refuses. With
  // three frames the input is over before the first output is pushed, so the error has to come
  // through the bus.
  pmf::test::LaunchPipeline pipeline(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,format=(fourcc)I420,width=64,height=48,"
      "framerate=25/1 ! mpeg2enc ! video/mpeg,mpegversion=2 ! fakesink");
  // Returns the text of the error that ended the run, or an empty string when the stream ended
  // normally.
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("Internal data stream error."), std::string::npos) << error;
  EXPECT_NE(error.find("not-negotiated"), std::string::npos) << error;
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

// Mean squared error of two byte runs as a PSNR in dB.
double psnr(const guint8 *a, const guint8 *b, std::size_t size) {
  double sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical data has no error to divide by, so a fixed value well above the floors used below
  // stands for a perfect match.
  if (sum == 0)
    return 99.0;
  // An error of 10 in every byte gives a mean square of 100 and 10 * log10(65025 / 100) = 28.1 dB,
  // just above the floor of 28 used below.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(size)));
}

// Tightly packed I420 frames, as ffmpeg writes them, laid out as the video library lays out
// I420 (rows padded to 4 bytes): what videoparse reads.
std::string to_library_layout(const std::string &packed, int width, int height) {
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  // At 100x80 a packed frame has 8000 + 2 * 50 * 40 = 12000 bytes. With chroma rows padded from 50
  // to 52 bytes the library's frame has 12160.
  const std::size_t packed_size = std::size_t(width * height + 2 * chroma_width * chroma_height);
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, width, height);
  std::string out;
  // Takes whole frames only; a shorter rest at the end is left out.
  for (std::size_t start = 0; start + packed_size <= packed.size(); start += packed_size) {
    // Filled with zeros, which is what the padding at the row ends keeps.
    std::string frame(std::size_t(size), '\0');
    std::size_t from = start;
    for (int component = 0; component < 3; ++component) {
      const int columns = component ? chroma_width : width,
                rows = component ? chroma_height : height;
      // Stride and offset are asked of the library and not worked out here, so the result agrees
      // with its own idea of I420.
      const int stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, component, width);
      const int offset =
          pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, component, width, height);
      // The source position runs straight on through rows and components, as packed data has no
      // gaps, while the target position is worked out anew for each row.
      for (int row = 0; row < rows; ++row, from += std::size_t(columns))
        frame.replace(std::size_t(offset + row * stride), std::size_t(columns), packed, from,
                      std::size_t(columns));
    }
    out += frame;
  }
  return out;
}

struct EncodeCase {
  const char *name;
  int width, height, frames;
  // Pasted into the pipeline text right after the element's name, so it is written as in a launch
  // line; empty means the defaults.
  const char *options;  // properties of mpeg2enc
  double floor;         // PSNR every frame reaches, in dB
};

class Mpeg2encPipelineTest : public ::testing::TestWithParam<EncodeCase> {};

// ffmpeg's pictures through videoparse and mpeg2enc into a file, which ffmpeg decodes: every
// frame comes back, each close to its source.
TEST_P(Mpeg2encPipelineTest, FfmpegDecodesEveryFrameCloseToItsSource) {
  const EncodeCase &param = GetParam();
  pmf::test::TempDir dir;
  const std::string raw = dir.path("in.yuv"), coded = dir.path("out.mpv");
  const std::string size = std::to_string(param.width) + "x" + std::to_string(param.height);
  // The final "-" sends the raw pictures to standard output, so the run's captured output is the
  // source itself.
  pmf::test::ProgramRun make = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       "testsrc2=size=" + size + ":rate=25", "-frames:v", std::to_string(param.frames), "-pix_fmt",
       "yuv420p", "-f", "rawvideo", "-"},
      {});
  ASSERT_EQ(make.exit_status, 0) << make.err;
  const std::string source = make.out;
  {
    // The enclosing block closes the file, and so writes it out in full, before the pipeline opens
    // it.
    std::ofstream out(raw, std::ios::binary);
    out << to_library_layout(source, param.width, param.height);
  }

  {
    pmf::test::LaunchPipeline pipeline(
        "filesrc location=" + raw + " ! videoparse width=" + std::to_string(param.width) +
        " height=" + std::to_string(param.height) + " framerate=25/1 ! mpeg2enc " + param.options +
        " ! filesink name=sink location=" + coded);
    // An empty string means that the stream ended without an error.
    ASSERT_EQ(pipeline.play_to_end(), "");
    // Stops the elements, and with them the file sink, so that the coded file is complete before
    // ffmpeg reads it.
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  }

  // With passthrough timing ffmpeg neither repeats nor drops pictures to fit a rate, so the number
  // decoded is the number coded.
  pmf::test::ProgramRun decode = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-i", coded, "-fps_mode",
       "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"},
      {});
  ASSERT_EQ(decode.exit_status, 0) << decode.err;
  // Size of a packed frame, without row padding: both the source and the decoded output come from
  // ffmpeg in this layout.
  const std::size_t frame_size = source.size() / std::size_t(param.frames);
  // Must hold before the loop, which reads both strings at the same offsets; a missing frame would
  // make it read past the shorter one.
  ASSERT_EQ(decode.out.size(), source.size()) << "frames: " << decode.out.size() / frame_size;
  for (int n = 0; n < param.frames; ++n) {
    const auto *a = reinterpret_cast<const guint8 *>(source.data()) + n * frame_size;
    const auto *b = reinterpret_cast<const guint8 *>(decode.out.data()) + n * frame_size;
    // Checked per frame and not as a mean, so that one bad or misplaced picture is not hidden by
    // good ones.
    EXPECT_GT(psnr(a, b, frame_size), param.floor) << "frame " << n;
  }
}

// 320x240 needs no row padding, while 100x80 has padded chroma rows and a width that is no
// multiple of 16. The last case adds MPEG-2 with B frames, which are coded out of display order,
// so comparing frame by frame also checks that the order is restored.
INSTANTIATE_TEST_SUITE_P(Pictures, Mpeg2encPipelineTest,
                         ::testing::Values(EncodeCase{"mpeg1_320x240", 320, 240, 25, "", 28.0},
                                           EncodeCase{"mpeg1_100x80", 100, 80, 25, "", 28.0},
                                           EncodeCase{"mpeg2_100x80_b_frames", 100, 80, 20,
                                                      "format=3 b-per-refframe=2", 28.0}),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace pmf::mpeg2enc::test
