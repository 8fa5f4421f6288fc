// The option set of mpeg2enc over its library record: units, offsets, inverted flags, the
// combined high-frequency setting and the constant-rate flag; the processor count; the I420
// frame copy into the library's planes; the library's log in the debug log.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc_log.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encoptions.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encpicturereader.h"

namespace pmf::mpeg2enc::test {
namespace {

// Property identifiers as the element installs them.
enum : guint {
  // The tests hand these numbers straight to setProperty and getProperty, without a GObject in
  // between. Nothing ties them to the element at compile time, so a renumbered property has to be
  // changed here as well.
  kBitrate = 5,
  kQuantisation = 7,
  kStillSize = 8,
  kBPerRefFrame = 17,
  kIntraDcPrec = 20,
  kReduceHf = 21,
  kKeepHf = 22,
  kQuantMatrix = 23,
  kAltscan = 32,
  kConstraints = 33,
};

// Sets property |id| to |value|, a value of |type| written by |setter|.
template <typename T>
void set(PmfMpeg2EncOptions &options, guint id, GType type, void (*setter)(GValue *, T), T value) {
  // g_value_init accepts only a zeroed value, hence G_VALUE_INIT first. The setter then has to
  // match |type|, because GLib checks the value's type before storing.
  GValue v = G_VALUE_INIT;
  g_value_init(&v, type);
  setter(&v, value);
  options.setProperty(id, &v);
  g_value_unset(&v);
}

// Property |id| as a value of |type| read by |getter|.
template <typename T>
T get(PmfMpeg2EncOptions &options, guint id, GType type, T (*getter)(const GValue *)) {
  GValue v = G_VALUE_INIT;
  g_value_init(&v, type);
  options.getProperty(id, &v);
  // The result is copied out before the unset. That suffices for the numbers read here, but a
  // getter returning a pointer into the value would leave it dangling.
  const T value = getter(&v);
  g_value_unset(&v);
  return value;
}

void set_int(PmfMpeg2EncOptions &options, guint id, int value) {
  set<gint>(options, id, G_TYPE_INT, g_value_set_int, value);
}
int get_int(PmfMpeg2EncOptions &options, guint id) {
  return get<gint>(options, id, G_TYPE_INT, g_value_get_int);
}
void set_bool(PmfMpeg2EncOptions &options, guint id, bool value) {
  set<gboolean>(options, id, G_TYPE_BOOLEAN, g_value_set_boolean, value);
}
bool get_bool(PmfMpeg2EncOptions &options, guint id) {
  return get<gboolean>(options, id, G_TYPE_BOOLEAN, g_value_get_boolean);
}
void set_float(PmfMpeg2EncOptions &options, guint id, float value) {
  set<gfloat>(options, id, G_TYPE_FLOAT, g_value_set_float, value);
}
void set_enum(PmfMpeg2EncOptions &options, guint id, GType type, int value) {
  // An enum value is initialised with its own registered type, not G_TYPE_INT, so the caller
  // supplies it. GLib carries the number itself as a gint.
  set<gint>(options, id, type, g_value_set_enum, value);
}
int get_enum(PmfMpeg2EncOptions &options, guint id, GType type) {
  return get<gint>(options, id, type, g_value_get_enum);
}

struct BitrateCase {
  int kbps;
  int stored;  // bit/s
};

// The kbit/s figure is multiplied by 1000 and raised to the next multiple of 400: 1125 gives
// 1125000, which is 2812.5 steps, so 2813 * 400 = 1125200 is stored. Likewise 1 gives 1000 and
// then 1200. Rounding adds less than 1000, so whole kbit/s read back unchanged.
TEST(Mpeg2EncOptions, BitrateIsRoundedUpToAMultipleOf400) {
  PmfMpeg2EncOptions options;
  // The initial 1125000 is no multiple of 400: only a value set through the property is rounded.
  EXPECT_EQ(options.bitrate, 1125000);
  EXPECT_EQ(get_int(options, kBitrate), 1125);
  for (const BitrateCase &c : {BitrateCase{1125, 1125200}, BitrateCase{1000, 1000000},
                               BitrateCase{1, 1200}, BitrateCase{0, 0}}) {
    set_int(options, kBitrate, c.kbps);
    EXPECT_EQ(options.bitrate, c.stored) << c.kbps;
    EXPECT_EQ(get_int(options, kBitrate), c.kbps) << c.kbps;
  }
}

TEST(Mpeg2EncOptions, ConstantRateLastsUntilAQuantisationIsChosen) {
  PmfMpeg2EncOptions options;
  set_int(options, kQuantisation, -1);
  // Both -1 and 0 leave quant at 0, so force_cbr alone tells them apart when the property is read
  // back.
  EXPECT_EQ(options.force_cbr, 1);
  EXPECT_EQ(options.quant, 0);
  EXPECT_EQ(get_int(options, kQuantisation), -1);
  // A factor chosen afterwards replaces the constant rate.
  set_int(options, kQuantisation, 8);
  EXPECT_EQ(options.force_cbr, 0);
  EXPECT_EQ(options.quant, 8);
  EXPECT_EQ(get_int(options, kQuantisation), 8);
  // Going through -1 first puts the flag back to 1, so the 0 that follows must clear it just as
  // the 8 did.
  set_int(options, kQuantisation, -1);
  set_int(options, kQuantisation, 0);
  EXPECT_EQ(options.force_cbr, 0);
  EXPECT_EQ(get_int(options, kQuantisation), 0);
}

TEST(Mpeg2EncOptions, OffsetsUnitsAndInvertedFlagsReadBack) {
  PmfMpeg2EncOptions options;
  set_int(options, kBPerRefFrame, 2);
  // The record counts the group including its reference frame: 2 B frames are stored as 3.
  EXPECT_EQ(options.Bgrp_size, 3);
  EXPECT_EQ(get_int(options, kBPerRefFrame), 2);
  set_int(options, kIntraDcPrec, 10);
  // The precision is stored as its distance from 8 bits, so 10 becomes 2.
  EXPECT_EQ(options.mpeg2_dc_prec, 2);
  EXPECT_EQ(get_int(options, kIntraDcPrec), 10);
  set_int(options, kStillSize, 3);
  // The property is in units of 1024 bytes: 3 is stored as 3072.
  EXPECT_EQ(options.still_size, 3 * 1024);
  EXPECT_EQ(get_int(options, kStillSize), 3);
  set_bool(options, kConstraints, false);
  // The next two fields mean the opposite of their properties: switching constraints off sets
  // ignore_constraints, and switching altscan on clears hack_altscan_bug.
  EXPECT_EQ(options.ignore_constraints, 1);
  EXPECT_FALSE(get_bool(options, kConstraints));
  set_bool(options, kAltscan, true);
  EXPECT_EQ(options.hack_altscan_bug, 0);
  EXPECT_TRUE(get_bool(options, kAltscan));
}

// Reduction, keep-hf and the matrix all write the one field hf_quant, so the order of the calls
// matters. The states seen here are 0 for none, 1 for a reduction, 2 for high resolution and 3 for
// KVCD. Matrix numbers differ from these: matrix 1 is stored as 2 and matrix 2 as 3.
TEST(Mpeg2EncOptions, HighFrequencySettingsCombine) {
  const GType matrix = pmf_mpeg2enc_quantisation_matrix_get_type();
  PmfMpeg2EncOptions options;
  set_float(options, kReduceHf, 1.5f);
  EXPECT_EQ(options.hf_quant, 1);
  EXPECT_DOUBLE_EQ(options.hf_q_boost, 1.5);
  // The default matrix clears the reduction and its boost.
  set_enum(options, kQuantMatrix, matrix, 0);
  EXPECT_EQ(options.hf_quant, 0);
  EXPECT_DOUBLE_EQ(options.hf_q_boost, 0.0);

  set_enum(options, kQuantMatrix, matrix, 2);  // KVCD
  EXPECT_EQ(options.hf_quant, 3);
  EXPECT_EQ(get_enum(options, kQuantMatrix, matrix), 2);
  // A reduction does not replace a chosen matrix.
  set_float(options, kReduceHf, 0.5f);
  EXPECT_EQ(options.hf_quant, 3);
  set_bool(options, kKeepHf, false);
  // Switching keep-hf off returns hf_quant to 0 even when it held the KVCD matrix.
  EXPECT_EQ(options.hf_quant, 0);
  set_bool(options, kKeepHf, true);
  EXPECT_EQ(options.hf_quant, 2);
  EXPECT_TRUE(get_bool(options, kKeepHf));
  // Keep-hf and matrix 1 are two views of the same state, hf_quant 2, so setting one shows up in
  // the other.
  EXPECT_EQ(get_enum(options, kQuantMatrix, matrix), 1);  // "High resolution"
}

TEST(Mpeg2EncOptions, ParallelismFollowsTheOnlineProcessors) {
  struct Case {
    long online;
    int cpus;
  };
  // The count is held between 1 and 32: a negative answer gives 1, and 64 is cut to 32.
  for (const Case &c : {Case{-1, 1}, Case{1, 1}, Case{8, 8}, Case{32, 32}, Case{64, 32}}) {
    EXPECT_EQ(cpus_for(c.online), c.cpus) << c.online;
  }
}

// An I420 frame as the video library lays it out: rows padded to 4 bytes, so a 100-pixel-wide
// picture has 52-byte chroma rows for 50 samples.
TEST(Mpeg2EncFrameCopy, ChromaRowsFollowThePaddedLayout) {
  // Half of 100 is 50, which padding raises to 52, while the luma rows need none. The width
  // therefore exercises chroma padding alone.
  constexpr int kWidth = 100, kHeight = 6;
  constexpr int kChromaStride = 52;
  const int size = kWidth * kHeight + 2 * kChromaStride * (kHeight / 2);
  // 0xee is 238, a value no sample below reaches: luma ends at 104, and chroma stays between 100
  // and 200. Chroma rows read at 50 bytes instead of 52 would start row 1 on padding and fail the
  // comparison.
  std::vector<guint8> frame(size, 0xee);  // padding bytes
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      frame[y * kWidth + x] = guint8(x + y);
  const int u = kWidth * kHeight, v = u + kChromaStride * (kHeight / 2);
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x) {
      // One chroma plane rises from 100 and the other falls from 200, so swapped planes differ at
      // the first sample.
      frame[u + y * kChromaStride + x] = guint8(100 + x + y);
      frame[v + y * kChromaStride + x] = guint8(200 - x - y);
    }

  // Planes wider than the picture, as the library's are.
  constexpr int kPlaneStride = 128, kChromaPlaneStride = 64;
  std::vector<guint8> y_plane(kPlaneStride * kHeight), u_plane(kChromaPlaneStride * kHeight),
      v_plane(kChromaPlaneStride * kHeight);
  // The target holds bare pointers into the three vectors, with strides in the same order, so the
  // vectors must outlive it and must not be resized.
  const PlaneTarget target = {{y_plane.data(), u_plane.data(), v_plane.data()},
                              {kPlaneStride, kChromaPlaneStride, kChromaPlaneStride}};
  ASSERT_TRUE(copy_i420_frame(frame.data(), frame.size(), kWidth, kHeight, target));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(y_plane[y * kPlaneStride + x], x + y);
    }
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x) {
      ASSERT_EQ(u_plane[y * kChromaPlaneStride + x], 100 + x + y) << x << "," << y;
      ASSERT_EQ(v_plane[y * kChromaPlaneStride + x], 200 - x - y) << x << "," << y;
    }

  // A short frame copies the rows it holds and says so.
  std::vector<guint8> short_frame(frame.begin(), frame.begin() + u + 10);
  // The short frame has 610 bytes, the 600 of luma and 10 of the first chroma row, so the shortage
  // only appears after the luma plane.
  EXPECT_FALSE(copy_i420_frame(short_frame.data(), short_frame.size(), kWidth, kHeight, target));
}

struct Logged {
  int level;
  std::string text;
};
// The callbacks are plain functions, so their results go into globals. Nothing empties these, and
// the test below compares total sizes: another test using the recorders would have to clear them
// first.
std::vector<Logged> debug_lines, library_lines;

void record_debug(PmfDebugCategory *category, PmfDebugLevel level, const gchar *, const gchar *,
                  gint, GObject *, PmfDebugMessage *message, gpointer) {
  // Other categories may log while the recorder is installed; filtering by name keeps their lines
  // out of the count.
  if (!strcmp(pmf_debug_category_get_name(category), "mpeg2enc"))
    debug_lines.push_back({int(level), pmf_debug_message_get(message)});
}

void record_library(log_level_t level, const char message[]) {
  library_lines.push_back({int(level), message});
}

TEST(Mpeg2EncLog, LibraryLinesReachTheDebugLogAtTheirLevelAndThePreviousHandler) {
  PMF_DEBUG_CATEGORY_INIT(pmf_mpeg2enc_debug, "mpeg2enc", 0, "MPEG1/2 encoder");
  // The threshold has to admit DEBUG, the most detailed level expected below.
  pmf_debug_set_threshold_for_name("mpeg2enc", PMF_LEVEL_DEBUG);
  pmf_debug_add_log_function(record_debug, nullptr);
  // The recorder must be set before the bridge is installed, since the bridge passes lines on to
  // the handler it finds. The handler replaced here is kept for restoring.
  mjpeg_log_handler_t before = mjpeg_log_set_handler(record_library);
  ASSERT_TRUE(install_log_bridge());

  mjpeg_error("stream %d broken", 3);
  mjpeg_warn("odd size");
  mjpeg_info("going on");
  mjpeg_debug("detail");
  // Level 99 matches no library level: the debug log shows it as INFO, while the earlier handler
  // still receives 99.
  mjpeg_log(log_level_t(99), "unknown level");

  // Everything is undone before the first assertion, because a failed ASSERT returns at once and
  // would leave the recorders installed for later tests.
  mjpeg_log_set_handler(before);
  pmf_debug_remove_log_function(record_debug);
  pmf_debug_unset_threshold_for_name("mpeg2enc");
  const std::vector<std::pair<int, std::string>> expected = {{PMF_LEVEL_ERROR, "stream 3 broken"},
                                                             {PMF_LEVEL_WARNING, "odd size"},
                                                             {PMF_LEVEL_INFO, "going on"},
                                                             {PMF_LEVEL_DEBUG, "detail"},
                                                             {PMF_LEVEL_INFO, "unknown level"}};
  // The sizes are asserted, not just expected, so that the indexing below stays in range.
  ASSERT_EQ(debug_lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(debug_lines[i].level, expected[i].first) << i;
    EXPECT_EQ(debug_lines[i].text, expected[i].second) << i;
  }
  // The handler that was there before still gets every line, at the library's own level.
  ASSERT_EQ(library_lines.size(), expected.size());
  EXPECT_EQ(library_lines[0].level, mjpeg_loglev_t("error"));
  EXPECT_EQ(library_lines[4].level, 99);
  EXPECT_EQ(library_lines[2].text, "going on");
}

}  // namespace
}  // namespace pmf::mpeg2enc::test
